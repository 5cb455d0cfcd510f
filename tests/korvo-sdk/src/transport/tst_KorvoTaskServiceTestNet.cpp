// The task service's main path against a private local test network: the
// server opens what the client sealed, the client opens what the server
// sealed, and the network's scripted answers, delays and counts show how
// replies are dispatched and how many requests run at once.
#include "FakeRequestContext.h"
#include "TestNetServer.h"
#include "TransportTestSession.h"
#include "support/LogCapture.h"

#include "crypto/CryptoInterface.h"
#include "transport/KorvoLoginFlow.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

namespace {

// A user login: sealed with the device's refresh key, it hands the server a
// fresh session key, and its receipt comes back sealed with that key.
struct TestLoginContext : FakeRequestContext, KorvoLoginFlow
{
    TestLoginContext(KorvoSession *session, const QByteArray &newSessionKey)
        : FakeRequestContext(4, session), newSessionKey(newSessionKey)
    {
        useRefreshKey = true;
        fields.insert("session_key", QString::fromLatin1(newSessionKey.toBase64()));
    }
    QByteArray newSessionKey;

    int loginKind() const override { return Login; }
    int prepareLogin() override { return PreparePost; }
    void startChangePasswordRegistration() override {}
    bool processResponse() override
    {
        KorvoSessionState::setActiveSessionKey(newSessionKey);
        return FakeRequestContext::processResponse();
    }
};

} // namespace

class tst_KorvoTaskServiceTestNet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void inSessionRequestIsOpenedByTheServer();
    void scriptedReplies_data();
    void scriptedReplies();
    void limitedRequestsToASlowPath();
    void outOfSessionNameArrivesIntact();
    void loginThenQueuedRequest();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    std::unique_ptr<FakeRequestContext> makeContext(int type, const QString &path);

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<TransportTestSession> m_session;
    std::unique_ptr<KorvoTaskService> m_service;
    QString m_uname;
};

void tst_KorvoTaskServiceTestNet::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR),
                                            QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY2(m_net->start(), "the local test network did not start");
    KorvoServerEndpoints::setServerBaseUrls(m_net->baseUrl(), QString());

    // A device the server knows and has signed in, with the session key the
    // client goes on with.
    m_session = std::make_unique<TransportTestSession>();
    QString error;
    const QByteArray out = m_net->runHelper(QFINDTESTDATA("testnet_device.py"),
                                            {"device", m_net->baseUrl(), QString::fromLatin1(QByteArray(133, '\1').toBase64())},
                                            &error);
    QVERIFY2(!out.isEmpty(), qPrintable(error));
    const QJsonObject device = QJsonDocument::fromJson(out).object();
    m_uname = device.value("uname").toString();
    KorvoSessionState::setActiveIdentity(m_uname, device.value("appid").toString(), m_uname);
    KorvoSessionState::setActiveSessionKey(QByteArray::fromBase64(device.value("session_key").toString().toLatin1()));
}

void tst_KorvoTaskServiceTestNet::cleanupTestCase()
{
    m_session.reset();
    m_net.reset();
}

void tst_KorvoTaskServiceTestNet::init()
{
    m_service = std::make_unique<KorvoTaskService>(3);
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
    control("reset_counts");
}

void tst_KorvoTaskServiceTestNet::cleanup()
{
    control("unscript");
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    m_service.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QJsonObject tst_KorvoTaskServiceTestNet::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

std::unique_ptr<FakeRequestContext> tst_KorvoTaskServiceTestNet::makeContext(int type, const QString &path)
{
    auto context = std::make_unique<FakeRequestContext>(type, m_session->session.get());
    context->url = QUrl(KorvoServerEndpoints::endpoint(path));
    return context;
}

void tst_KorvoTaskServiceTestNet::inSessionRequestIsOpenedByTheServer()
{
    // The server answers only for the users the request names.
    auto context = makeContext(14, "/getUserStatus.php");
    QVERIFY(!context->url.isEmpty());
    context->fields.insert("users", QJsonArray{QJsonObject{{"uname", m_uname}},
                                               QJsonObject{{"uname", "nobody"}}});
    QSignalSpy completed(context.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(context.get(), false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
    QCOMPARE(context->apiStatus, 0);
    QCOMPARE(context->httpStatus, 200);
    QCOMPARE(context->objectCalls, 1);
    const QJsonArray users = context->lastObject.value("users").toArray();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.at(0).toObject().value("uname").toString(), m_uname);
}

void tst_KorvoTaskServiceTestNet::scriptedReplies_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("objectCalls");
    QTest::addColumn<int>("arrayCalls");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("object") << QJsonObject{{"json", QJsonObject{{"a", 1}}}} << 0 << 1 << 0 << QString();
    QTest::newRow("array") << QJsonObject{{"json", QJsonArray{1, 2}}} << 0 << 0 << 1 << QString();
    QTest::newRow("string") << QJsonObject{{"json", "just text"}} << 9 << 0 << 0 << QString("*");
    QTest::newRow("session expired") << QJsonObject{{"code", 77}} << -100 << 0 << 0 << QString("Session Timeout.");
    QTest::newRow("server error") << QJsonObject{{"http_status", 500}, {"body", "down"}} << -100 << 0 << 0
                                  << QString("Network Error Encountered.");
}

void tst_KorvoTaskServiceTestNet::scriptedReplies()
{
    QFETCH(QJsonObject, reply);
    QFETCH(int, apiStatus);
    QFETCH(int, objectCalls);
    QFETCH(int, arrayCalls);
    QFETCH(QString, errorText);
    QVERIFY(control("script", {{"path", "/getNetworkConfig.php"}, {"reply", reply}}).value("ok").toBool());
    auto context = makeContext(66, "/getNetworkConfig.php");
    QSignalSpy completed(context.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(context.get(), false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
    QCOMPARE(context->apiStatus, apiStatus);
    QCOMPARE(context->objectCalls, objectCalls);
    QCOMPARE(context->arrayCalls, arrayCalls);
    if (errorText == "*")
        QVERIFY(!context->errorText.isEmpty());
    else
        QCOMPARE(context->errorText, errorText);
    if (objectCalls)
        QCOMPARE(context->lastObject.value("a").toInt(), 1);
    if (arrayCalls)
        QCOMPARE(context->lastArray, (QJsonArray{1, 2}));
    // Completed once, also after the events that follow.
    QTest::qWait(50);
    QCOMPARE(completed.count(), 1);
}

void tst_KorvoTaskServiceTestNet::limitedRequestsToASlowPath()
{
    QVERIFY(control("script", {{"path", "/getQuickResponses.php"},
                               {"reply", QJsonObject{{"delay", 0.3}, {"json", QJsonObject{{"quickResponses", QJsonArray{}}}}}}})
                .value("ok").toBool());
    std::vector<std::unique_ptr<FakeRequestContext>> contexts;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < 30; ++i) {
        contexts.push_back(makeContext(9, "/getQuickResponses.php"));
        contexts.back()->countsAgainstLimit = true;
        spies.push_back(std::make_unique<QSignalSpy>(contexts.back().get(),
                                                     &FakeRequestContext::signalRequestCompleted));
        QVERIFY(m_service->makeRequest(contexts.back().get(), false, 0));
    }
    for (const auto &spy : spies)
        QTRY_COMPARE_WITH_TIMEOUT(spy->count(), 1, 20000);
    for (const auto &context : contexts)
        QCOMPARE(context->apiStatus, 0);
    const QJsonObject counts = control("counts");
    int requests = 0;
    int maxActive = 0;
    for (const QString &key : counts.value("requests").toObject().keys()) {
        if (key.endsWith("/getQuickResponses.php")) {
            requests += counts.value("requests").toObject().value(key).toInt();
            maxActive = std::max(maxActive, counts.value("max_active").toObject().value(key).toInt());
        }
    }
    QCOMPARE(requests, 30);
    QVERIFY2(maxActive <= 18 && maxActive > 1, qPrintable(QString::number(maxActive)));
}

void tst_KorvoTaskServiceTestNet::outOfSessionNameArrivesIntact()
{
    // A client of the network's own asks for the salt of a name that is not
    // plain ASCII; the server keeps it for that name as it read it.
    const QString name = QStringLiteral("Zoë Ünal 東京");
    QString error;
    const QByteArray salt = m_net->runHelper(QFINDTESTDATA("testnet_device.py"), {"salt", m_net->baseUrl(), name},
                                             &error).trimmed();
    QVERIFY2(!salt.isEmpty(), qPrintable(error));

    QStringList keys;
    for (int n = 1; n <= 3; ++n) {
        QFile pem(QStringLiteral(KORVO_TESTNET_KEY_DIR "/server_key_%1.pub.pem").arg(n));
        QVERIFY(pem.open(QIODevice::ReadOnly));
        keys << QString::fromLatin1(pem.readAll());
    }
    KorvoServerAPI::setClientEdition(2, false);
    KorvoServerAPI::setServerKeys(keys);
    auto context = makeContext(30, "/registerUserCheck.php");
    context->inSession = false;
    context->fields.insert("uname", name);
    QSignalSpy completed(context.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(context.get(), false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
    QCOMPARE(context->apiStatus, 0);
    QCOMPARE(context->objectCalls, 1);
    // The salt handed out for that very name: the name reached the server
    // as the other client sent it.
    QCOMPARE(context->lastObject.value("salt").toString().toLatin1(), salt);
    KorvoServerAPI::resetServerKeysForTest();
}

void tst_KorvoTaskServiceTestNet::loginThenQueuedRequest()
{
    // A device the server knows, with a refresh key the client holds.
    const QString uname = QStringLiteral("lögin-user");
    const QByteArray refreshKey = generateCipherKey();
    const QJsonObject device = control("add_device", {{"uname", uname},
                                                      {"refresh_key", QString::fromLatin1(refreshKey.toBase64())}});
    QCOMPARE(device.value("uname").toString(), uname);
    const QString previousAppId = KorvoSessionState::activeAppId();
    const QByteArray previousKey = KorvoSessionState::activeSessionKey();
    const QByteArray previousRefresh = KorvoSessionState::activeRefreshKey();
    KorvoSessionState::setActiveIdentity(uname, device.value("appid").toString(), uname);
    KorvoSessionState::setActiveRefreshKey(refreshKey);
    KorvoSessionState::setActiveSessionKey(generateCipherKey()); // stale: the login replaces it

    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    LogCapture log;
    const QByteArray newKey = generateCipherKey();
    TestLoginContext login(m_session->session.get(), newKey);
    login.url = QUrl(KorvoServerEndpoints::endpoint("/doLogin.php"));
    QSignalSpy loggedIn(&login, &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&login, false, 0)); // logs the service in first
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 15000);
    QVERIFY(m_service->isLoggedIn());
    QVERIFY(log.contains(QStringLiteral("USER LOGIN: forcing task service login.")));
    QVERIFY(log.contains(QStringLiteral("USER LOGIN (LOGIN): Posting login request.")));
    QCOMPARE(login.apiStatus, 0);
    QVERIFY(login.lastObject.contains("switchboard_token"));

    // What the server opened with the refresh key.
    const QJsonObject sent = control("last_request", {{"path", "/doLogin.php"}}).value("request").toObject();
    QCOMPARE(sent.value("uname").toString(), uname);
    QCOMPARE(sent.value("session_key").toString().toLatin1(), newKey.toBase64());

    // The request after it goes out in the new session, and the server opens it.
    auto next = makeContext(14, "/getUserStatus.php");
    next->fields.insert("users", QJsonArray{QJsonObject{{"uname", uname}}});
    QSignalSpy nextDone(next.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(next.get(), false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(nextDone.count(), 1, 15000);
    QCOMPARE(next->apiStatus, 0);
    QCOMPARE(next->lastObject.value("users").toArray().size(), 1);

    KorvoSessionState::setActiveIdentity(m_uname, previousAppId, m_uname);
    KorvoSessionState::setActiveSessionKey(previousKey);
    KorvoSessionState::setActiveRefreshKey(previousRefresh);
}

QTEST_GUILESS_MAIN(tst_KorvoTaskServiceTestNet)
#include "tst_KorvoTaskServiceTestNet.moc"
