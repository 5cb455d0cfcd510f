#include "environment/CertificatePins.h"
#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include "support/TestPki.h"
#include "support/SettingsTestEnv.h"
#include "FakeEnvironmentAccount.h"
#include "FakeEnvironmentServices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

namespace {

QString bareBody(QString pem)
{
    pem.remove("-----BEGIN CERTIFICATE-----").remove("-----END CERTIFICATE-----");
    return pem.simplified().remove(' ');
}

} // namespace

class tst_EnvironmentBootstrap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void emptyDocument();
    void bootstrapValues();
    void baseUrlEndings_data();
    void baseUrlEndings();
    void pinTexts_data();
    void pinTexts();
    void emptyPinListSwitchesPinningOff();
    void nonEnterpriseIgnoresPins();
    void saveAndRestart();
    void loginPatchAsksTheRuntime();
    void chainChecks_data();
    void chainChecks();
    void loopbackPinning_data();
    void loopbackPinning();
    void pinListsWithoutAValidPin_data();
    void pinListsWithoutAValidPin();
    void serviceHostMustBeAHost_data();
    void serviceHostMustBeAHost();
    void badPolicyValuesKeepASafeState_data();
    void badPolicyValuesKeepASafeState();
    void networkTokenIsNotStoredInTheClear();
    void systemCasAreReadOnFirstUse();

private:
    std::unique_ptr<EnvironmentMgr> makeEnv();

    TestPki m_pki;
    std::unique_ptr<SettingsTestEnv> m_env;
    FakeEnvironmentTransport m_transport;
    QStringList m_serverKeys;
    int m_resets = 0;
    int m_messageResets = 0;
};

void tst_EnvironmentBootstrap::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY(m_pki.make());
    QVERIFY(m_pki.reissue("pinned", "pinned-again"));
    QVERIFY(m_pki.expired("pinned", "pinned-expired"));
}

void tst_EnvironmentBootstrap::init()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    createSettingsStore();
    m_transport = FakeEnvironmentTransport();
    m_serverKeys.clear();
    m_resets = 0;
    m_messageResets = 0;
}

void tst_EnvironmentBootstrap::cleanup()
{
    releaseSettingsStore();
    m_env.reset();
}

std::unique_ptr<EnvironmentMgr> tst_EnvironmentBootstrap::makeEnv()
{
    auto env = std::make_unique<EnvironmentMgr>();
    env->setTransport(&m_transport);
    connect(env.get(), &EnvironmentMgr::signalSetConfiguredBaseUrl, this,
            [this](const QString &u) { m_transport.configured = u; });
    connect(env.get(), &EnvironmentMgr::signalSetDefaultBaseUrl, this,
            [this](const QString &u) { m_transport.defaultUrl = u; });
    connect(env.get(), &EnvironmentMgr::signalSetServerKeys, this,
            [this](const QStringList &k) { m_serverKeys = k; });
    connect(env.get(), &EnvironmentMgr::signalNetworkResetRequested, this, [this] { ++m_resets; });
    connect(env.get(), &EnvironmentMgr::signalMessageNetworkResetRequested, this, [this] {
        QCOMPARE(m_messageResets + 1, m_resets); // after the task service's reset
        ++m_messageResets;
    });
    return env;
}

void tst_EnvironmentBootstrap::emptyDocument()
{
    auto env = makeEnv();
    QVERIFY(!env->loadBootStrapJson(QJsonDocument()));
    QVERIFY(!env->isOnPrem());
    QCOMPARE(env->lastConfigError(), QString("Bootstrap Error - Incorrect credentials"));
}

void tst_EnvironmentBootstrap::bootstrapValues()
{
    auto env = makeEnv();
    env->setNetworkToken("kept");
    env->setCanVideoCall(true);
    QSignalSpy invite(env.get(), &EnvironmentMgr::signalInviteUsernameChanged);
    const QString bareKey = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE";
    const QJsonObject doc{
        {"usernameMode", 2}, {"username", ""}, {"requireEmailVerification", true},
        {"serviceHost", "chat.example.org"},
        {"serviceRegKeys", QJsonArray{bareKey, bareKey, ""}},
        {"regToken", ""},
        {"compliance", QJsonObject{{"botName", "Retention_Bot"}, {"pubKey", "AB12"}, {"botUname", "RBot"}}},
        {"forceOpenAccess", true}, {"censorshipProxyConfigTimestamp", 1700000001},
        {"passwordRequirements", QJsonObject{{"regex", "^.{12,}$"}, {"minLength", 12}}},
        {"checkForUpdates", true}};
    QVERIFY(env->loadBootStrapJson(QJsonDocument(doc)));
    QVERIFY(env->isOnPrem());
    QVERIFY(!env->emailAsUserIdMode()); // 2 is ignored; the load set false
    QVERIFY(!env->canVideoCall());
    QCOMPARE(invite.count(), 1); // emitted although unchanged
    QVERIFY(env->requireEmailVerify());
    QCOMPARE(m_transport.configured, QString("https://chat.example.org/117/src"));
    QCOMPARE(env->serviceHost(), QString("chat.example.org"));
    QCOMPARE(env->registrationKeys(),
             QStringList{"-----BEGIN PUBLIC KEY-----\n" + bareKey + "\n-----END PUBLIC KEY-----"});
    QCOMPARE(m_serverKeys, env->registrationKeys());
    QCOMPARE(env->networkToken(), QString("kept"));
    QVERIFY(env->companyId().isEmpty());
    QCOMPARE(env->complianceBotName(), QString("Retention_Bot")); // case kept here
    QCOMPARE(env->complianceBotUname(), QString("rbot"));
    QCOMPARE(env->complianceBotKey(), QString("ab12"));
    QVERIFY(env->enableKOA() && env->forceKOA());
    QCOMPARE(env->configTimeKOA(), qint64(1700000001));
    QCOMPARE(env->passwordMinLen(), 12);
    QVERIFY(env->checkForUpdates());
    QCOMPARE(env->forceDeviceLockout().toInt(), 5);
}

void tst_EnvironmentBootstrap::baseUrlEndings_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("rewritten");
    QTest::addColumn<QString>("live");
    QTest::newRow("old api ending") << "https://h.example/112/src" << "https://h.example"
                                    << "https://h.example/117/src";
    QTest::newRow("four digits kept") << "https://h.example/1170/src" << "https://h.example/1170/src"
                                      << "https://h.example/1170/src/117/src";
    QTest::newRow("bare host") << "https://h.example" << "https://h.example" << "https://h.example/117/src";
}

void tst_EnvironmentBootstrap::baseUrlEndings()
{
    QFETCH(QString, stored);
    QFETCH(QString, rewritten);
    QFETCH(QString, live);
    KorvoNetworkSettings store("bootstrap");
    store.setValue("baseURL", stored);
    auto env = makeEnv();
    QVERIFY(env->loadNetworkConfigFromSettings(&store));
    QCOMPARE(store.value("baseURL").toString(), rewritten);
    QCOMPARE(m_transport.configured, live);
    store.setValue("DefaultBaseURL", stored);
    QVERIFY(env->refreshNetworkConfigFromSettings(&store));
    QCOMPARE(m_transport.defaultUrl, live);
}

void tst_EnvironmentBootstrap::pinTexts_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("PEM") << "pem";
    QTest::newRow("bare base64 body") << "bare";
    QTest::newRow("PEM with backslash-n") << "escaped";
}

void tst_EnvironmentBootstrap::pinTexts()
{
    QFETCH(QString, form);
    const QString pem = m_pki.pem("pinned");
    QString text = pem;
    if (form == "bare")
        text = bareBody(pem);
    else if (form == "escaped")
        text = QString(pem).replace("\n", "\\n");
    auto env = makeEnv();
    QVERIFY(env->loadBootStrapJson(QJsonDocument(QJsonObject{{"serviceSSLKeys", QJsonArray{text, "garbage"}}})));
    const QList<QSslCertificate> pins = env->pinnedCertificates();
    QCOMPARE(pins.size(), 2);
    QCOMPARE(pins.first(), m_pki.cert("pinned"));
    QVERIFY(pins.last().isNull()); // kept, never matches
    QVERIFY(env->isPinningActive());
    QCOMPARE(m_resets, 1);
    QCOMPARE(m_messageResets, 1);
    QCOMPARE(env->pinnedCertificateTexts(), (QStringList{text, "garbage"}));
}

void tst_EnvironmentBootstrap::emptyPinListSwitchesPinningOff()
{
    auto env = makeEnv();
    env->loadBootStrapJson(QJsonDocument(QJsonObject{{"serviceSSLKeys", QJsonArray{m_pki.pem("pinned")}}}));
    LogCapture log;
    env->loadBootStrapJson(QJsonDocument(QJsonObject{{"serviceSSLKeys", QJsonArray{}}}));
    QVERIFY(log.contains("LOAD NETWORK CONFIG (bootstrap): SSL certificate pinning is DISABLED"));
    QVERIFY(!KorvoSettings::certPinningEnabled(KorvoSettings::instance()));
    QCOMPARE(env->pinnedCertificates().size(), 1);
    QVERIFY(!env->isPinningActive());
    QVERIFY(env->isPeerChainPinned({m_pki.cert("foreign")}, false));
}

void tst_EnvironmentBootstrap::nonEnterpriseIgnoresPins()
{
    KorvoStartValues::setClientType(KorvoStartValues::Standard);
    KorvoNetworkSettings store("bootstrap");
    store.setValue("certs", QStringList{m_pki.pem("pinned")});
    auto env = makeEnv();
    QVERIFY(env->loadNetworkConfigFromSettings(&store));
    QVERIFY(env->pinnedCertificates().isEmpty());
    QVERIFY(env->isPeerChainPinned({m_pki.cert("foreign")}, false));
}

void tst_EnvironmentBootstrap::saveAndRestart()
{
    KorvoNetworkSettings live("bootstrap");
    KorvoNetworkSettings fallback("bootstrap.default");
    {
        auto env = makeEnv();
        env->loadBootStrapJson(QJsonDocument(QJsonObject{
            {"serviceHost", "h.example"}, {"usernameMode", 1}, {"regToken", "tok"},
            {"serviceSSLKeys", QJsonArray{m_pki.pem("pinned"), m_pki.pem("pinned")}}}));
        QCOMPARE(env->pinnedCertificateTexts().size(), 1); // duplicates dropped
        env->saveNetworkConfig(&live);
    }
    QCOMPARE(live.value("baseURL").toString(), QString("https://h.example/117/src"));
    QCOMPARE(KorvoSettingsSecrets::reveal(live.value("networkToken").toString()), QString("tok"));
    QVERIFY(live.value("emailAsUserId").toBool());

    m_transport.configured.clear();
    auto env = makeEnv();
    LogCapture log;
    QVERIFY(env->loadNetworkConfigFromSettings(&live));
    QCOMPARE(m_transport.configured, QString("https://h.example/117/src"));
    QCOMPARE(live.value("baseURL").toString(), QString("https://h.example"));
    QCOMPARE(env->networkToken(), QString("tok"));
    QVERIFY(env->emailAsUserIdMode());
    QCOMPARE(env->pinnedCertificates(), QList<QSslCertificate>{m_pki.cert("pinned")});
    QVERIFY(log.contains("LOAD NETWORK CONFIG (init): succesfully retrieved usernameMode flag"));
    QVERIFY(!env->patchEmailAsUserIdAtLogin("someone@example.org", &live, &fallback));

    live.remove("emailAsUserId");
    auto older = makeEnv();
    QVERIFY(older->loadNetworkConfigFromSettings(&live));
    QVERIFY(older->usernameModePending());
    QVERIFY(older->patchEmailAsUserIdAtLogin("Someone@Example.org", &live, &fallback));
    QVERIFY(older->emailAsUserIdMode());
    QVERIFY(fallback.value("emailAsUserId").toBool());
    QVERIFY(log.contains("UserId = <redacted>"));
    QVERIFY(!older->patchEmailAsUserIdAtLogin("plainuser", &live, &fallback)); // once only

    KorvoNetworkSettings empty("bootstrap.empty");
    QVERIFY(!makeEnv()->loadNetworkConfigFromSettings(&empty));
}

void tst_EnvironmentBootstrap::loginPatchAsksTheRuntime()
{
    KorvoNetworkSettings live("bootstrap");
    live.setValue("baseURL", "https://h.example");
    FakeEnvironmentRuntime runtime;
    runtime.redaction = false;
    auto env = makeEnv();
    env->setRuntime(&runtime);
    QVERIFY(env->loadNetworkConfigFromSettings(&live));
    LogCapture log;
    QVERIFY(env->patchEmailAsUserIdAtLogin("Someone@Corp", &live, nullptr)); // no dot: the fallback says no
    QCOMPARE(runtime.emailChecks, QStringList{"someone@corp"});
    QVERIFY(env->emailAsUserIdMode());
    QVERIFY(live.value("emailAsUserId").toBool());
    QVERIFY(log.contains("UserId = Someone@Corp"));
}

void tst_EnvironmentBootstrap::chainChecks_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("pinned");
    QTest::newRow("pinned self-signed leaf") << QStringList{"pinned"} << "pinned" << "localhost" << true;
    QTest::newRow("foreign self-signed leaf") << QStringList{"foreign"} << "pinned" << "localhost" << false;
    QTest::newRow("pinned cert appended behind a foreign leaf")
        << QStringList{"foreign", "pinned"} << "pinned" << "localhost" << false;
    QTest::newRow("pinned intermediate") << QStringList{"leaf", "ca"} << "ca" << "localhost" << true;
    QTest::newRow("pinned intermediate not sent") << QStringList{"leaf"} << "ca" << "127.0.0.1" << true;
    QTest::newRow("host mismatch") << QStringList{"pinned"} << "pinned" << "other.example" << false;
    QTest::newRow("no pinned key in the chain") << QStringList{"leaf", "ca"} << "foreign" << "" << false;
}

void tst_EnvironmentBootstrap::chainChecks()
{
    QFETCH(QStringList, chain);
    QFETCH(QString, pin);
    QFETCH(QString, host);
    QFETCH(bool, pinned);
    QList<QSslCertificate> peer;
    for (const QString &name : chain)
        peer << m_pki.cert(name);
    auto env = makeEnv();
    env->setPinnedCertificateList({m_pki.cert(pin)});
    QCOMPARE(env->isPeerChainPinned(peer, false, host), pinned);
    QVERIFY(env->isPeerChainPinned(peer, true, host)); // exempt requests pass
}

void tst_EnvironmentBootstrap::loopbackPinning_data()
{
    QTest::addColumn<QStringList>("serverChain");
    QTest::addColumn<QString>("serverKey");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("pinned");
    QTest::newRow("pinned certificate") << QStringList{"pinned"} << "pinned" << "pinned" << "localhost" << true;
    QTest::newRow("pinning switched off: the TLS layer decides")
        << QStringList{"pinned-expired"} << "pinned" << "pinned-expired" << "localhost" << false;
    QTest::newRow("other self-signed certificate")
        << QStringList{"foreign"} << "foreign" << "pinned" << "localhost" << false;
    QTest::newRow("pinned certificate appended to a foreign leaf")
        << QStringList{"foreign", "pinned"} << "foreign" << "pinned" << "localhost" << false;
    QTest::newRow("leaf under the pinned CA key") << QStringList{"leaf", "ca"} << "leaf" << "ca" << "localhost" << true;
    QTest::newRow("expired pinned self-signed leaf")
        << QStringList{"pinned-expired"} << "pinned" << "pinned-expired" << "localhost" << true;
    QTest::newRow("re-issued certificate with the pinned key")
        << QStringList{"pinned-again"} << "pinned" << "pinned" << "localhost" << true;
    QTest::newRow("wrong host name") << QStringList{"pinned"} << "pinned" << "pinned" << "other.example" << false;
    QTest::newRow("expired pin, wrong host name")
        << QStringList{"pinned-expired"} << "pinned" << "pinned-expired" << "other.example" << false;
}

// A real TLS handshake against a loopback server: the client takes the pinned
// configuration and lets the pin check decide the handshake's certificate
// errors; the chain the peer presented is then checked once more.
void tst_EnvironmentBootstrap::loopbackPinning()
{
    QFETCH(QStringList, serverChain);
    QFETCH(QString, serverKey);
    QFETCH(QString, pin);
    QFETCH(QString, host);
    QFETCH(bool, pinned);

    auto env = makeEnv();
    QVERIFY(env->loadBootStrapJson(QJsonDocument(QJsonObject{
        {"serviceSSLKeys", QJsonArray{bareBody(m_pki.pem(pin))}}})));
    QCOMPARE(env->pinnedCertificates(), QList<QSslCertificate>{m_pki.cert(pin)});
    if (QByteArray(QTest::currentDataTag()).startsWith("pinning switched off"))
        KorvoSettings::setCertPinningEnabled(KorvoSettings::instance(), false);

    QList<QSslCertificate> chain;
    for (const QString &name : serverChain)
        chain << m_pki.cert(name);
    QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
    serverTls.setLocalCertificateChain(chain);
    serverTls.setPrivateKey(m_pki.privateKey(serverKey));
    serverTls.setPeerVerifyMode(QSslSocket::VerifyNone);
    QSslServer server;
    server.setSslConfiguration(serverTls);
    QVERIFY(server.listen(QHostAddress::LocalHost));

    QSslSocket client;
    QNetworkRequest request;
    env->applyPinnedCaCertificates(request, false);
    if (env->isPinningActive())
        QCOMPARE(request.sslConfiguration().caCertificates(), env->pinnedCertificates());
    client.setSslConfiguration(request.sslConfiguration());
    env->guardPinnedHandshake(&client, false);
    QSignalSpy encrypted(&client, &QSslSocket::encrypted);
    QSignalSpy failed(&client, &QSslSocket::errorOccurred);
    client.connectToHostEncrypted("127.0.0.1", server.serverPort(), host);
    QTRY_VERIFY_WITH_TIMEOUT(encrypted.count() + failed.count() > 0, 10000);
    QCOMPARE(encrypted.count(), pinned ? 1 : 0);
    if (!pinned) {
        QCOMPARE(failed.first().first().value<QAbstractSocket::SocketError>(),
                 QAbstractSocket::SslHandshakeFailedError);
        return;
    }
    LogCapture log;
    QVERIFY(env->isPeerChainPinned(client.peerCertificateChain(), false, host));
    QVERIFY(!log.contains("IS-PINNED CHECK: Peer Certs Chain Size = "));
}

void tst_EnvironmentBootstrap::pinListsWithoutAValidPin_data()
{
    QTest::addColumn<QJsonArray>("certs");
    QTest::addColumn<bool>("pinnedBefore");
    QTest::newRow("one empty text") << QJsonArray{""} << true;
    QTest::newRow("a number and null") << QJsonArray{5, QJsonValue()} << true;
    QTest::newRow("garbage") << QJsonArray{"not a certificate"} << true;
    QTest::newRow("nothing pinned yet, empty text") << QJsonArray{""} << false;
}

// A list that yields no pin never leaves pinning on with nothing to check
// against (which would accept every chain): the previous pins stay.
void tst_EnvironmentBootstrap::pinListsWithoutAValidPin()
{
    QFETCH(QJsonArray, certs);
    QFETCH(bool, pinnedBefore);
    auto env = makeEnv();
    if (pinnedBefore)
        QVERIFY(env->loadBootStrapJson(QJsonDocument(QJsonObject{{"serviceSSLKeys", QJsonArray{m_pki.pem("pinned")}}})));
    const QList<QSslCertificate> before = env->pinnedCertificates();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no valid certificate"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(pinnedBefore ? "pinning is ENABLED" : "pinning is DISABLED"));
    QVERIFY(env->loadBootStrapJson(QJsonDocument(QJsonObject{{"serviceSSLKeys", certs}})));
    QCOMPARE(env->pinnedCertificates(), before);
    QCOMPARE(env->isPinningActive(), pinnedBefore);
    if (pinnedBefore)
        QVERIFY(!env->isPeerChainPinned({m_pki.cert("foreign")}, false));
}

void tst_EnvironmentBootstrap::serviceHostMustBeAHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("configured");
    QTest::newRow("host") << "chat.example.org" << "https://chat.example.org/117/src";
    QTest::newRow("host and port") << "chat.example.org:8443" << "https://chat.example.org:8443/117/src";
    QTest::newRow("address") << "10.0.0.7" << "https://10.0.0.7/117/src";
    QTest::newRow("path and query") << "good.example/evil?" << "";
    QTest::newRow("user part") << "user:pw@evil.example" << "";
    QTest::newRow("fragment") << "good.example#x" << "";
    QTest::newRow("space") << "good example" << "";
    QTest::newRow("port out of range") << "good.example:70000" << "";
}

void tst_EnvironmentBootstrap::serviceHostMustBeAHost()
{
    QFETCH(QString, host);
    QFETCH(QString, configured);
    auto env = makeEnv();
    if (configured.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("serviceHost is not a host name"));
    QVERIFY(env->loadBootStrapJson(QJsonDocument(QJsonObject{{"serviceHost", host}})));
    QCOMPARE(m_transport.configured, configured);
    QCOMPARE(env->serviceHost(), configured.isEmpty() ? QString() : host);
}

void tst_EnvironmentBootstrap::badPolicyValuesKeepASafeState_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("warning");
    QTest::newRow("unknown invite mode") << "inviteUser" << QJsonValue(5) << "Unknown";
    QTest::newRow("invite mode as text") << "inviteUser" << QJsonValue("2") << "Unknown";
    QTest::newRow("unknown verification mode") << "verificationMode" << QJsonValue(77) << "Unknown";
    QTest::newRow("negative verification mode") << "verificationMode" << QJsonValue(-1) << "Unknown";
    QTest::newRow("TTL as text") << "maxTTL" << QJsonValue("abc") << "Ignoring invalid";
    QTest::newRow("TTL too large") << "maxTTL" << QJsonValue(9e18) << "Ignoring invalid";
    QTest::newRow("TTL negative") << "maxTTL" << QJsonValue(-5) << "Ignoring invalid";
    QTest::newRow("BOR fraction") << "maxBOR" << QJsonValue(1.5) << "Ignoring invalid";
    QTest::newRow("upload size as text") << "maxUploadSize" << QJsonValue("abc") << "Ignoring invalid";
    QTest::newRow("upload size negative") << "maxUploadSize" << QJsonValue(-5) << "Ignoring invalid";
    QTest::newRow("download size too large") << "maxAutoDownloadSize" << QJsonValue(9e18) << "Ignoring invalid";
    QTest::newRow("lockout as text") << "forceDeviceLockout" << QJsonValue("abc") << "Ignoring invalid";
}

// Each bad value is logged and leaves a limit where it was (0 would mean
// "no cap"), or maps an unknown mode to its default.
void tst_EnvironmentBootstrap::badPolicyValuesKeepASafeState()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, warning);
    auto env = makeEnv();
    QVERIFY(env->applyUserSettings(QJsonObject{{"permmod", 1}, {"maxTTL", 3600}, {"maxBOR", 600},
                                               {"maxUploadSize", 5000000}, {"maxAutoDownloadSize", 1000},
                                               {"forceDeviceLockout", 3}, {"inviteUser", 2},
                                               {"verificationMode", 0}},
                                   false));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    QVERIFY(env->applyUserSettings(QJsonObject{{"permmod", 2}, {key, value}}, false));
    QCOMPARE(env->maxMessageTTL(), 3600);
    QCOMPARE(env->maxMessageBOR(), 600);
    QCOMPARE(env->maxUploadSize().toLongLong(), 5242880);
    QCOMPARE(env->maxAutoDownloadSize().toLongLong(), 1000);
    QCOMPARE(env->forceDeviceLockout().toInt(), 3);
    QCOMPARE(env->inviteUser(), key == "inviteUser" ? EnvironmentMgr::InvitesToMeAllowed : EnvironmentMgr::InvitesToProAllowed);
    QCOMPARE(env->verificationMode(), key == "verificationMode" ? EnvironmentMgr::VerificationOptional
                                                                 : EnvironmentMgr::VerificationRequired);
}

// The access token of the network is kept sealed like the other settings
// secrets, and the file that holds it is readable by its owner only.
void tst_EnvironmentBootstrap::networkTokenIsNotStoredInTheClear()
{
    const QString token = "net-TOKEN-0123456789";
    QString path;
    {
        KorvoNetworkSettings live("bootstrap");
        path = live.fileName();
        auto env = makeEnv();
        env->setNetworkToken(token);
        env->saveNetworkConfig(&live);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(token.toUtf8()));
    QVERIFY(SettingsTestEnv::ownerOnly(path));

    KorvoNetworkSettings again("bootstrap");
    auto restarted = makeEnv();
    QVERIFY(restarted->loadNetworkConfigFromSettings(&again));
    QCOMPARE(restarted->networkToken(), token);
}

// Building the manager resets the transport to the system's CAs without
// reading the (slow) system store; the first use of the default TLS
// configuration installs them, and pinned configurations still carry only
// the pins.
void tst_EnvironmentBootstrap::systemCasAreReadOnFirstUse()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({m_pki.cert("pinned")});
    QSslConfiguration::setDefaultConfiguration(tls);

    auto env = makeEnv();
    QVERIFY(CertificatePins::systemCaCertificatesPending());
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(),
             QList<QSslCertificate>{m_pki.cert("pinned")});

    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    QCOMPARE(CertificatePins::defaultSslConfiguration().caCertificates(), system);
    QVERIFY(!CertificatePins::systemCaCertificatesPending());
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(), system);

    QVERIFY(env->loadBootStrapJson(QJsonDocument(QJsonObject{
        {"serviceSSLKeys", QJsonArray{bareBody(m_pki.pem("pinned"))}}})));
    env->resetConfiguration(); // asks for the system CAs again
    QVERIFY(env->loadBootStrapJson(QJsonDocument(QJsonObject{
        {"serviceSSLKeys", QJsonArray{bareBody(m_pki.pem("pinned"))}}})));
    QCOMPARE(env->pinnedSslConfiguration().caCertificates(), QList<QSslCertificate>{m_pki.cert("pinned")});
    QVERIFY(!CertificatePins::systemCaCertificatesPending());
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(), system);
}

QTEST_GUILESS_MAIN(tst_EnvironmentBootstrap)
#include "tst_EnvironmentBootstrap.moc"
