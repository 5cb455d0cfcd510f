#include "FakeEnvironmentAccount.h"
#include "TestNetServer.h"
#include "TransportTestSession.h"

#include "environment/EnvironmentMgr.h"
#include "servers/KorvoGetNetworkConfigContext.h"
#include "servers/KorvoGetQuickResponsesContext.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoSettings.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoStatusTexts.h"
#include "transport/KorvoTaskService.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

// The network-configuration and quick-responses requests against a private
// test network, with the replies scripted.
class tst_KorvoNetworkConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void configurationReplies_data();
    void configurationReplies();
    void accountConsentConfigurationWins();
    void configuredServerAnswerIsRead();
    void quickResponses_data();
    void quickResponses();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    void script(const QString &path, const QJsonObject &reply);
    template<typename Context>
    void run(Context &context);

    std::unique_ptr<SettingsTestEnv> m_env;
    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<TransportTestSession> m_session;
    std::unique_ptr<KorvoTaskService> m_service;
    std::unique_ptr<EnvironmentMgr> m_environment;
    FakeEnvironmentAccount m_account;
};

void tst_KorvoNetworkConfig::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    QVERIFY(createSettingsStore());
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY2(m_net->start(), "the local test network did not start");
    KorvoServerEndpoints::setServerBaseUrls(m_net->baseUrl(), QString());
    m_session = std::make_unique<TransportTestSession>();
    QString error;
    const QByteArray out = m_net->runHelper(
        QStringLiteral(KORVO_TRANSPORT_TESTS "/testnet_device.py"),
        {m_net->baseUrl()}, &error);
    QVERIFY2(!out.isEmpty(), qPrintable(error));
    const QJsonObject device = QJsonDocument::fromJson(out).object();
    KorvoSessionState::setActiveIdentity(device.value("uname").toString(), device.value("appid").toString(),
                                         QStringLiteral("hash"));
    KorvoSessionState::setActiveSessionKey(
        QByteArray::fromBase64(device.value("session_key").toString().toLatin1()));
}

void tst_KorvoNetworkConfig::cleanupTestCase()
{
    m_session.reset();
    m_net.reset();
    releaseSettingsStore();
    m_env.reset();
}

void tst_KorvoNetworkConfig::init()
{
    m_environment = std::make_unique<EnvironmentMgr>();
    m_account.consentConfig = {};
    m_environment->setSession(&m_account);
    KorvoRequestContext::setEnvironment(m_environment.get());
    m_service = std::make_unique<KorvoTaskService>(3);
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
    control("unscript");
}

void tst_KorvoNetworkConfig::cleanup()
{
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    m_service.reset();
    KorvoRequestContext::setEnvironment(nullptr);
    m_environment.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    control("unscript");
}

QJsonObject tst_KorvoNetworkConfig::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

void tst_KorvoNetworkConfig::script(const QString &path, const QJsonObject &reply)
{
    const QJsonObject answer = control("script", {{"path", path}, {"reply", reply}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(answer.value("error").toString()));
}

template<typename Context>
void tst_KorvoNetworkConfig::run(Context &context)
{
    QSignalSpy done(&context, &Context::signalRequestCompleted);
    QVERIFY(m_service->submitRequest(&context, false, 0));
    QTRY_COMPARE(done.size(), 1);
    QCoreApplication::processEvents(); // the queued consent hand-over
}

void tst_KorvoNetworkConfig::configurationReplies_data()
{
    QTest::addColumn<QJsonObject>("reply");     // the scripted answer
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QStringList>("certificates");
    QTest::addColumn<QStringList>("voiceVideoHosts");
    QTest::addColumn<bool>("pinning");          // stored afterwards (false before each row)
    QTest::addColumn<QString>("pinningLog");
    QTest::addColumn<QStringList>("bot");       // key, name, uname; empty: not enabled
    QTest::addColumn<int>("proxyTimestamp");
    QTest::addColumn<QString>("proxyConfig");
    QTest::addColumn<QJsonObject>("consent");   // what the environment manager holds

    const QString missing = "(current client settings, missing from server response): SSL certificate pinning is DISABLED";
    const QString enabled = "(server response): SSL certificate pinning is ENABLED";
    const QString disabled = "(server response): SSL certificate pinning is DISABLED";
    const QJsonObject popup{{"title", "Notice"}, {"body", "Monitored."}};

    QTest::newRow("full reply")
        << QJsonObject{{"json", QJsonObject{
               {"certificatePinningEnabled", true},
               {"hosts", QJsonArray{"a.example", "", "b.example"}},
               {"certificates", QJsonArray{"PEM-1", ""}},
               {"complianceBot", QJsonObject{{"isComplianceBotEnabled", true}, {"complianceBotKey", "K"},
                                             {"complianceBotName", "Bot"}, {"complianceBotUname", "bot1"}}},
               {"censorshipProxyConfigTimestamp", 1700000000},
               {"censorshipProxyConfigV1", "cfg-text"},
               {"voiceVideoHosts", QJsonArray{"vv.example", ""}},
               {"consentPopup", popup}}}}
        << true << QStringList{"https://a.example", "https://b.example"} << QStringList{"PEM-1"}
        << QStringList{"vv.example"} << true << enabled << QStringList{"K", "Bot", "bot1"} << 1700000000
        << "cfg-text" << popup;
    QTest::newRow("empty object keeps pinning")
        << QJsonObject{{"json", QJsonObject{}}} << true << QStringList{} << QStringList{} << QStringList{} << false
        << missing << QStringList{} << 0 << "" << QJsonObject{};
    QTest::newRow("pinning off") << QJsonObject{{"json", QJsonObject{{"certificatePinningEnabled", false}}}}
                                 << true << QStringList{} << QStringList{} << QStringList{} << false << disabled
                                 << QStringList{} << 0 << "" << QJsonObject{};
    QTest::newRow("bot key without enabled flag")
        << QJsonObject{{"json", QJsonObject{{"complianceBot", QJsonObject{{"complianceBotKey", "K"}}}}}} << true
        << QStringList{} << QStringList{} << QStringList{} << false << missing << QStringList{} << 0 << ""
        << QJsonObject{};
    QTest::newRow("wrong types skip only their key")
        << QJsonObject{{"json", QJsonObject{{"hosts", "a.example"},
                                            {"certificates", QJsonObject{}},
                                            {"voiceVideoHosts", 5},
                                            {"consentPopup", QJsonArray{popup}},
                                            {"certificatePinningEnabled", "yes"},
                                            {"censorshipProxyConfigTimestamp", "12"},
                                            {"censorshipProxyConfigV1", 7},
                                            {"complianceBot", QJsonArray{}},
                                            {"voiceVideoHosts", QJsonArray{"vv.example"}}}}}
        << true << QStringList{} << QStringList{} << QStringList{"vv.example"} << false << disabled
        << QStringList{} << 0 << "" << QJsonObject{};
    QTest::newRow("status body") << QJsonObject{{"code", 12}} << false << QStringList{} << QStringList{}
                                 << QStringList{} << false << "" << QStringList{} << 0 << "" << QJsonObject{};
}

void tst_KorvoNetworkConfig::configurationReplies()
{
    QFETCH(QJsonObject, reply);
    QFETCH(bool, passed);
    QFETCH(QStringList, hosts);
    QFETCH(QStringList, certificates);
    QFETCH(QStringList, voiceVideoHosts);
    QFETCH(bool, pinning);
    QFETCH(QString, pinningLog);
    QFETCH(QStringList, bot);
    QFETCH(int, proxyTimestamp);
    QFETCH(QString, proxyConfig);
    QFETCH(QJsonObject, consent);

    KorvoSettings::setCertPinningEnabled(KorvoSettings::instance(), false);
    script("/getNetworkConfig.php", reply);
    LogCapture log;
    KorvoGetNetworkConfigContext context(m_session->session.get(), "group-7", 42);
    run(context);

    QCOMPARE(context.succeeded(), passed);
    QCOMPARE(context.securityGroupId, QStringLiteral("group-7"));
    QCOMPARE(context.modifyTime, 42);
    QCOMPARE(context.hosts, hosts);
    QCOMPARE(context.certificates, certificates);
    QCOMPARE(context.voiceVideoHosts, voiceVideoHosts);
    QCOMPARE(KorvoSettings::certPinningEnabled(KorvoSettings::instance()), pinning);
    QCOMPARE(context.complianceBotEnabled, !bot.isEmpty());
    QCOMPARE(QStringList({context.complianceBotKey, context.complianceBotName, context.complianceBotUname})
                 .join(QString()),
             bot.join(QString()));
    QCOMPARE(context.proxyConfigTimestamp, proxyTimestamp);
    QCOMPARE(context.proxyConfigV1, proxyConfig);
    QVERIFY(context.configReceived);
    QCOMPARE(m_environment->consentPopupConfig(), consent);
    if (passed) {
        QVERIFY2(log.contains("GET NETWORK CONFIG" + pinningLog), qPrintable(log.lines().join('\n')));
        QVERIFY(log.contains("GET NETWORK CONFIG: Response successfully processed., Elapsed Time = "));
    } else {
        QCOMPARE(context.apiStatus, 12);
        QCOMPARE(context.errorText, KorvoStatusTexts::lookup(12));
        QVERIFY(log.contains("GET NETWORK CONFIG: Request failed. API Status = " + context.errorText));
    }
    // The proxy configuration text itself never reaches the log.
    QVERIFY(!log.contains("cfg-text"));
}

void tst_KorvoNetworkConfig::accountConsentConfigurationWins()
{
    m_account.consentConfig = QJsonObject{{"title", "Own"}};
    script("/getNetworkConfig.php", {{"json", QJsonObject{{"consentPopup", QJsonObject{{"title", "Server"}}}}}});
    KorvoGetNetworkConfigContext context(m_session->session.get(), "g", 1);
    run(context);
    QVERIFY(context.succeeded());
    QVERIFY(m_environment->consentPopupConfig().value("title").toString() != QStringLiteral("Server"));
}

void tst_KorvoNetworkConfig::configuredServerAnswerIsRead()
{
    // Unscripted, the server answers from its configuration.
    const QJsonObject answer = control(
        "configure", {{"settings", QJsonObject{{"network_config",
                                               QJsonObject{{"hosts", QJsonArray{"net.example"}},
                                                           {"certificatePinningEnabled", true}}}}}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(answer.value("error").toString()));
    KorvoGetNetworkConfigContext context(m_session->session.get(), "g", 1);
    run(context);
    QVERIFY(context.succeeded());
    QCOMPARE(context.hosts, QStringList{"https://net.example"});
    QVERIFY(KorvoSettings::certPinningEnabled(KorvoSettings::instance()));
}

void tst_KorvoNetworkConfig::quickResponses_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("list") << QJsonObject{{"json", QJsonObject{{"quickResponses", QJsonArray{"On my way", "", 3, "Yes"}}}}}
                          << true << QStringList{"On my way", "Yes"};
    QTest::newRow("not an array") << QJsonObject{{"json", QJsonObject{{"quickResponses", "Yes"}}}} << true
                                  << QStringList{};
    QTest::newRow("status body") << QJsonObject{{"code", 9}} << false << QStringList{};
}

void tst_KorvoNetworkConfig::quickResponses()
{
    QFETCH(QJsonObject, reply);
    QFETCH(bool, passed);
    QFETCH(QStringList, texts);
    script("/getQuickResponses.php", reply);
    KorvoGetQuickResponsesContext context(m_session->session.get());
    run(context);
    QCOMPARE(context.succeeded(), passed);
    QCOMPARE(context.quickResponses, texts);
    if (!passed)
        QCOMPARE(context.errorText, KorvoStatusTexts::lookup(9));
}

QTEST_GUILESS_MAIN(tst_KorvoNetworkConfig)
#include "tst_KorvoNetworkConfig.moc"
