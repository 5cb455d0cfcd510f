#include "korvo-sdk/src/messaging/FakeUserSession.h"

#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoUser.h"
#include "onboarding/KorvoRegistrationCtx.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeRegistrationFacts.h"
#include "runtime/KorvoRuntimeSessionHooks.h"
#include "runtime/KorvoRuntimeUserEnvironment.h"
#include "settings/KorvoSettings.h"
#include "support/LogCapture.h"
#include "transport/KorvoServerEndpoints.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using KorvoCore::KorvoRuntime;
using KorvoCore::KorvoUser;

namespace {

// A policy as the environment manager holds it after a login.
struct Policy
{
    int mlsStatus = 1;
    bool mlsProtocol = false;
    bool identityOnly = false;
    QString botUname;
    int profileRefresh = -1; // -1: the manager's own default
};

std::shared_ptr<EnvironmentMgr> makeEnvironment(const Policy &policy)
{
    auto environment = std::make_shared<EnvironmentMgr>();
    environment->setMlsServiceStatus(policy.mlsStatus);
    if (policy.mlsProtocol)
        environment->applyUserSettings(QJsonObject{{QStringLiteral("enableMlsProtocol"), true}}, false);
    environment->setMlsIdentityOnly(policy.identityOnly);
    if (!policy.botUname.isEmpty())
        environment->setComplianceBot(QString(), policy.botUname, QString(), true, false, QStringLiteral("acme"));
    if (policy.profileRefresh >= 0)
        environment->setProfileRefreshInterval(policy.profileRefresh);
    return environment;
}

KorvoRuntimeEnvironmentSource sourceOf(std::shared_ptr<EnvironmentMgr> environment)
{
    return [environment] { return environment; };
}

KorvoRuntimeEnvironmentSource noEnvironment()
{
    return [] { return std::shared_ptr<EnvironmentMgr>(); };
}

} // namespace

Q_DECLARE_METATYPE(Policy)

class tst_KorvoRuntimeUserWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void policyAnswersFollowTheEnvironment_data();
    void policyAnswersFollowTheEnvironment();
    void processAnswersNeedNoEnvironment();
    void registrationFactsFollowTheEnvironment_data();
    void registrationFactsFollowTheEnvironment();
    void logoutClearsTheBotUsers();
    void runtimeInstallsAndTakesBackItsAnswers();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void tst_KorvoRuntimeUserWiring::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("RuntimeUserTest"));
}

void tst_KorvoRuntimeUserWiring::policyAnswersFollowTheEnvironment_data()
{
    QTest::addColumn<bool>("hasEnvironment");
    QTest::addColumn<Policy>("policy");
    QTest::addColumn<QString>("botUserId");
    QTest::addColumn<bool>("mlsFingerprints");
    QTest::addColumn<qint64>("refreshInterval");

    Policy mls;
    mls.mlsStatus = 0;
    mls.mlsProtocol = true;
    mls.botUname = QStringLiteral("Compliance_Acme_Bot@korvo");
    mls.profileRefresh = 600;
    Policy identityOnly = mls;
    identityOnly.identityOnly = true;
    Policy softReset = mls;
    softReset.mlsStatus = 1;
    Policy hardReset = mls;
    hardReset.mlsStatus = 2;
    Policy protocolOff = mls;
    protocolOff.mlsProtocol = false;

    QTest::newRow("no manager: users' fallbacks") << false << Policy() << QString() << false << qint64(86400);
    QTest::newRow("manager before a policy") << true << Policy() << QString() << false << qint64(1800);
    QTest::newRow("policy with bot and MLS")
        << true << mls << QStringLiteral("compliance_acme_bot@korvo") << true << qint64(600);
    QTest::newRow("MLS identity only") << true << identityOnly << QStringLiteral("compliance_acme_bot@korvo")
                                       << false << qint64(600);
    QTest::newRow("MLS service soft reset") << true << softReset << QStringLiteral("compliance_acme_bot@korvo")
                                            << false << qint64(600);
    QTest::newRow("MLS service hard reset") << true << hardReset << QStringLiteral("compliance_acme_bot@korvo")
                                            << false << qint64(600);
    QTest::newRow("MLS protocol off") << true << protocolOff << QStringLiteral("compliance_acme_bot@korvo")
                                      << false << qint64(600);
}

void tst_KorvoRuntimeUserWiring::policyAnswersFollowTheEnvironment()
{
    QFETCH(bool, hasEnvironment);
    QFETCH(Policy, policy);
    QFETCH(QString, botUserId);
    QFETCH(bool, mlsFingerprints);
    QFETCH(qint64, refreshInterval);

    const KorvoRuntimeUserEnvironment answers(hasEnvironment ? sourceOf(makeEnvironment(policy)) : noEnvironment());
    QCOMPARE(answers.complianceBotUserId(), botUserId);
    QCOMPARE(answers.mlsFingerprints(), mlsFingerprints);
    QCOMPARE(answers.profileRefreshInterval(), refreshInterval);
}

void tst_KorvoRuntimeUserWiring::processAnswersNeedNoEnvironment()
{
    // The same answers with and without a manager: these are process rules.
    const std::shared_ptr<EnvironmentMgr> environment = makeEnvironment(Policy());
    const KorvoRuntimeUserEnvironment with(sourceOf(environment));
    const KorvoRuntimeUserEnvironment without(noEnvironment());
    for (const KorvoRuntimeUserEnvironment *answers : {&with, &without}) {
        QVERIFY(answers->isValidEmail(QStringLiteral("zoe.smith@example.org")));
        QVERIFY(!answers->isValidEmail(QStringLiteral("zoe.smith")));
        QVERIFY(!answers->isValidEmail(QString(64, QLatin1Char('a')) + QStringLiteral("b@example.org")));
        QVERIFY(answers->isComplianceBotName(QStringLiteral("compliance_acme_bot")));
        QVERIFY(!answers->isComplianceBotName(QStringLiteral("acme_bot")));
        // The desktop client's flags lack bit 0: odd aliases are reported.
        QVERIFY(!answers->aliasWarningsOff());
        // No application clock in this test.
        QCOMPARE(answers->applicationSeconds(), qint64(-1));
        // Without a settings store the built-in address.
        QCOMPARE(answers->mlsServerUserId(), QStringLiteral("mls-server@korvo.invalid"));
    }

    // The home domain is the server's host, without scheme, port or the
    // legacy path.
    KorvoCore::KorvoServerEndpoints::setServerBaseUrls(QStringLiteral("https://chat.example.org:8443/117/src"),
                                                       QString());
    QCOMPARE(with.homeServerDomain(), QStringLiteral("chat.example.org"));
    KorvoCore::KorvoServerEndpoints::setServerBaseUrls(QStringLiteral("https://korvo.example.net/117/src"),
                                                       QString());
    QCOMPARE(without.homeServerDomain(), QStringLiteral("korvo.example.net"));

    // Installed, the users classify through it; without it no address passes.
    KorvoUser::setEnvironment(&without);
    QCOMPARE(KorvoUser::classifyUserName(QStringLiteral("zoe.smith@example.org")), 1);
    QCOMPARE(KorvoUser::classifyUserName(QStringLiteral("compliance_acme_bot")), 0);
    KorvoUser::setEnvironment(nullptr);
    QCOMPARE(KorvoUser::classifyUserName(QStringLiteral("zoe.smith@example.org")), -1);
}

void tst_KorvoRuntimeUserWiring::registrationFactsFollowTheEnvironment_data()
{
    QTest::addColumn<bool>("hasEnvironment");
    QTest::addColumn<bool>("emailMode");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("no manager: user id refused") << false << false << QStringLiteral("alice1") << false;
    QTest::newRow("no manager: address refused") << false << false << QStringLiteral("alice@example.org") << false;
    QTest::newRow("user ids: plain id") << true << false << QStringLiteral("Alice1") << true;
    QTest::newRow("user ids: product domain not counted")
        << true << false << QStringLiteral("abcdefghijklmno@korvo") << true;
    QTest::newRow("user ids: 16 characters") << true << false << QStringLiteral("abcdefghijklmnop") << false;
    QTest::newRow("user ids: 3 characters") << true << false << QStringLiteral("abc") << false;
    QTest::newRow("user ids: leading digit") << true << false << QStringLiteral("1alice") << false;
    QTest::newRow("user ids: compliance bot") << true << false << QStringLiteral("compliance_acme_bot") << true;
    QTest::newRow("user ids: address") << true << false << QStringLiteral("alice@example.org") << false;
    QTest::newRow("addresses: address") << true << true << QStringLiteral("Alice@Example.org") << true;
    QTest::newRow("addresses: plain id") << true << true << QStringLiteral("alice1") << false;
}

void tst_KorvoRuntimeUserWiring::registrationFactsFollowTheEnvironment()
{
    QFETCH(bool, hasEnvironment);
    QFETCH(bool, emailMode);
    QFETCH(QString, userName);
    QFETCH(bool, accepted);

    std::shared_ptr<EnvironmentMgr> environment;
    if (hasEnvironment) {
        environment = makeEnvironment(Policy());
        environment->setEmailAsUserIdMode(emailMode);
    }
    const KorvoRuntimeRegistrationFacts facts(sourceOf(environment));
    QCOMPARE(facts.environmentReady(), hasEnvironment);
    QCOMPARE(facts.emailAsUserIdMode(), emailMode);

    LogCapture log;
    KorvoCore::KorvoRegistrationCtx registration(QStringLiteral("device-1"), true, QByteArray(), false, false,
                                                 false, QString(), QString(), QString(), &facts);
    QCOMPARE(registration.setUserName(userName), accepted);
}

void tst_KorvoRuntimeUserWiring::logoutClearsTheBotUsers()
{
    FakeUserSession session;
    const QString name = QStringLiteral("compliance_acme_bot");
    QPointer<KorvoUser> bot = KorvoUser::dataRetentionBotUser(name, QStringLiteral("0102"),
                                                              computeIdHash(name), &session);
    QVERIFY(bot);
    KorvoUser *validationBot = KorvoUser::createBotUser(QString(), QStringLiteral("0a0b"), QString(), true, &session);
    QVERIFY(validationBot);
    KorvoUser::registerSystemUser(QStringLiteral("validation-bot"), validationBot);
    QCOMPARE(KorvoUser::dataRetentionBot(), bot.data());

    LogCapture log;
    KorvoRuntimeSessionHooks hooks;
    hooks.logoutFrontServices(nullptr);

    QVERIFY(!KorvoUser::hasSystemUser(QStringLiteral("validation-bot")));
    // The data-retention bot is the logout tail's, which logs its clearing
    // once per logout: the front services leave it.
    QCOMPARE(KorvoUser::dataRetentionBot(), bot.data());
    QVERIFY(!log.contains(QStringLiteral("DATA RETENTION: bot clear.")));
    KorvoUser::clearDataRetentionBot();
    QCOMPARE(KorvoUser::dataRetentionBot(), nullptr);
    // Retired through the reaper, not deleted under a reader's feet.
    QVERIFY(!bot.isNull());
    QVERIFY(bot->deleted && validationBot->deleted);
}

void tst_KorvoRuntimeUserWiring::runtimeInstallsAndTakesBackItsAnswers()
{
    const KorvoCore::KorvoRegistrationFacts *facts = KorvoRuntimeRegistrationFacts::runtimeFacts();
    QVERIFY(facts);
    QVERIFY(!facts->environmentReady());

    LogCapture log;
    KorvoRuntime::Setup setup;
    setup.clientType = 1;
    setup.environment = 0;
    setup.dataDirectory = m_data.path();
    KorvoRuntime::initialize(setup);
    QCOMPARE(KorvoUser::classifyUserName(QStringLiteral("zoe.smith@example.org")), 1);
    QCOMPARE(facts->productNumber(), quint32(1));

    KorvoRuntime::start();
    const std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    QVERIFY(environment);
    QVERIFY(facts->environmentReady());
    environment->setEmailAsUserIdMode(true);
    QVERIFY(facts->emailAsUserIdMode());
    environment->setComplianceBot(QString(), QStringLiteral("compliance_acme_bot@korvo"), QString(), true, false,
                                  QStringLiteral("acme"));
    QCOMPARE(KorvoUser::environment().complianceBotUserId(), QStringLiteral("compliance_acme_bot@korvo"));

    // The MLS server user's address is a setting of the main store; an
    // emptied one keeps the built-in address.
    KorvoSettings *settings = KorvoSettings::instance();
    QVERIFY(settings);
    settings->setValue(QLatin1String(KorvoRuntimeUserEnvironment::mlsServerUserIdKey),
                       QStringLiteral("mls@example.org"));
    QCOMPARE(KorvoUser::environment().mlsServerUserId(), QStringLiteral("mls@example.org"));
    settings->setValue(QLatin1String(KorvoRuntimeUserEnvironment::mlsServerUserIdKey), QStringLiteral("  "));
    QCOMPARE(KorvoUser::environment().mlsServerUserId(), QStringLiteral("mls-server@korvo.invalid"));

    KorvoRuntime::shutdownInstance();
    QVERIFY(!facts->environmentReady());
    QCOMPARE(KorvoUser::environment().complianceBotUserId(), QString());
    QCOMPARE(KorvoUser::classifyUserName(QStringLiteral("zoe.smith@example.org")), -1);
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeUserWiring)
#include "tst_KorvoRuntimeUserWiring.moc"
