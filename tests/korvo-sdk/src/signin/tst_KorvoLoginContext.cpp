// The login request: its local preparation (which database key opens the
// account's data) and, against a private local test network, how each kind
// of reply ends the login.
#include "DatabaseTestSupport.h"
#include "TestNetServer.h"
#include "TransportTestSession.h"
#include "support/LogCapture.h"

#include "crypto/CryptoInterface.h"
#include "database/KorvoDBAdapter.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "signin/KorvoLoginContext.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoLoginContext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void bootWindow_data();
    void bootWindow();
    void preparationFailures();
    void passwordKeyOpensTheDatabase();
    void wrongPasswordEntersChangePasswordAndFailsClosed();

    void receipts_data();
    void receipts();
    void hostedNetworkFlags_data();
    void hostedNetworkFlags();
    void shortReplies_data();
    void shortReplies();
    void reloginRequestCarriesNoSessionKey();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    void makeDatabase(const QString &password);
    void runRelogin(KorvoLoginContext &login);

    QTemporaryDir m_dir;
    QString m_key;
    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<TransportTestSession> m_session;
    std::unique_ptr<KorvoTaskService> m_service;
};

void tst_KorvoLoginContext::initTestCase()
{
    QVERIFY(m_dir.isValid());
    KorvoDBAdapter::setDataDirectory(m_dir.path());
    KorvoDBAdapter::setKeyCrypto(std::make_unique<FakeKeyCrypto>());
    KorvoSession::setDeviceIdentifier(QStringLiteral("device-1"));
    m_key = newDatabaseKeyText();

    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY2(m_net->start(), "the local test network did not start");
    KorvoServerEndpoints::setServerBaseUrls(m_net->baseUrl(), QString());
    // A device the server knows in an open session, which relogins go on with.
    m_session = std::make_unique<TransportTestSession>();
    m_session->session->setStatus(1);
    const QJsonObject device = control("add_device", {{"uname", "login-user"},
                                                      {"session_key", QString::fromLatin1(m_session->sessionKey.toBase64())},
                                                      {"refresh_key", QString::fromLatin1(m_session->refreshKey.toBase64())}});
    QVERIFY(!device.value("appid").toString().isEmpty());
    // The server files the device under the id it was given ("login-user").
    KorvoSessionState::setActiveIdentity(QStringLiteral("login-user"), device.value("appid").toString(),
                                         QStringLiteral("login-user"));
}

void tst_KorvoLoginContext::cleanupTestCase()
{
    m_session.reset();
    m_net.reset();
}

void tst_KorvoLoginContext::cleanup()
{
    KorvoDBAdapter::closeDB();
    QFile::remove(KorvoDBAdapter::dbFilePath());
    QFile::remove(KorvoDBAdapter::dbKeyFilePath());
    if (m_service) {
        emit m_service->signalLogout();
        QTRY_VERIFY(!m_service->isLoggedIn());
        m_service.reset();
    }
    control("unscript");
    control("configure", {{"settings", QJsonObject{{"login_receipt", QJsonObject()}}}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QJsonObject tst_KorvoLoginContext::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

// A database keyed with m_key and a key file that opens to it with the password.
void tst_KorvoLoginContext::makeDatabase(const QString &password)
{
    bool locked = false;
    QVERIFY(KorvoDBAdapter::initializeDB(m_key, &locked, nullptr, nullptr));
    KorvoDBAdapter::closeDB();
    QVERIFY(!KorvoDBAdapter::writeDBKeyFile("sealed:" + password.toUtf8() + ':' + QByteArray::fromHex(m_key.toLatin1()),
                                            password)
                 .isEmpty());
}

void tst_KorvoLoginContext::bootWindow_data()
{
    QTest::addColumn<qint64>("difference");
    QTest::addColumn<bool>("production");
    QTest::addColumn<bool>("match");
    QTest::newRow("production 2 s") << qint64(2) << true << true;
    QTest::newRow("production -2 s") << qint64(-2) << true << true;
    QTest::newRow("production 3 s") << qint64(3) << true << false;
    QTest::newRow("elsewhere 3 s") << qint64(3) << false << true;
    QTest::newRow("elsewhere 10 s") << qint64(10) << false << true;
    QTest::newRow("elsewhere 11 s") << qint64(11) << false << false;
}

void tst_KorvoLoginContext::bootWindow()
{
    QFETCH(qint64, difference);
    QFETCH(bool, production);
    QFETCH(bool, match);
    QCOMPARE(KorvoLoginContext::bootTimesMatch(1700000000 + difference, 1700000000, production), match);
}

void tst_KorvoLoginContext::preparationFailures()
{
    LogCapture log;
    KorvoLoginContext noDatabase(nullptr, "user", "secret", QString(), 3);
    QCOMPARE(noDatabase.prepareLoginRequest(), int(KorvoLoginContext::PhaseFailed));
    QCOMPARE(noDatabase.result, -1);
    QCOMPARE(noDatabase.errorText, QStringLiteral("There is no database, cannot log in"));

    makeDatabase(QStringLiteral("secret"));
    KorvoSession::setDeviceIdentifier(QString());
    KorvoLoginContext noDevice(nullptr, "user", "secret", QString(), 3);
    QCOMPARE(noDevice.prepareLoginRequest(), int(KorvoLoginContext::PhaseFailed));
    QCOMPARE(noDevice.errorText, QStringLiteral("Internal library error, could not retrieve device indentifier."));
    KorvoSession::setDeviceIdentifier(QStringLiteral("device-1"));

    KorvoLoginContext relogin(nullptr);
    QCOMPARE(relogin.prepareLoginRequest(), int(KorvoLoginContext::PhaseFailed));
    QCOMPARE(relogin.errorText, QStringLiteral("Invalid session for relogin."));
    QVERIFY(!log.contains(QStringLiteral("secret")));
}

void tst_KorvoLoginContext::passwordKeyOpensTheDatabase()
{
    makeDatabase(QStringLiteral("secret"));
    KorvoLoginContext login(nullptr, "user", "secret", QString(), 3);
    QCOMPARE(login.prepareLoginRequest(), int(KorvoLoginContext::PhaseReady));
    QVERIFY(KorvoDBAdapter::isConnectionOpen());
    QVERIFY(login.keyOpenedDatabase());
    // Asked again, the phase stays.
    QCOMPARE(login.prepareLoginRequest(), int(KorvoLoginContext::PhaseReady));
}

void tst_KorvoLoginContext::wrongPasswordEntersChangePasswordAndFailsClosed()
{
    makeDatabase(QStringLiteral("secret"));
    const QByteArray keyFile = KorvoDBAdapter::readDBKeyFileRaw();
    // A user login starts with no session of its own; the relogin fixture's
    // stays out of reach of the close a failure makes.
    KorvoSession *fixture = KorvoSessionState::activeSession();
    KorvoSessionState::setActiveSession(nullptr);
    auto restore = qScopeGuard([fixture] { KorvoSessionState::setActiveSession(fixture); });
    LogCapture log;
    KorvoLoginContext login(nullptr, "user", "wrong", QString(), 3);
    QSignalSpy done(&login, &KorvoLoginContext::signalRequestCompleted);
    QCOMPARE(login.prepareLoginRequest(), int(KorvoLoginContext::PhaseRegister));
    QVERIFY(!login.keyOpenedDatabase());
    QCOMPARE(login.oldPassword(), QStringLiteral("wrong"));
    QVERIFY(log.contains(QStringLiteral("Entering change password registration, from loginInit(), resetPassword = 0")));

    login.startChangePasswordRegistration();
    QCOMPARE(done.count(), 1);
    QCOMPARE(login.result, -1);
    QCOMPARE(login.errorText, QStringLiteral("Invalid password"));
    QVERIFY(!KorvoDBAdapter::isConnectionOpen());
    // One mistyped password leaves the key file that opens the data.
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), keyFile);
    QVERIFY(!KorvoDBAdapter::readDBKeyFile(QStringLiteral("secret"), QStringLiteral("device-1"), false).isEmpty());

    // Starting it in another phase completes nothing twice, and the failure
    // left no logging-out mark that would refuse the next relogin.
    login.startChangePasswordRegistration();
    QCOMPARE(done.count(), 1);
    QVERIFY(!KorvoSessionState::sessionClosingInProgress());
}

void tst_KorvoLoginContext::runRelogin(KorvoLoginContext &login)
{
    if (!m_service) {
        m_service = std::make_unique<KorvoTaskService>(3);
        emit m_service->signalLogin();
        QTRY_VERIFY(m_service->isLoggedIn());
    }
    QSignalSpy done(&login, &KorvoLoginContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&login, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 15000);
    QTest::qWait(50);
    QCOMPARE(done.count(), 1);
}

void tst_KorvoLoginContext::receipts_data()
{
    QTest::addColumn<QJsonObject>("receipt");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("check");

    QTest::newRow("plain") << QJsonObject() << 0 << QString() << "plain";
    QTest::newRow("pwflag 2 wins over suspend_flag 2")
        << QJsonObject{{"pwflag", 2}, {"suspend_flag", 2}} << 0 << QString() << "pwflag2";
    QTest::newRow("suspend_flag 2") << QJsonObject{{"suspend_flag", 2}} << -1 << "Unable to unlock device" << "";
    QTest::newRow("pwflag 1 without suspend") << QJsonObject{{"pwflag", 1}} << -1 << "Invalid password" << "";
    QTest::newRow("update 2") << QJsonObject{{"update", 2}} << 0 << QString() << "update";
    QTest::newRow("expired session")
        << QJsonObject{{"sessionExpiresAt", 1}} << 0 << QString() << "expired";
    QTest::newRow("pending actions")
        << QJsonObject{{"pending_actions",
                        QJsonObject{{"device_sync", QJsonObject{{"accept_message_backup", 1}, {"new_device_pubkey", "pub"}}},
                                    {"ato", QJsonObject{{"code", "428913"}, {"hideRequest", true}}}}}}
        << 0 << QString() << "pending";
}

void tst_KorvoLoginContext::receipts()
{
    QFETCH(QJsonObject, receipt);
    QFETCH(int, apiStatus);
    QFETCH(QString, error);
    QFETCH(QString, check);
    control("configure", {{"settings", QJsonObject{{"login_receipt", receipt}}}});
    LogCapture log;
    KorvoLoginContext login(m_session->session.get());
    runRelogin(login);
    QCOMPARE(login.apiStatus, apiStatus);
    QCOMPARE(login.errorText, error);
    if (check == "plain") {
        QVERIFY(!login.switchboardToken.isEmpty());
        QCOMPARE(login.networkName, QStringLiteral("testnet"));
        QCOMPARE(login.userRefreshInterval, 1800);
        QVERIFY(login.secondsToSessionExpiry > 86000);
        QVERIFY(!login.updateAvailable);
        // The token reaches the session, never the log.
        QCOMPARE(m_session->session->switchboardToken, login.switchboardToken);
        QVERIFY(!log.contains(login.switchboardToken));
    } else if (check == "pwflag2") {
        QVERIFY(login.passwordFlag2);
    } else if (check == "update") {
        QVERIFY(login.updateAvailable && login.updateRequired);
    } else if (check == "expired") {
        QCOMPARE(login.secondsToSessionExpiry, 0);
    } else if (check == "pending") {
        QVERIFY(login.pendingDeviceSync && login.acceptMessageBackup);
        QCOMPARE(login.newDevicePublicKey, QByteArray("pub"));
        QVERIFY(login.pendingAccountTakeover && login.accountTakeoverHidden);
        QCOMPARE(login.accountTakeoverCode, QStringLiteral("428913"));
        QVERIFY(!log.contains(QStringLiteral("428913")));
    }
    // A relogin's failures leave the session's keys for the next try.
    QCOMPARE(KorvoSessionState::activeSessionKey(), m_session->sessionKey);
}

void tst_KorvoLoginContext::hostedNetworkFlags_data()
{
    QTest::addColumn<QJsonObject>("receipt");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<bool>("invites");

    QTest::newRow("all true") << QJsonObject{{"is_admin", true}, {"isUvoNetwork", true},
                                             {"allow_network_invites", true}}
                              << true << true << true;
    QTest::newRow("all false") << QJsonObject{{"is_admin", false}, {"isUvoNetwork", false},
                                              {"allow_network_invites", false}}
                               << false << false << false;
    QTest::newRow("numbers") << QJsonObject{{"is_admin", 1}, {"isUvoNetwork", 0}, {"allow_network_invites", 1}}
                             << true << false << true;
    // A null drops the key from the test network's receipt.
    QTest::newRow("missing") << QJsonObject{{"is_admin", QJsonValue::Null}, {"isUvoNetwork", QJsonValue::Null},
                                            {"allow_network_invites", QJsonValue::Null}}
                             << false << false << false;
    QTest::newRow("text is no flag") << QJsonObject{{"is_admin", "true"}, {"isUvoNetwork", "1"},
                                                    {"allow_network_invites", "yes"}}
                                     << false << false << false;
}

// The receipt's hosted-network flags, which the private part hands to the
// screens: a flag the receipt leaves out or gives as text reads as false.
void tst_KorvoLoginContext::hostedNetworkFlags()
{
    QFETCH(QJsonObject, receipt);
    QFETCH(bool, admin);
    QFETCH(bool, hosted);
    QFETCH(bool, invites);
    control("configure", {{"settings", QJsonObject{{"login_receipt", receipt}}}});
    KorvoLoginContext login(m_session->session.get());
    runRelogin(login);
    QCOMPARE(login.apiStatus, 0);
    QCOMPARE(login.administrator, admin);
    QCOMPARE(login.cloudNetwork, hosted);
    QCOMPARE(login.networkInvitesAllowed, invites);
}

void tst_KorvoLoginContext::shortReplies_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("result");
    QTest::newRow("13") << "13" << 13 << 1;
    QTest::newRow("1062") << "1062" << 1062 << 1;
    QTest::newRow("-1") << "-1" << -1 << -1;
    // "0" carries no receipt: it must still end the login, as a failure.
    QTest::newRow("0") << "0" << -2 << -1;
    QTest::newRow("not a number") << "ab" << -2 << -1;
}

void tst_KorvoLoginContext::shortReplies()
{
    QFETCH(QString, body);
    QFETCH(int, apiStatus);
    QFETCH(int, result);
    control("script", {{"path", "/doLogin.php"},
                       {"reply", QJsonObject{{"body_b64", QString::fromLatin1(body.toLatin1().toBase64())}}}});
    KorvoLoginContext login(m_session->session.get());
    runRelogin(login);
    QCOMPARE(login.apiStatus, apiStatus);
    QCOMPARE(login.result, result);
    QVERIFY(!login.errorText.isEmpty());
}

void tst_KorvoLoginContext::reloginRequestCarriesNoSessionKey()
{
    KorvoLoginContext login(m_session->session.get());
    login.oidcIdToken = QStringLiteral("id-token");
    runRelogin(login);
    QCOMPARE(login.apiStatus, 0);
    const QJsonObject sent = control("last_request", {{"path", "/doLogin.php"}}).value("request").toObject();
    QVERIFY(!sent.contains("session_key"));
    QVERIFY(!sent.contains("resetpwflag"));
    QVERIFY(!sent.contains("otp"));
    QCOMPARE(sent.value("apns").toString(), QStringLiteral("0"));
    QCOMPARE(sent.value("gcm").toString(), QStringLiteral("0"));
    QCOMPARE(sent.value("oidc_id_token").toString(), QStringLiteral("id-token"));
    QVERIFY(!sent.contains("oidc_access_token"));
}

QTEST_GUILESS_MAIN(tst_KorvoLoginContext)
#include "tst_KorvoLoginContext.moc"
