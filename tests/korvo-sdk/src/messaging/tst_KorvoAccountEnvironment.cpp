#include "MessagingTestDatabase.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"

#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountEnvironment.h"
#include "process/KorvoStartValues.h"

#include <QSignalSpy>
#include <QTest>

using KorvoCore::KorvoAccount;
using KorvoCore::KorvoAccountEnvironment;

// The environment manager's session flows, run against the stored account
// instead of an in-memory record: what the manager keeps must reach the row.
class tst_KorvoAccountEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void consentBannerReachesTheRow();
    void complianceBotReachesTheRow();
    void changedBotKeyIsRefused();
    void restoreWritesNothingAndClearKeepsTheRow();
    void clearComplianceParametersEmptiesTheRow();

private:
    std::unique_ptr<KorvoAccount> storedAccount();

    std::unique_ptr<SettingsTestEnv> m_env;
    std::unique_ptr<MessagingTestDatabase> m_db;
};

void tst_KorvoAccountEnvironment::init()
{
    m_env = std::make_unique<SettingsTestEnv>();
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    KorvoStartValues::setClientType(1);
    KorvoStartValues::setRuntimeMode(0);
}

void tst_KorvoAccountEnvironment::cleanup()
{
    m_db.reset();
    m_env.reset();
}

std::unique_ptr<KorvoAccount> tst_KorvoAccountEnvironment::storedAccount()
{
    auto account = std::make_unique<KorvoAccount>("alice", "app", "r", "k", "e", 1, "s", 1);
    account->networkId = QStringLiteral("acme");
    account->save();
    return account;
}

void tst_KorvoAccountEnvironment::consentBannerReachesTheRow()
{
    auto account = storedAccount();
    account->consentPopupUpdatedAt = 50;
    KorvoAccountEnvironment view(*account);
    EnvironmentMgr env;
    env.setSession(&view);
    QCOMPARE(env.consentPopupUpdatedAt(), qint64(50));

    env.setConsentPopupUpdatedAt(60);
    const QJsonObject banner{{"title", "Terms"}};
    env.setConsentPopupConfig(banner);
    KorvoAccount reloaded(1, nullptr);
    QCOMPARE(reloaded.consentPopupUpdatedAt, qint64(60));
    QCOMPARE(reloaded.storedConsentPopupConfig, banner);

    env.setConsentPopupUpdatedAt(70); // a new banner drops the stored one
    KorvoAccount again(1, nullptr);
    QVERIFY(again.storedConsentPopupConfig.isEmpty());
    QCOMPARE(again.consentPopupUpdatedAt, qint64(70));
}

void tst_KorvoAccountEnvironment::complianceBotReachesTheRow()
{
    auto account = storedAccount();
    KorvoAccountEnvironment view(*account);
    EnvironmentMgr env;
    env.setSession(&view);
    QVERIFY(env.setComplianceBot("compliance_acme_bot", "Bot_User", "ABCDEF", true, true));

    KorvoAccount reloaded(1, nullptr);
    QCOMPARE(reloaded.complianceBotName, QByteArray("compliance_acme_bot"));
    QCOMPARE(reloaded.complianceBotUname, QByteArray("bot_user"));
    QCOMPARE(reloaded.complianceBotKey, QByteArray("abcdef"));
    QVERIFY(reloaded.complianceBotEnabled);
}

void tst_KorvoAccountEnvironment::changedBotKeyIsRefused()
{
    auto account = storedAccount();
    QVERIFY(account->setComplianceParameters("compliance_acme_bot", "bot", "aa11"));
    KorvoAccountEnvironment view(*account);
    EnvironmentMgr env;
    env.setSession(&view);
    LogCapture log;
    QVERIFY(env.setComplianceBot("compliance_acme_bot", "bot", "BB22", true, true));
    QVERIFY(env.complianceBotKeyConflict());
    QCOMPARE(KorvoAccount(1, nullptr).complianceBotKey, QByteArray("aa11"));
    QVERIFY(!log.contains("bb22"));
}

void tst_KorvoAccountEnvironment::restoreWritesNothingAndClearKeepsTheRow()
{
    auto account = storedAccount();
    QVERIFY(account->setComplianceParameters("compliance_acme_bot", "bot", "aa11"));
    QVERIFY(MessagingTestDatabase::exec("UPDATE Korvo_Account SET gcmID = 'outside'"));
    KorvoAccountEnvironment view(*account);
    EnvironmentMgr env;
    env.setSession(&view);
    env.restoreComplianceBot();
    QVERIFY(env.isComplianceConfigValid());
    env.clearComplianceBot();
    QVERIFY(!env.isComplianceConfigValid());
    // Neither wrote the row: the outside change is still there.
    QCOMPARE(MessagingTestDatabase::scalar("SELECT gcmID FROM Korvo_Account").toString(),
             QStringLiteral("outside"));
    QCOMPARE(KorvoAccount(1, nullptr).complianceBotName, QByteArray("compliance_acme_bot"));
}

void tst_KorvoAccountEnvironment::clearComplianceParametersEmptiesTheRow()
{
    auto account = storedAccount();
    QVERIFY(account->setComplianceParameters("compliance_acme_bot", "bot", "aa11"));
    KorvoAccountEnvironment view(*account);
    view.clearComplianceParameters();
    const KorvoAccount reloaded(1, nullptr);
    QVERIFY(reloaded.complianceBotName.isEmpty());
    QVERIFY(reloaded.complianceBotKey.isEmpty());
    QVERIFY(!reloaded.complianceBotEnabled);
    QVERIFY(view.envJson().isEmpty());
    view.setEnvJson(QStringLiteral(R"({"policy":1})"));
    view.save();
    QCOMPARE(KorvoAccount(1, nullptr).envJson, QByteArray(R"({"policy":1})"));
}

QTEST_MAIN(tst_KorvoAccountEnvironment)
#include "tst_KorvoAccountEnvironment.moc"
