// The device sync flow on both devices: the new device's request and what
// each outcome of its socket leads to, the existing device's two roads with
// their errors, the push with and without a backup (the switchboard link down
// around the backup), and the analytics. Requests are caught instead of sent;
// the authorization objects and the new device's socket context are real, so
// the code road's verification code is computed on both sides.
#include "support/LogCapture.h"
#include "support/QuietUI.h"

#include "crypto/Base32.h"
#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"
#include "dbservice/KorvoDatabaseBackupContext.h"
#include "formats/DeviceLinkMessages.h"
#include "onboarding/KorvoDeviceAuthContext.h"
#include "onboarding/KorvoPushDeviceSyncVerifyContext.h"
#include "onboarding/KorvoPushNewDeviceContext.h"
#include "onboarding/KorvoRequestNewDeviceContext.h"
#include "runtime/KorvoDeviceSyncFlow.h"
#include "telemetry/BackupMetricsReport.h"

#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"
#include "crypto_ctx.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

namespace {

// Records what the flow asks of the screens, one line per call.
class RecordingUI : public QuietUI
{
public:
    void appUI_showMessageBox(const QString &text, const QString &title, const QStringList &, ButtonCallback, bool,
                              const QJsonObject &details) override
    {
        boxes << details;
        calls << QStringLiteral("box:") + title;
        texts << text;
    }
    void appUI_showDeviceSyncing(bool hide, bool showAbort) override
    {
        calls << QStringLiteral("syncing:%1%2").arg(int(hide)).arg(int(showAbort));
    }
    void appUI_showPrimaryDeviceSyncing(bool hide) override { calls << QStringLiteral("primary:%1").arg(int(hide)); }
    void appUI_deviceSyncVerifyError(const QString &code, const QString &error) override
    {
        verifyCode = code;
        calls << QStringLiteral("verify-code:") + error;
    }
    void appUI_pushDeviceSyncVerifyPrimaryDevice(const QString &code, bool backup) override
    {
        confirmCode = code;
        calls << QStringLiteral("confirm:%1").arg(int(backup));
    }
    void appUI_analyticsEventWithSegmentation(const QString &event, const QJsonObject &segmentation) override
    {
        analytics << event + QLatin1Char(' ')
                + QString::fromUtf8(QJsonDocument(segmentation).toJson(QJsonDocument::Compact));
    }

    QStringList calls;
    QStringList texts;
    QList<QJsonObject> boxes;
    QStringList analytics;
    QString verifyCode;
    QString confirmCode;
};

// One device: the flow with its screens and the runtime's part caught.
struct Device
{
    explicit Device(const QString &self = QStringLiteral("alice@example.test"))
        : flow(nullptr, &ui)
    {
        selfUserId = self;
        KorvoDeviceSyncFlow::Services services;
        services.session = [] { return nullptr; };
        services.selfUserId = [this] { return selfUserId; };
        services.ssoAccount = [this] { return ssoAccount; };
        services.submitRequest = [this](KorvoRequestContext *context) {
            requests << context;
            return true;
        };
        services.databaseRequest = [this](KorvoRequestContext *context) {
            order << QStringLiteral("backup");
            requests << context;
            return true;
        };
        services.switchboardDown = [this] { order << QStringLiteral("switchboard-down"); };
        services.resumeServices = [this] { order << QStringLiteral("services-up"); };
        services.backupMetrics = [this](const BackupMetricsReport &report) { metrics << report; };
        flow.setServices(services);
    }
    ~Device()
    {
        flow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<KorvoRequestContext> &context : requests)
            delete context.data();
    }

    template<class T> T *last() const
    {
        for (int i = requests.size() - 1; i >= 0; --i) {
            if (auto *context = qobject_cast<T *>(requests.at(i).data()))
                return context;
        }
        return nullptr;
    }
    template<class T> int count() const
    {
        int n = 0;
        for (const QPointer<KorvoRequestContext> &context : requests)
            n += qobject_cast<T *>(context.data()) ? 1 : 0;
        return n;
    }

    RecordingUI ui;
    KorvoDeviceSyncFlow flow;
    QString selfUserId;
    bool ssoAccount = true;
    QList<QPointer<KorvoRequestContext>> requests;
    QStringList order;
    QList<BackupMetricsReport> metrics;
};

// Queued calls may queue further ones (an abort queues its acknowledgement).
void settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QByteArray freshRootKeys()
{
    const crypto_engine engine = cryptoEngine();
    CryptoOwned::RootKeys keys(root_keys_generate(&engine));
    return bufferToByteArray(root_keys_serialize(keys.get()), true);
}

DeviceToDevice parsed(const QByteArray &bytes)
{
    DeviceToDevice message;
    message.ParseFromArray(bytes.constData(), int(bytes.size()));
    return message;
}

QJsonObject segmentation(const QString &line)
{
    return QJsonDocument::fromJson(line.section(QLatin1Char(' '), 1).toUtf8()).object();
}

} // namespace

class tst_KorvoDeviceSyncFlow : public QObject
{
    Q_OBJECT

private slots:
    void requestBeforePrepareOpensNothing_data();
    void requestBeforePrepareOpensNothing();
    void secondRequestClosesTheFirstSilently();
    void abortAcknowledgementAnnouncesAFreshKey();
    void newDeviceCompletion_data();
    void newDeviceCompletion();
    void scanErrors_data();
    void scanErrors();
    void codeRoadErrors_data();
    void codeRoadErrors();
    void codeRoadGivesBothDevicesTheSameCode();
    void pushWithoutBackupSendsOnlyTheKeys();
    void pushWithBackupTakesTheLinkDownAroundIt_data();
    void pushWithBackupTakesTheLinkDownAroundIt();
    void pushFailureIsShown();
    void analyticsAndQmlWiring();
};

void tst_KorvoDeviceSyncFlow::requestBeforePrepareOpensNothing_data()
{
    QTest::addColumn<bool>("primary");
    QTest::addColumn<QString>("code");
    QTest::newRow("no objects") << false << "INVALID_PRIMARY_DEVICE_AUTH_CONTEXT";
    QTest::newRow("reset after prepare") << true << "INVALID_PRIMARY_DEVICE_AUTH_CONTEXT";
}

void tst_KorvoDeviceSyncFlow::requestBeforePrepareOpensNothing()
{
    QFETCH(bool, primary);
    QFETCH(QString, code);
    Device device;
    if (primary) {
        device.flow.startDeviceSync(QStringLiteral("alice@example.test"), 7, false);
        device.flow.prepareDeviceAuth(false);
        device.flow.reset();
        QCOMPARE(device.flow.transactionId(), quint64(0));
    }
    QSignalSpy abort(&device.flow, &KorvoDeviceSyncFlow::signalDeviceSyncAbort);
    device.flow.slotRequestDeviceInfo();
    QCOMPARE(device.requests.size(), 0);
    QCOMPARE(abort.count(), 0);
    QCOMPARE(device.ui.boxes.size(), 1);
    const QJsonObject box = device.ui.boxes.first();
    QCOMPARE(box.value("errorCode").toString(), code);
    QCOMPARE(box.value("errorTitle").toString(), QStringLiteral("Device Synchronization Error"));
    QCOMPARE(box.value("errorMsg").toString(),
             QStringLiteral("Device Authorization Failure, Error - invalid primary device auth context."));
}

void tst_KorvoDeviceSyncFlow::secondRequestClosesTheFirstSilently()
{
    Device device;
    device.flow.startDeviceSync(QStringLiteral("alice@example.test"), 42, false);
    QSignalSpy added(&device.flow, &KorvoDeviceSyncFlow::signalDeviceAdd);
    device.flow.prepareDeviceAuth(true);
    QCOMPARE(added.count(), 1);
    const QString key = added.first().at(0).toString();
    QCOMPARE(key.toLatin1(), device.flow.primaryAuth()->publicKeyText());
    QVERIFY(!key.isEmpty());
    QCOMPARE(added.first().at(1).toBool(), false);

    QSignalSpy abort(&device.flow, &KorvoDeviceSyncFlow::signalDeviceSyncAbort);
    device.flow.slotRequestDeviceInfo();
    QCOMPARE(device.count<KorvoRequestNewDeviceContext>(), 1);
    auto *first = device.last<KorvoRequestNewDeviceContext>();
    QCOMPARE(first->transactionId, quint64(42));
    QCOMPARE(first->primaryAuth, device.flow.primaryAuth());
    QCOMPARE(first->alternativeAuth, device.flow.alternativeAuth());

    QPointer<KorvoRequestNewDeviceContext> firstAlive = first;
    device.flow.slotRequestDeviceInfo();
    QCOMPARE(device.count<KorvoRequestNewDeviceContext>() + (firstAlive ? 0 : 1), 2);
    // Each request first closes whatever still waits, as a clean-up (no
    // acknowledgement, nothing shown).
    QCOMPARE(abort.count(), 2);
    QCOMPARE(abort.at(1).at(0).toBool(), true);
    settle();
    QVERIFY(!firstAlive);
    QVERIFY(device.last<KorvoRequestNewDeviceContext>());
    QVERIFY(device.ui.calls.isEmpty());
}

void tst_KorvoDeviceSyncFlow::abortAcknowledgementAnnouncesAFreshKey()
{
    Device device;
    device.flow.startDeviceSync(QStringLiteral("alice@example.test"), 42, true);
    QSignalSpy added(&device.flow, &KorvoDeviceSyncFlow::signalDeviceAdd);
    device.flow.prepareDeviceAuth(true);
    device.flow.slotRequestDeviceInfo();
    QPointer<KorvoRequestNewDeviceContext> first = device.last<KorvoRequestNewDeviceContext>();
    QVERIFY(first);

    // A clean-up abort closes the socket, shows nothing and keeps the key.
    emit device.flow.signalDeviceSyncAbort(true);
    settle();
    QVERIFY(!first);
    QVERIFY(device.ui.calls.isEmpty());
    QCOMPARE(added.count(), 1);

    // An abort by the user is acknowledged: the syncing screen is hidden and
    // new keys are announced, so the old key no longer works.
    device.flow.slotRequestDeviceInfo();
    QPointer<KorvoRequestNewDeviceContext> second = device.last<KorvoRequestNewDeviceContext>();
    QVERIFY(second);
    emit device.flow.signalDeviceSyncAbort(false);
    settle();
    QVERIFY(!second);
    QCOMPARE(device.ui.calls, QStringList{"syncing:11"});
    QCOMPARE(added.count(), 2);
    QVERIFY(added.at(1).at(0).toString() != added.at(0).at(0).toString());
    QCOMPARE(added.at(1).at(0).toString().toLatin1(), device.flow.primaryAuth()->publicKeyText());
    QCOMPARE(added.at(1).at(1).toBool(), true);

    // Exit closes a waiting socket without acknowledgement.
    device.flow.slotRequestDeviceInfo();
    QPointer<KorvoRequestNewDeviceContext> third = device.last<KorvoRequestNewDeviceContext>();
    emit device.flow.signalDeviceSyncExit();
    settle();
    QVERIFY(!third);
    QCOMPARE(added.count(), 2);
}

void tst_KorvoDeviceSyncFlow::newDeviceCompletion_data()
{
    QTest::addColumn<bool>("sso");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("withKeys");
    QTest::addColumn<bool>("withBackup");
    QTest::addColumn<QString>("outcome"); // exit, continue, or the error code
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("password account, no backup")
        << false << 0 << QString() << false << false << "exit" << QString() << QStringList{"syncing:00"};
    QTest::newRow("password account, backup kept")
        << false << 0 << QString() << false << true << "exit" << QString() << QStringList{"syncing:00"};
    QTest::newRow("password account, keys not kept")
        << false << 0 << QString() << true << false << "exit" << QString() << QStringList{"syncing:00"};
    QTest::newRow("sso, keys") << true << 0 << QString() << true << true << "continue" << QString()
                               << QStringList{"syncing:00"};
    QTest::newRow("sso, no keys") << true << 0 << QString() << false << true << "UNABLE_TO_DECODE_DEVICE_INFO"
                                  << "root_key_decode"
                                  << QStringList{"syncing:00", "syncing:11", "box:ADD DEVICE ERROR"};
    QTest::newRow("keys for another device")
        << true << -1 << QStringLiteral("Could not decrypt device key, auth mismatch.") << false << false
        << "UNABLE_TO_RETRIEVE_DEVICE_INFO" << "device_info_request" << QStringList{"box:ADD DEVICE ERROR"};
}

void tst_KorvoDeviceSyncFlow::newDeviceCompletion()
{
    QFETCH(bool, sso);
    QFETCH(int, apiStatus);
    QFETCH(QString, errorText);
    QFETCH(bool, withKeys);
    QFETCH(bool, withBackup);
    QFETCH(QString, outcome);
    QFETCH(QString, domain);
    QFETCH(QStringList, calls);

    Device device;
    device.flow.startDeviceSync(QStringLiteral("alice@example.test"), 42, sso);
    device.flow.prepareDeviceAuth(false);
    device.flow.slotRequestDeviceInfo();
    auto *context = device.last<KorvoRequestNewDeviceContext>();
    QVERIFY(context);
    device.ui.analytics.clear();

    context->apiStatus = apiStatus;
    context->errorText = errorText;
    const QByteArray rootKeys = freshRootKeys();
    if (withKeys) {
        const crypto_engine engine = cryptoEngine();
        const crypto_buffer view = CryptoOwned::view(rootKeys);
        context->rootKeys.reset(root_keys_from_buffer(&engine, &view));
    }
    if (withBackup) {
        context->backup = std::make_unique<DeviceBackup>();
        context->backup->set_version(1);
        context->backup->set_platformname("Linux");
        context->hasBackup = true;
        context->restoreStats.encryptedSize = 321;
    }
    QSignalSpy exit(&device.flow, &KorvoDeviceSyncFlow::signalDeviceSyncExit);
    QSignalSpy added(&device.flow, &KorvoDeviceSyncFlow::signalDeviceAdd);
    QByteArray continued;
    connect(&device.flow, &KorvoDeviceSyncFlow::signalDeviceContinueRegistration, this,
            [&continued](root_keys *keys) {
                CryptoOwned::RootKeys owned(keys);
                continued = owned ? bufferToByteArray(root_keys_serialize(owned.get()), true) : QByteArray("null");
            });
    LogCapture log;
    emit context->signalRequestCompleted(context);
    settle();

    QCOMPARE(device.ui.calls, calls);
    QCOMPARE(exit.count(), outcome == QLatin1String("exit") ? 1 : 0);
    QCOMPARE(continued.isEmpty(), outcome != QLatin1String("continue"));
    if (outcome == QLatin1String("continue"))
        QCOMPARE(continued, rootKeys);
    const bool kept = (outcome == QLatin1String("exit") || outcome == QLatin1String("continue")) && withBackup;
    QCOMPARE(device.flow.pendingBackup() != nullptr, kept);
    QCOMPARE(device.flow.pendingContext() != nullptr, kept);
    if (kept) {
        QCOMPARE(device.flow.pendingBackup()->platformname(), std::string("Linux"));
        QCOMPARE(device.flow.restoreStats().encryptedSize, quint64(321));
    }
    if (domain.isEmpty()) {
        QVERIFY(device.ui.boxes.isEmpty());
        QVERIFY(device.ui.analytics.isEmpty());
        return;
    }
    const QJsonObject box = device.ui.boxes.first();
    QCOMPARE(box.value("errorCode").toString(), outcome);
    QCOMPARE(box.value("errorTitle").toString(), QStringLiteral("ADD DEVICE ERROR"));
    QCOMPARE(box.value("errorMsg").toString(), device.ui.texts.first());
    QVERIFY(log.contains(device.ui.texts.first()));
    if (!errorText.isEmpty())
        QCOMPARE(box.value("errorMsg").toString(),
                 QStringLiteral("Unable to retrieve device information. Please try again. Error = ") + errorText);
    else
        QVERIFY(box.value("errorMsg").toString().startsWith("Unable to decode device information."));
    QCOMPARE(device.ui.analytics.size(), 1);
    QVERIFY(device.ui.analytics.first().startsWith("DeviceSync:Failed "));
    const QJsonObject failed = segmentation(device.ui.analytics.first());
    QCOMPARE(failed.value("errorDomain").toString(), domain);
    QCOMPARE(failed.value("syncType").toString(), QStringLiteral("sso"));
    QCOMPARE(failed.value("errorCode").toString(), QString::number(apiStatus));
    // A decode failure shows a fresh key at once; a failed request does not.
    QCOMPARE(added.count(), domain == QLatin1String("root_key_decode") ? 1 : 0);
}

void tst_KorvoDeviceSyncFlow::scanErrors_data()
{
    QTest::addColumn<QString>("self");
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("authStatus");
    QTest::addColumn<QString>("title");

    const QString sync = QStringLiteral("Device Synchronization Error");
    QTest::newRow("nobody signed in") << QString() << QStringLiteral("ABC") << "COULD_NOT_RETRIEVE_IDENTITY_QR"
                                      << QString() << "Device Synchronization Error (QR Code & Scan)";
    QTest::newRow("not a key") << QStringLiteral("alice") << QStringLiteral("0123456789ABCDEFGH")
                               << "DEVICE_AUTHORIZATION_FAILURE" << "Invalid QR Code pubkey, invalid bytes." << sync;
    QTest::newRow("not base-32") << QStringLiteral("alice") << QStringLiteral("not a key!")
                                 << "DEVICE_AUTHORIZATION_FAILURE" << "Invalid QR Code pubkey, invalid bytes." << sync;
    KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Primary, nullptr, QStringLiteral("alice"), {});
    QTest::newRow("sso account without root keys")
        << QStringLiteral("alice") << QString::fromLatin1(newDevice.publicKeyText()) << "DEVICE_AUTHORIZATION_FAILURE"
        << "No root keys found for device." << sync;
    // An empty text passes the scan and fails when the keys are encrypted.
    QTest::newRow("empty") << QStringLiteral("alice") << QString() << "DEVICE_AUTHORIZATION_FAILURE"
                           << "No public key data." << sync;
}

void tst_KorvoDeviceSyncFlow::scanErrors()
{
    QFETCH(QString, self);
    QFETCH(QString, scanned);
    QFETCH(QString, code);
    QFETCH(QString, authStatus);
    QFETCH(QString, title);

    Device device(self);
    device.flow.slotPushDeviceQRScan(scanned, true);
    QCOMPARE(device.requests.size(), 0);
    QCOMPARE(device.ui.boxes.size(), 1);
    QCOMPARE(device.ui.boxes.first().value("errorCode").toString(), code);
    QCOMPARE(device.ui.boxes.first().value("authStatus").toString(), authStatus);
    QVERIFY(device.ui.calls.last() == QStringLiteral("box:") + title);
    QVERIFY(!device.order.contains(QStringLiteral("switchboard-down")));
}

void tst_KorvoDeviceSyncFlow::codeRoadErrors_data()
{
    QTest::addColumn<QString>("self");
    QTest::addColumn<bool>("validKey");
    QTest::addColumn<int>("verifyStatus"); // -2: no verify request
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("extraKey");
    QTest::addColumn<QString>("extraValue");

    QTest::newRow("nobody signed in") << QString() << true << -2 << "COULD_NOT_RETRIEVE_IDENTITY_CODE" << QString()
                                      << QString();
    QTest::newRow("typed key invalid") << QStringLiteral("alice") << false << -2
                                       << "DEVICE_AUTHORIZATION_CREATION_FAILURE_PRIMARY" << "authStatus"
                                       << "Invalid New Device pubkey, invalid bytes.";
    QTest::newRow("verify refused") << QStringLiteral("alice") << true << 12 << "DEVICE_AUTHORIZATION_VERIFY_FAILURE"
                                    << "responseError" << "refused by server";
}

void tst_KorvoDeviceSyncFlow::codeRoadErrors()
{
    QFETCH(QString, self);
    QFETCH(bool, validKey);
    QFETCH(int, verifyStatus);
    QFETCH(QString, code);
    QFETCH(QString, extraKey);
    QFETCH(QString, extraValue);

    KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Alternative, nullptr, QStringLiteral("alice"), {});
    const QString key = validKey ? QString::fromLatin1(newDevice.publicKeyText()) : QStringLiteral("ZZZZ");
    Device device(self);
    device.flow.slotPushDeviceVerify(key, false);
    auto *verify = device.last<KorvoPushDeviceSyncVerifyContext>();
    QCOMPARE(verify != nullptr, verifyStatus != -2);
    if (verify) {
        verify->apiStatus = verifyStatus;
        verify->errorText = extraValue;
        emit verify->signalRequestCompleted(verify);
        settle();
    }
    QCOMPARE(device.ui.boxes.size(), 1);
    QCOMPARE(device.ui.boxes.first().value("errorCode").toString(), code);
    if (!extraKey.isEmpty())
        QCOMPARE(device.ui.boxes.first().value(extraKey).toString(), extraValue);
    QCOMPARE(device.ui.calls.last(), QStringLiteral("box:Device Synchronization Error (Manual Code Entry)"));
    QVERIFY(device.ui.confirmCode.isEmpty());
}

void tst_KorvoDeviceSyncFlow::codeRoadGivesBothDevicesTheSameCode()
{
    Device newDevice;
    newDevice.flow.startDeviceSync(QStringLiteral("alice@example.test"), 42, false);
    newDevice.flow.prepareDeviceAuth(true);
    newDevice.flow.slotRequestDeviceInfo();
    auto *socket = newDevice.last<KorvoRequestNewDeviceContext>();
    QVERIFY(socket);

    // The user picked "Enter code manually": the existing device receives
    // the new device's alternative key and answers with its own.
    Device existing;
    LogCapture log;
    existing.flow.slotPushDeviceVerify(QString::fromLatin1(newDevice.flow.alternativeAuth()->publicKeyText()), true);
    auto *verify = existing.last<KorvoPushDeviceSyncVerifyContext>();
    QVERIFY(verify);
    QCOMPARE(verify->primaryDevicePubkey, existing.flow.alternativeAuth()->publicKeyText());
    verify->apiStatus = 0;
    emit verify->signalRequestCompleted(verify);
    settle();
    QCOMPARE(existing.ui.calls, QStringList{"confirm:1"});
    QCOMPARE(existing.ui.confirmCode.size(), 52);

    // The server relays the answer to the new device's socket.
    const QByteArray relayed = QByteArray::fromStdString(
        DeviceLinkMessages::verify(verify->primaryDevicePubkey).SerializeAsString());
    socket->processSocketMessage(relayed);
    settle();
    QCOMPARE(newDevice.ui.calls, QStringList{"verify-code:"});
    QCOMPARE(newDevice.ui.verifyCode, existing.ui.confirmCode);
    // The code is what the user compares; the log only says the handshake ended.
    QVERIFY(log.contains(QStringLiteral("Device Sync HandShake Completed")));
    QVERIFY(!log.contains(existing.ui.confirmCode));
}

void tst_KorvoDeviceSyncFlow::pushWithoutBackupSendsOnlyTheKeys()
{
    Device newDevice;
    newDevice.flow.startDeviceSync(QStringLiteral("alice@example.test"), 42, false);
    QSignalSpy added(&newDevice.flow, &KorvoDeviceSyncFlow::signalDeviceAdd);
    newDevice.flow.prepareDeviceAuth(true);
    newDevice.flow.slotRequestDeviceInfo();
    auto *socket = newDevice.last<KorvoRequestNewDeviceContext>();

    // A password account's existing device sends no root keys.
    Device existing;
    existing.ssoAccount = false;
    existing.flow.slotPushDeviceQRScan(added.first().at(0).toString(), false);
    QVERIFY(existing.ui.boxes.isEmpty());
    auto *push = existing.last<KorvoPushNewDeviceContext>();
    QVERIFY(push);
    QVERIFY(push->messagePayload.isEmpty());
    const DeviceToDevice keys = parsed(push->devicePayload);
    QVERIFY(!keys.has_newdevice());
    QVERIFY(keys.has_hasmore());
    QCOMPARE(keys.hasmore(), false);
    QVERIFY(existing.order.isEmpty());
    QCOMPARE(existing.flow.backupStats().kind, int(DeviceSyncStats::Backup));
    QVERIFY(existing.flow.backupStats().time.isValid());

    push->apiStatus = 0;
    emit push->signalRequestCompleted(push);
    settle();
    QCOMPARE(existing.ui.calls, QStringList{"primary:1"});
    QVERIFY(!existing.flow.primaryAuth());
    QVERIFY(existing.metrics.isEmpty());

    // The new device's socket takes the keys message and ends the sync.
    QSignalSpy exit(&newDevice.flow, &KorvoDeviceSyncFlow::signalDeviceSyncExit);
    socket->processSocketMessage(push->devicePayload);
    settle();
    QCOMPARE(exit.count(), 1);
    QVERIFY(!newDevice.flow.pendingContext());
}

void tst_KorvoDeviceSyncFlow::pushWithBackupTakesTheLinkDownAroundIt_data()
{
    QTest::addColumn<bool>("backupFails");
    QTest::newRow("backup built") << false;
    QTest::newRow("backup failed") << true;
}

void tst_KorvoDeviceSyncFlow::pushWithBackupTakesTheLinkDownAroundIt()
{
    QFETCH(bool, backupFails);
    KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Primary, nullptr, QStringLiteral("alice"), {});
    Device existing;
    existing.ssoAccount = false;
    existing.flow.slotPushDeviceQRScan(QString::fromLatin1(newDevice.publicKeyText()), true);
    QCOMPARE(existing.order, (QStringList{"switchboard-down", "backup"}));
    QCOMPARE(existing.ui.calls, QStringList{"primary:0"});
    auto *backup = existing.last<KorvoDatabaseBackupContext>();
    QVERIFY(backup);
    QCOMPARE(existing.count<KorvoPushNewDeviceContext>(), 0);

    backup->result = backupFails ? -1 : 1;
    backup->errorText = backupFails ? QStringLiteral("Device backup encryption failed.") : QString();
    emit backup->signalRequestCompleted(backup);
    settle();
    QCOMPARE(existing.order, (QStringList{"switchboard-down", "backup", "services-up"}));
    if (backupFails) {
        QCOMPARE(existing.count<KorvoPushNewDeviceContext>(), 0);
        QCOMPARE(existing.ui.calls, (QStringList{"primary:0", "primary:1", "box:Device Synchronization Error"}));
        QCOMPARE(existing.ui.boxes.first().value("errorCode").toString(),
                 QStringLiteral("DEVICE_DATABASE_BACKUP_FAILURE"));
        QCOMPARE(existing.ui.boxes.first().value("responseError").toString(), backup->errorText);
        QCOMPARE(existing.metrics.size(), 1);
        QCOMPARE(existing.metrics.first().result, int(BackupMetricsReport::CreationFailed));
        QCOMPARE(existing.metrics.first().errorCode, -1);
        return;
    }
    auto *push = existing.last<KorvoPushNewDeviceContext>();
    QVERIFY(push);
    QCOMPARE(parsed(push->devicePayload).hasmore(), true);
    push->apiStatus = 0;
    emit push->signalRequestCompleted(push);
    settle();
    QCOMPARE(existing.metrics.size(), 1);
    QCOMPARE(existing.metrics.first().result, int(BackupMetricsReport::Success));
    QCOMPARE(existing.metrics.first().hasErrorCode, false);
    QCOMPARE(existing.metrics.first().kind, int(BackupMetricsReport::DeviceSync));
    QVERIFY(!existing.flow.primaryAuth());
}

void tst_KorvoDeviceSyncFlow::pushFailureIsShown()
{
    KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Primary, nullptr, QStringLiteral("alice"), {});
    Device existing;
    existing.ssoAccount = false;
    existing.flow.slotPushDeviceQRScan(QString::fromLatin1(newDevice.publicKeyText()), false);
    auto *push = existing.last<KorvoPushNewDeviceContext>();
    QVERIFY(push);
    push->apiStatus = 12;
    push->errorText = QStringLiteral("Request failed.");
    emit push->signalRequestCompleted(push);
    settle();
    QCOMPARE(existing.ui.calls, (QStringList{"primary:1", "box:Device Synchronization Error"}));
    QCOMPARE(existing.ui.boxes.first().value("errorCode").toString(), QStringLiteral("DEVICE_PUSH_FAILURE"));
    QCOMPARE(existing.ui.boxes.first().value("responseError").toString(), QStringLiteral("Request failed."));
    QCOMPARE(existing.ui.texts.first(), QStringLiteral("Device Backup Failure, Error - Request failed."));
    // Without a backup there is no backup metric; the objects stay for the next try.
    QVERIFY(existing.metrics.isEmpty());
    QVERIFY(existing.flow.primaryAuth());

    // Without a key object there is nothing to push.
    existing.flow.reset();
    existing.flow.slotPushDeviceInfo(false);
    QCOMPARE(existing.ui.boxes.last().value("errorCode").toString(), QStringLiteral("INVALID_DEVICE_AUTH_CONTENT"));
}

void tst_KorvoDeviceSyncFlow::analyticsAndQmlWiring()
{
    Device device;
    device.flow.startDeviceSync(QStringLiteral("alice@example.test"), 42, false);
    QCOMPARE(device.ui.analytics.size(), 1);
    QCOMPARE(device.ui.analytics.first(), QStringLiteral("DeviceSync:Initiated {\"syncType\":\"non_sso\"}"));

    // Before the owner started the restore timer the duration is unknown.
    device.flow.reportSyncCompleted();
    const QJsonObject completed = segmentation(device.ui.analytics.last());
    QVERIFY(device.ui.analytics.last().startsWith("DeviceSync:Completed "));
    QCOMPARE(completed.value("durationMs").toString(), QStringLiteral("-1"));
    QCOMPARE(completed.value("payloadSizeBytes").toString(), QStringLiteral("0"));
    device.flow.syncTimer().start();
    device.flow.reportSyncCompleted();
    QVERIFY(segmentation(device.ui.analytics.last()).value("durationMs").toString().toLongLong() >= 0);

    LogCapture log;
    device.flow.connectQml(nullptr);
    QVERIFY(log.contains(QStringLiteral("QML: Could not retrieve valid configured application engine.")));

    // Without screens the existing device does nothing.
    KorvoDeviceSyncFlow silent(nullptr, nullptr);
    silent.slotPushDeviceQRScan(QStringLiteral("ABC"), true);
    QVERIFY(!silent.primaryAuth());
}

QTEST_GUILESS_MAIN(tst_KorvoDeviceSyncFlow)
#include "tst_KorvoDeviceSyncFlow.moc"
