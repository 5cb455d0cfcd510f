// The private part's side of device linking: the device sync of a password
// account registered as a new device, the restore of a received backup and
// its failure, and the device-add request the login reply announces.
#include "support/FakeKeyStorage.h"
#include "support/LogCapture.h"
#include "support/QuietUI.h"
#include "support/SettingsTestEnv.h"

#include "keystorage/KorvoKeyStorage.h"
#include "onboarding/KorvoDeviceAuthContext.h"
#include "onboarding/KorvoRequestNewDeviceContext.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoDeviceAddWiring.h"
#include "runtime/KorvoDeviceSyncFlow.h"
#include "runtime/KorvoRuntime.h"
#include "settings/KorvoSettings.h"
#include "signin/KorvoLoginContext.h"
#include "switchboard/KorvoSwitchboardService.h"

#include "ContactBackup.pb.h"
#include "DeviceBackup.pb.h"

#include <QJsonDocument>
#include <QtTest>

using KorvoCore::KorvoRuntime;

namespace {

class RecordingUI : public QuietUI
{
public:
    void appUI_showMessageBox(const QString &text, const QString &title, const QStringList &, ButtonCallback, bool,
                              const QJsonObject &details) override
    {
        calls << QStringLiteral("box:") + title;
        boxes << details;
        texts << text;
    }
    void appUI_resetDevice() override { calls << QStringLiteral("reset-device"); }
    void appUI_showDeviceSyncing(bool hide, bool abort) override
    {
        calls << QStringLiteral("syncing:%1%2").arg(int(hide)).arg(int(abort));
    }
    void appUI_addNewDeviceQRDisplay(const QString &key, bool sso) override
    {
        calls << QStringLiteral("qr:%1").arg(int(sso));
        shownKey = key;
    }
    void appUI_deviceAddRequest(bool backup, const QByteArray &key) override
    {
        calls << QStringLiteral("device-add-request:%1:").arg(int(backup)) + QString::fromUtf8(key);
    }
    void slotDeviceAddRequest(bool backup, const QString &key, bool hide) override
    {
        calls << QStringLiteral("device-add-slot:%1:%2:%3").arg(int(backup)).arg(key).arg(int(hide));
        slotThreads << QThread::currentThread();
    }
    void appUI_analyticsEventWithSegmentation(const QString &event, const QJsonObject &segmentation) override
    {
        analytics << event + QLatin1Char(' ')
                + QString::fromUtf8(QJsonDocument(segmentation).toJson(QJsonDocument::Compact));
    }
    void clear()
    {
        calls.clear();
        boxes.clear();
        texts.clear();
        analytics.clear();
        slotThreads.clear();
    }

    QStringList calls;
    QList<QJsonObject> boxes;
    QStringList texts;
    QStringList analytics;
    QList<QThread *> slotThreads;
    QString shownKey;
};

} // namespace

class tst_KorvoPrivateDeviceSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void nonSsoSyncWaitsForTheKeys_data();
    void nonSsoSyncWaitsForTheKeys();
    void failedRestoreResetsTheDevice();
    void pendingDeviceAddReachesTheScreensAtStarted_data();
    void pendingDeviceAddReachesTheScreensAtStarted();
    void switchboardDeviceAddReachesTheScreenQueued();
    void interruptedSyncResetsTheDeviceAtStart_data();
    void interruptedSyncResetsTheDeviceAtStart();

private:
    // The flow's requests are kept here instead of going to the server.
    void catchRequests();

    std::unique_ptr<SettingsTestEnv> m_env;
    RecordingUI m_ui;
    KorvoClientSdkPrivate *m_private = nullptr;
    QList<QPointer<KorvoCore::KorvoRequestContext>> m_requests;
};

void tst_KorvoPrivateDeviceSync::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoKeyStorage::setInstance(new FakeKeyStorage); // owned by the instance slot
    KorvoRuntime::Setup setup;
    setup.clientType = 1;
    setup.environment = 0;
    setup.dataDirectory = m_env->data();
    setup.startServices = true; // the database service runs the restore
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
    m_private = KorvoClientSdkPrivate::instance(&m_ui);
    QVERIFY(m_private);
}

void tst_KorvoPrivateDeviceSync::cleanupTestCase()
{
    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<KorvoCore::KorvoRequestContext> &context : m_requests)
        delete context.data();
    KorvoRuntime::shutdownInstance();
}

void tst_KorvoPrivateDeviceSync::init()
{
    m_ui.clear();
    m_private->deviceSyncFlow()->reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    catchRequests();
}

void tst_KorvoPrivateDeviceSync::catchRequests()
{
    KorvoDeviceSyncFlow::Services services;
    services.session = [] { return nullptr; };
    services.selfUserId = [] { return QStringLiteral("alice@example.test"); };
    services.submitRequest = [this](KorvoCore::KorvoRequestContext *context) {
        m_requests << context;
        return true;
    };
    services.databaseRequest = services.submitRequest;
    services.switchboardDown = [] {};
    services.resumeServices = [] {};
    services.backupMetrics = [](const BackupMetricsReport &) {};
    m_private->deviceSyncFlow()->setServices(services);
}

void tst_KorvoPrivateDeviceSync::nonSsoSyncWaitsForTheKeys_data()
{
    QTest::addColumn<qint64>("transactionId");
    QTest::addColumn<bool>("abortCleanup");
    QTest::newRow("exit ends the sync") << qint64(77) << false;
    QTest::newRow("clean-up abort keeps waiting") << qint64(77) << true;
    QTest::newRow("no transaction, no sync") << qint64(0) << false;
}

void tst_KorvoPrivateDeviceSync::nonSsoSyncWaitsForTheKeys()
{
    QFETCH(qint64, transactionId);
    QFETCH(bool, abortCleanup);
    KorvoSettings *settings = KorvoSettings::instance();
    m_private->m_initialNetworkConfigPending = true;
    m_private->m_deviceSyncAfterRegistration = true;
    m_private->m_nonSsoSyncTransactionId = transactionId;

    LogCapture log;
    m_private->continueFirstNetworkConfig();
    if (transactionId == 0) {
        QVERIFY(log.contains(QStringLiteral("Non-SSO device sync skipped: no valid transaction ID from provisioning")));
        QVERIFY(!m_private->m_nonSsoDeviceSyncRunning);
        QVERIFY(!KorvoSettings::nonSsoDeviceSyncPending(settings));
        QVERIFY(!m_ui.calls.contains(QStringLiteral("qr:0")));
        return;
    }
    // The key is shown and the database waits for the end of the sync.
    KorvoDeviceSyncFlow *flow = m_private->deviceSyncFlow();
    QCOMPARE(m_ui.calls, QStringList{"qr:0"});
    QCOMPARE(m_ui.shownKey.toLatin1(), flow->primaryAuth()->publicKeyText());
    QCOMPARE(flow->transactionId(), quint64(transactionId));
    QCOMPARE(flow->sso(), false);
    QVERIFY(m_private->m_nonSsoDeviceSyncRunning);
    QVERIFY(KorvoSettings::nonSsoDeviceSyncPending(settings));
    QCOMPARE(m_ui.analytics, QStringList{"DeviceSync:Initiated {\"syncType\":\"non_sso\"}"});

    // A later configuration of the session does nothing while it runs.
    m_ui.clear();
    m_private->slotFinishNetworkConfig(false, false, false, true, QString());
    QVERIFY(m_ui.calls.isEmpty());

    if (abortCleanup) {
        emit flow->signalDeviceSyncAbort(true);
        QVERIFY(m_private->m_nonSsoDeviceSyncRunning);
        QVERIFY(KorvoSettings::nonSsoDeviceSyncPending(settings));
        emit flow->signalDeviceSyncAbort(false);
    } else {
        emit flow->signalDeviceSyncExit();
    }
    QVERIFY(!m_private->m_nonSsoDeviceSyncRunning);
    QVERIFY(!KorvoSettings::nonSsoDeviceSyncPending(settings));
    // The database loads once the sync is over.
    QTRY_VERIFY(log.contains(QStringLiteral("ERROR: Session is invalid/null.")));
    // A second exit belongs to no sync of this start-up.
    const int before = log.count(QStringLiteral("ERROR: Session is invalid/null."));
    emit flow->signalDeviceSyncExit();
    QCoreApplication::processEvents();
    QCOMPARE(log.count(QStringLiteral("ERROR: Session is invalid/null.")), before);
}

void tst_KorvoPrivateDeviceSync::failedRestoreResetsTheDevice()
{
    KorvoDeviceSyncFlow *flow = m_private->deviceSyncFlow();
    flow->startDeviceSync(QStringLiteral("alice@example.test"), 77, false);
    flow->prepareDeviceAuth(false);
    flow->slotRequestDeviceInfo();
    auto *context = qobject_cast<KorvoCore::KorvoRequestNewDeviceContext *>(m_requests.last().data());
    QVERIFY(context);
    // A backup whose contacts cannot be taken: no one is signed in here.
    context->backup = std::make_unique<DeviceBackup>();
    context->backup->set_version(1);
    context->backup->mutable_contactbackup()->set_version(3);
    context->hasBackup = true;
    emit context->signalRequestCompleted(context);
    QTRY_VERIFY(flow->pendingBackup());
    m_ui.clear();

    m_private->loadDatabase();
    QTRY_VERIFY(m_ui.calls.contains(QStringLiteral("box:DEVICE RESTORE FAILED")));
    QCOMPARE(m_ui.calls.first(), QStringLiteral("reset-device"));
    QCOMPARE(m_ui.calls.last(), QStringLiteral("syncing:11"));
    const QJsonObject box = m_ui.boxes.last();
    QCOMPARE(box.value("errorCode").toString(), QStringLiteral("DEVICE_RESTORE_FAILED_SYNCHRONIZATION_FAILURE"));
    QCOMPARE(box.value("errorTitle").toString(), QStringLiteral("DEVICE RESTORE FAILED"));
    QVERIFY(m_ui.texts.last().startsWith(QStringLiteral(
        "Application restoration has failed due to device synchronization data errors, your application has been "
        "reset. Error = ")));
    QCOMPARE(box.value("errorMsg").toString(), m_ui.texts.last());
    QVERIFY(m_ui.analytics.last().startsWith(QStringLiteral("DeviceSync:Failed ")));
    QVERIFY(m_ui.analytics.last().contains(QStringLiteral("\"errorDomain\":\"database_restore\"")));
    QVERIFY(!KorvoSettings::deviceRestoreInProgress(KorvoSettings::instance()));
    QVERIFY(!flow->pendingBackup());
    QVERIFY(!m_ui.calls.contains(QStringLiteral("device-add-slot:0::1")));
}

void tst_KorvoPrivateDeviceSync::pendingDeviceAddReachesTheScreensAtStarted_data()
{
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("call");
    QTest::newRow("new device with backup") << true << true << "device-add-request:1:NEWKEY";
    QTest::newRow("new device without backup") << true << false << "device-add-request:0:NEWKEY";
    QTest::newRow("none: hidden") << false << false << "device-add-slot:0::1";
}

void tst_KorvoPrivateDeviceSync::pendingDeviceAddReachesTheScreensAtStarted()
{
    QFETCH(bool, pending);
    QFETCH(bool, backup);
    QFETCH(QString, call);
    auto *ls = new KorvoCore::KorvoLoginContext(nullptr, QStringLiteral("alice"), QString(), QString(), 3);
    ls->pendingDeviceSync = pending;
    ls->acceptMessageBackup = backup;
    ls->newDevicePublicKey = pending ? QByteArray("NEWKEY") : QByteArray();
    m_private->keepPendingDeviceAdd(ls);
    delete ls;

    m_private->logStateTransition(KorvoApplicationState::LOGIN_COMPLETE);
    m_private->sessionStarted();
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::STARTED));
    const int at = m_ui.calls.indexOf(call);
    QVERIFY2(at >= 0, qPrintable(m_ui.calls.join(QLatin1Char(','))));
    QCOMPARE(m_ui.calls.count(call), 1);
    // Handed over once: the next start shows nothing again.
    m_ui.clear();
    m_private->logStateTransition(KorvoApplicationState::LOGIN_COMPLETE);
    m_private->sessionStarted();
    QVERIFY(m_ui.calls.contains(QStringLiteral("device-add-slot:0::1")));
}

void tst_KorvoPrivateDeviceSync::switchboardDeviceAddReachesTheScreenQueued()
{
    KorvoCore::KorvoSwitchboardService *switchboard = KorvoRuntime::switchboardService();
    QVERIFY(switchboard);
    // Wired twice (start-up runs again after a sign-out): still one call each.
    KorvoDeviceAddWiring::connectUi(switchboard, &m_ui);
    KorvoDeviceAddWiring::connectUi(switchboard, &m_ui);
    KorvoDeviceAddWiring::connectUi(nullptr, &m_ui);
    KorvoDeviceAddWiring::connectUi(switchboard, nullptr);

    // The switchboard's worker emits on its own thread.
    QThread *worker = QThread::create([switchboard] {
        emit switchboard->signalDeviceAddRequest(true, QStringLiteral("ALTKEY"), false);
        emit switchboard->signalDeviceAddRequest(false, QString(), true);
    });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    QTRY_COMPARE(m_ui.calls, (QStringList{"device-add-slot:1:ALTKEY:0", "device-add-slot:0::1"}));
    QCOMPARE(m_ui.slotThreads, (QList<QThread *>{m_ui.thread(), m_ui.thread()}));

    // Emitted on the screens' own thread it still waits for the event loop.
    m_ui.clear();
    emit switchboard->signalDeviceAddRequest(false, QStringLiteral("OTHER"), false);
    QVERIFY(m_ui.calls.isEmpty());
    QTRY_COMPARE(m_ui.calls, QStringList{"device-add-slot:0:OTHER:0"});
}

void tst_KorvoPrivateDeviceSync::interruptedSyncResetsTheDeviceAtStart_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("sync");
    QTest::addColumn<QStringList>("calls");
    const QString box = QStringLiteral("box:DEVICE RESTORE INTERRUPTED");
    QTest::newRow("nothing left") << false << false << QStringList{};
    QTest::newRow("restore cut short") << true << false << QStringList{"reset-device", box};
    QTest::newRow("sync cut short") << false << true << QStringList{"reset-device"};
    QTest::newRow("both") << true << true << QStringList{"reset-device", box, "reset-device"};
}

void tst_KorvoPrivateDeviceSync::interruptedSyncResetsTheDeviceAtStart()
{
    QFETCH(bool, restore);
    QFETCH(bool, sync);
    QFETCH(QStringList, calls);
    KorvoSettings *settings = KorvoSettings::instance();
    if (restore)
        KorvoSettings::setDeviceRestoreInProgress(settings);
    if (sync)
        KorvoSettings::setNonSsoDeviceSyncPending(settings);
    m_private->resetInterruptedDeviceSync(settings);
    QCOMPARE(m_ui.calls, calls);
    if (restore)
        QVERIFY(m_ui.texts.first().startsWith(
            QStringLiteral("Application restoration was previously interrupted before it could complete")));
    QVERIFY(!KorvoSettings::deviceRestoreInProgress(settings));
    QVERIFY(!KorvoSettings::nonSsoDeviceSyncPending(settings));
}

QTEST_GUILESS_MAIN(tst_KorvoPrivateDeviceSync)
#include "tst_KorvoPrivateDeviceSync.moc"
