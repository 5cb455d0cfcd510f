// Device linking over a private local test network: the new device's socket
// waits on the server, the existing device's pushes reach it through the
// server's relay (verification answer, keys and backup), and the push
// contexts read the server's status replies.
#include "DeviceLinkTestSupport.h"

#include "../transport/TestNetServer.h"
#include "../transport/TransportTestSession.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "onboarding/KorvoPushDeviceSyncVerifyContext.h"
#include "onboarding/KorvoPushNewDeviceContext.h"
#include "onboarding/KorvoRequestNewDeviceContext.h"
#include "session/KorvoSessionState.h"
#include "support/LogCapture.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoSocketHostQueries.h"
#include "transport/KorvoTaskThread.h"
#include "transport/KorvoTaskService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace KorvoCore;
using DeviceLinkTest::AccountAuth;
using DeviceLinkTest::backupMessage;
using DeviceLinkTest::freshRootKeys;
using DeviceLinkTest::keyOf;
using DeviceLinkTest::keysMessage;
using DeviceLinkTest::serialized;

namespace {

const QString accountName = QStringLiteral("device-link-%1@example.test").arg(QCoreApplication::applicationPid());

// Socket contexts live on the task service's thread, as in the program.
class TaskThreadHost : public KorvoSocketHostQueries
{
public:
    explicit TaskThreadHost(KorvoTaskService *service) : m_service(service) {}
    QThread *workerThread() const override { return m_service->taskThread()->thread(); }

private:
    KorvoTaskService *m_service;
};

} // namespace

class tst_KorvoDeviceLinkTestNet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
        QVERIFY2(m_net->start(), "the local test network did not start");
        KorvoServerEndpoints::setServerBaseUrls(m_net->baseUrl(), QString());
        m_session = std::make_unique<TransportTestSession>();
        QString error;
        const QByteArray out =
            m_net->runHelper(QStringLiteral(DEVICE_LINK_NET_SCRIPT), {m_net->baseUrl(), accountName}, &error);
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        const QJsonObject device = QJsonDocument::fromJson(out).object();
        m_uname = device.value("uname").toString();
        KorvoSessionState::setActiveIdentity(m_uname, device.value("appid").toString(), m_uname);
        KorvoSessionState::setActiveSessionKey(
            QByteArray::fromBase64(device.value("session_key").toString().toLatin1()));
    }

    void cleanupTestCase()
    {
        m_session.reset();
        m_net.reset();
    }

    void init()
    {
        m_service = std::make_unique<KorvoTaskService>(3);
        emit m_service->signalLogin();
        QTRY_VERIFY(m_service->isLoggedIn());
        m_host = std::make_unique<TaskThreadHost>(m_service.get());
        KorvoSocketHostQueries::setInstalled(m_host.get());
    }

    void cleanup()
    {
        control("unscript");
        KorvoSocketHostQueries::setInstalled(nullptr);
        emit m_service->signalLogout();
        QTRY_VERIFY(!m_service->isLoggedIn());
        m_service.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void linkingThroughTheServer()
    {
        KorvoDeviceAuthContext primary(KorvoDeviceAuthContext::Primary, nullptr, accountName, {});
        KorvoDeviceAuthContext alternative(KorvoDeviceAuthContext::Alternative, nullptr, accountName, {});
        auto *waiting = new KorvoRequestNewDeviceContext(accountName, 99, QStringLiteral("4.2.1"), &primary, &alternative);
        QSignalSpy completed(waiting, &KorvoRequestNewDeviceContext::signalRequestCompleted);
        QSignalSpy verified(waiting, &KorvoRequestNewDeviceContext::signalPushDeviceSyncVerify);
        QVERIFY(m_service->makeRequest(waiting, false, 0));
        QTRY_VERIFY2(control("device_link").value("waiting").toArray().contains(m_uname),
                     QJsonDocument(control("device_link")).toJson().constData());
        QJsonObject headers;
        for (const QJsonValue &pair : control("device_link").value("headers").toArray())
            headers.insert(pair[0].toString().toLower(), pair[1]);
        QCOMPARE(headers.value("korvo-user-hash").toString(), m_uname);
        QCOMPARE(headers.value("korvo-transaction-id").toString(), QStringLiteral("99"));
        QCOMPARE(headers.value("korvo-new-device-pubkey").toString(), QString::fromLatin1(alternative.publicKeyText()));

        // The existing device answers the code road with its alternative key.
        KorvoDeviceAuthContext existingAlternative(KorvoDeviceAuthContext::Alternative, m_session->session.get(),
                                                   accountName, {});
        KorvoPushDeviceSyncVerifyContext verify(m_session->session.get(), existingAlternative.publicKeyText());
        QCOMPARE(verify.retriesLeft, 3);
        QCOMPARE(run(&verify), 1);
        QVERIFY2(verify.succeeded(), qPrintable(verify.errorText));
        QTRY_COMPARE(verified.count(), 1);
        QString code;
        QCOMPARE(existingAlternative.fingerprint(keyOf(alternative), &code), 0);
        QCOMPARE(verified.first().at(0).toString(), code);

        // Then pushes the keys, sealed for the new device's alternative key, and a backup.
        const QByteArray rootKeys = freshRootKeys();
        AccountAuth existing(KorvoDeviceAuthContext::Alternative, keyOf(alternative), rootKeys, accountName);
        const QByteArray keys = keysMessage(&existing, true);
        const QByteArray backup = backupMessage(&existing);
        KorvoPushNewDeviceContext push(m_session->session.get(), keys, backup);
        QCOMPARE(run(&push), 1);
        QVERIFY2(push.succeeded(), qPrintable(push.errorText));
        const QJsonObject sent = control("last_request", {{"path", "/pushNewDevice.php"}}).value("request").toObject();
        QCOMPARE(sent.value("devicePayload").toString(), QString::fromLatin1(keys.toBase64()));
        QCOMPARE(sent.value("messagePayload").toString(), QString::fromLatin1(backup.toBase64()));

        QTRY_COMPARE(completed.count(), 1);
        QCOMPARE(waiting->apiStatus, 0);
        QVERIFY(waiting->usedAlternative);
        QVERIFY(waiting->hasBackup);
        QCOMPARE(serialized(waiting->takeRootKeys()), rootKeys);
        // The new device closed its socket: nobody waits any more.
        QTRY_VERIFY(!control("device_link").value("waiting").toArray().contains(m_uname));
        QPointer<KorvoRequestNewDeviceContext> gone(waiting);
        waiting->deleteLater();
        QTRY_VERIFY(gone.isNull());
    }

    void pushReplies_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("apiStatus");
        QTest::newRow("0") << QJsonObject{{"code", 0}} << 0;
        QTest::newRow("12") << QJsonObject{{"code", 12}} << 12;
        QTest::newRow("not a number") << QJsonObject{{"body_b64", QString::fromLatin1(QByteArray("abc").toBase64())}}
                                      << 0;
        QTest::newRow("nobody waits") << QJsonObject() << 12;
    }
    void pushReplies()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, apiStatus);
        if (!reply.isEmpty())
            control("script", {{"path", "/pushNewDevice.php"}, {"reply", reply}, {"count", 1}});
        LogCapture log;
        KorvoPushNewDeviceContext push(m_session->session.get(), "keys", QByteArray());
        QCOMPARE(push.requestType, 63);
        QCOMPARE(run(&push), 1);
        QCOMPARE(push.apiStatus, apiStatus);
        QCOMPARE(push.succeeded(), apiStatus == 0);
        if (apiStatus != 0) {
            QCOMPARE(push.errorText, KorvoAPICodeStrings::messageForCode(apiStatus));
            QVERIFY(log.contains(QStringLiteral("PUSH NEW DEVICE: Request failed. API Status = ") + push.errorText));
        }
        const QJsonObject sent = control("last_request", {{"path", "/pushNewDevice.php"}}).value("request").toObject();
        QCOMPARE(sent.value("devicePayload").toString(), QString::fromLatin1(QByteArray("keys").toBase64()));
        QVERIFY(!sent.contains("messagePayload"));
    }

    void verifyWithoutKeySendsNothing()
    {
        control("reset_counts");
        LogCapture log;
        KorvoPushDeviceSyncVerifyContext verify(m_session->session.get(), QByteArray());
        QCOMPARE(verify.requestType, 64);
        QCOMPARE(run(&verify), 1);
        QVERIFY(!verify.succeeded());
        QVERIFY(log.contains(QStringLiteral("PUSH DEVICE SYNC VERIFY: Invalid/empty key specified.")));
        QVERIFY(log.contains(QStringLiteral("PUSH DEVICE SYNC VERIFY: Can't make request.")));
        QVERIFY(!control("counts").value("requests").toObject().contains("/pushNewDevice.php"));
        // Neither does a push without payloads.
        KorvoPushNewDeviceContext empty(m_session->session.get(), QByteArray(), QByteArray());
        QCOMPARE(run(&empty), 1);
        QVERIFY(!empty.succeeded());
        QVERIFY(!control("counts").value("requests").toObject().contains("/pushNewDevice.php"));
    }

private:
    QJsonObject control(const QString &action, QJsonObject fields = {})
    {
        fields.insert("action", action);
        return m_net->control(fields);
    }

    template<typename Context>
    int run(Context *context, int timeoutMs = 20000)
    {
        QSignalSpy completed(context, &Context::signalRequestCompleted);
        if (!m_service->makeRequest(context, false, 0))
            return -1;
        if (!completed.wait(timeoutMs) && completed.isEmpty())
            return 0;
        QTest::qWait(100);
        return int(completed.count());
    }

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<TransportTestSession> m_session;
    std::unique_ptr<KorvoTaskService> m_service;
    std::unique_ptr<TaskThreadHost> m_host;
    QString m_uname;
};

QTEST_MAIN(tst_KorvoDeviceLinkTestNet)
#include "tst_KorvoDeviceLinkTestNet.moc"
