// The account-takeover update and the provisioning request against a private
// local test network: what the server opened, and how each answer ends them.
#include "TestNetServer.h"
#include "TransportTestSession.h"
#include "support/LogCapture.h"

#include "signin/KorvoAccountTakeoverUpdateRequest.h"
#include "signin/KorvoProvisionUserContext.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoSigninRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void accountTakeoverModes_data();
    void accountTakeoverModes();
    void accountTakeoverSignedInNamesTheSession();
    void accountTakeoverAnswers_data();
    void accountTakeoverAnswers();
    void provisioning();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    template <typename Context> void run(Context &context);

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<KorvoTaskService> m_service;
};

void tst_KorvoSigninRequests::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY2(m_net->start(), "the local test network did not start");
    KorvoServerEndpoints::setServerBaseUrls(m_net->baseUrl(), QString());
    KorvoServerAPI::resetServerKeysForTest();
    KorvoServerAPI::setClientEdition(2, false); // the configured keys: the network's
    QFile pem(QStringLiteral(KORVO_TESTNET_KEY_DIR "/server_key_1.pub.pem"));
    QVERIFY(pem.open(QIODevice::ReadOnly));
    KorvoServerAPI::setServerKeys({QString::fromLatin1(pem.readAll())});
    control("add_device", {{"uname", "ato-user"}});
    m_service = std::make_unique<KorvoTaskService>(3);
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
}

void tst_KorvoSigninRequests::cleanupTestCase()
{
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    m_service.reset();
    m_net.reset();
}

void tst_KorvoSigninRequests::cleanup()
{
    control("unscript");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QJsonObject tst_KorvoSigninRequests::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

template <typename Context> void tst_KorvoSigninRequests::run(Context &context)
{
    QSignalSpy done(&context, &Context::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&context, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 15000);
    QTest::qWait(30);
    QCOMPARE(done.count(), 1);
}

void tst_KorvoSigninRequests::accountTakeoverModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("field");
    QTest::newRow("generate a code") << 0 << "generate_code";
    QTest::newRow("block adding a device") << 1 << "block_add_device";
    QTest::newRow("verify by e-mail") << 2 << "verify_by_email";
}

void tst_KorvoSigninRequests::accountTakeoverModes()
{
    QFETCH(int, mode);
    QFETCH(QString, field);
    KorvoAccountTakeoverUpdateRequest request(nullptr, mode, QStringLiteral("ato-user"), QStringLiteral("ab12"));
    run(request);
    QCOMPARE(request.apiStatus, 0);
    const QJsonObject sent = control("last_request", {{"path", "/atoUpdate.php"}}).value("request").toObject();
    QCOMPARE(sent.value("uname").toString(), QStringLiteral("ato-user"));
    QCOMPARE(sent.value("devid1").toString(), QStringLiteral("ab12"));
    QCOMPARE(sent.value(field).toInt(), 1);
    for (const char *other : {"generate_code", "block_add_device", "verify_by_email"})
        QCOMPARE(sent.contains(QLatin1String(other)), field == QLatin1String(other));
    const QJsonObject ato = control("state").value("ato").toObject().value("ato-user").toObject();
    QVERIFY(ato.value(field).toBool());
}

void tst_KorvoSigninRequests::accountTakeoverSignedInNamesTheSession()
{
    // The session's id hash ("alice" stands for it) names the account.
    TransportTestSession session(QStringLiteral("alice"), QStringLiteral("app-7"));
    control("add_device", {{"uname", "alice"}, {"appid", "app-7"}});
    KorvoAccountTakeoverUpdateRequest request(session.session.get(), 1, QStringLiteral("ignored"),
                                              QStringLiteral("ignored"));
    run(request);
    QCOMPARE(request.apiStatus, 0);
    const QJsonObject sent = control("last_request", {{"path", "/atoUpdate.php"}}).value("request").toObject();
    QCOMPARE(sent.value("uname").toString(), QStringLiteral("alice"));
    QCOMPARE(sent.value("appid").toString(), QStringLiteral("app-7"));
    QCOMPARE(sent.value("devid1").toString(), QString::fromLatin1(session.deviceId.toHex()));
}

void tst_KorvoSigninRequests::accountTakeoverAnswers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<bool>("errorText");
    QTest::newRow("unknown user") << "nobody" << QJsonObject() << 2 << true;
    QTest::newRow("scripted 14") << "ato-user" << QJsonObject{{"code", 14}} << 14 << true;
    // A body longer than a code is not an answer of this request.
    QTest::newRow("long body") << "ato-user" << QJsonObject{{"body_b64", QString::fromLatin1(QByteArray("abcdef").toBase64())}}
                               << 0 << false;
}

void tst_KorvoSigninRequests::accountTakeoverAnswers()
{
    QFETCH(QString, user);
    QFETCH(QJsonObject, script);
    QFETCH(int, apiStatus);
    QFETCH(bool, errorText);
    if (!script.isEmpty())
        control("script", {{"path", "/atoUpdate.php"}, {"reply", script}});
    KorvoAccountTakeoverUpdateRequest request(nullptr, 0, user, QStringLiteral("ab12"));
    QSignalSpy done(&request, &KorvoAccountTakeoverUpdateRequest::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&request, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 15000);
    QCOMPARE(request.apiStatus, apiStatus);
    QCOMPARE(!request.errorText.isEmpty(), errorText);
}

void tst_KorvoSigninRequests::provisioning()
{
    LogCapture log;
    KorvoProvisionUserContext fresh({{"email", "new@example.test"}, {"code", "1234"}});
    run(fresh);
    QCOMPARE(fresh.apiStatus, 0);
    QCOMPARE(fresh.nextStep, 1);
    QVERIFY(!fresh.emailExists);
    QVERIFY(log.contains(QStringLiteral("PROVISION USER: next_step = 1")));

    KorvoProvisionUserContext taken({{"email", "ato-user"}});
    run(taken);
    QCOMPARE(taken.apiStatus, 6);
    QVERIFY(taken.emailExists);
    QVERIFY(!taken.invalidBusinessDomain && !taken.wrongCellAuthCode && !taken.invalidNetworkJoin
            && !taken.notAValidUser);
    QCOMPARE(taken.nextStep, -1);
    QVERIFY(!taken.errorText.isEmpty());
    // The address stays out of the log.
    QVERIFY(!log.contains(QStringLiteral("ato-user")));

    // An empty field map builds no request; the context still completes.
    KorvoProvisionUserContext empty({});
    QSignalSpy done(&empty, &KorvoProvisionUserContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&empty, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 15000);
    QVERIFY(empty.apiStatus != 0 || empty.result != 1);
}

QTEST_GUILESS_MAIN(tst_KorvoSigninRequests)
#include "tst_KorvoSigninRequests.moc"
