#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"

#include "support/SettingsTestEnv.h"
#include "FakeEnvironmentAccount.h"
#include "FakeEnvironmentServices.h"

#include <QSignalSpy>
#include <QTest>

class tst_EnvironmentSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void expiryWarnings_data();
    void expiryWarnings();
    void lateFirstTickGivesOnlyUrgentWarning();
    void laterExpiryRepeatsWarnings();
    void disablingExpiry();
    void serverSignalledExpiry();
    void consentBanner();
    void consentHealing();
    void botName_data();
    void botName();
    void botNotifyAndMls();
    void changedBotKeyIsRefused();
    void restoreAndClear();

private:
    std::unique_ptr<SettingsTestEnv> m_env;
    FakeEnvironmentClock m_clock;
};

void tst_EnvironmentSession::init()
{
    m_env = std::make_unique<SettingsTestEnv>();
    m_clock.now = 1000000;
}

void tst_EnvironmentSession::expiryWarnings_data()
{
    QTest::addColumn<int>("environment");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("production") << int(KorvoStartValues::Production) << 1800 << 300;
    QTest::newRow("beta") << int(KorvoStartValues::Beta) << 1800 << 300;
    QTest::newRow("alpha") << int(KorvoStartValues::Alpha) << 300 << 60;
}

// Walks the clock second by second up to the expiry and records when each
// signal came.
void tst_EnvironmentSession::expiryWarnings()
{
    QFETCH(int, environment);
    QFETCH(int, first);
    QFETCH(int, second);
    KorvoStartValues::setEnvironment(environment);
    EnvironmentMgr env;
    env.setClock(&m_clock);
    QCOMPARE(env.sessionFirstWarningSeconds(), first);
    QCOMPARE(env.sessionSecondWarningSeconds(), second);
    const qint64 expiresAt = m_clock.now + 4000;
    env.setSessionExpiresAt(expiresAt);
    env.checkSessionExpiry();
    QSignalSpy warning(&env, &EnvironmentMgr::signalSessionWarning);
    QSignalSpy expired(&env, &EnvironmentMgr::signalSessionExpired);
    env.checkSessionExpiry();
    QCOMPARE(warning.count(), 0); // suppressed until the UI is signed in
    env.setSessionExpirySuppressed(false);

    QList<QPair<qint64, bool>> warnings;
    qint64 expiredAt = -1;
    connect(&env, &EnvironmentMgr::signalSessionWarning, this,
            [&](bool urgent) { warnings << qMakePair(expiresAt - m_clock.now, urgent); });
    connect(&env, &EnvironmentMgr::signalSessionExpired, this, [&] { expiredAt = m_clock.now; });
    LogCapture log;
    for (; m_clock.now <= expiresAt + 5; ++m_clock.now) {
        QCOMPARE(env.remainingSessionSeconds(), expiredAt < 0 ? int(qMax<qint64>(0, expiresAt - m_clock.now)) : -1);
        env.checkSessionExpiry();
    }
    QCOMPARE(warnings, (QList<QPair<qint64, bool>>{{first, false}, {second, true}}));
    QCOMPARE(expiredAt, expiresAt);
    QCOMPARE(expired.count(), 1);
    QCOMPARE(env.sessionExpiresAt(), qint64(-1));
    QVERIFY(log.contains("EnvironmentMgr: Session expired: 0"));
}

void tst_EnvironmentSession::lateFirstTickGivesOnlyUrgentWarning()
{
    EnvironmentMgr env;
    env.setClock(&m_clock);
    env.setSessionExpirySuppressed(false);
    env.setSessionExpiresAt(m_clock.now + 250);
    QSignalSpy warning(&env, &EnvironmentMgr::signalSessionWarning);
    for (int i = 0; i < 10; ++i, ++m_clock.now)
        env.checkSessionExpiry();
    QCOMPARE(warning.count(), 1);
    QCOMPARE(warning.first().first().toBool(), true);
}

void tst_EnvironmentSession::laterExpiryRepeatsWarnings()
{
    EnvironmentMgr env;
    env.setClock(&m_clock);
    env.setSessionExpirySuppressed(false);
    env.setSessionExpiresAt(m_clock.now + 1700);
    QSignalSpy warning(&env, &EnvironmentMgr::signalSessionWarning);
    env.checkSessionExpiry();
    env.checkSessionExpiry();
    QCOMPARE(warning.count(), 1);
    env.setSessionExpiresAt(m_clock.now + 1730); // not more than 60 s later: flags stay
    env.checkSessionExpiry();
    QCOMPARE(warning.count(), 1);
    env.setSessionExpiresAt(m_clock.now + 1795);
    env.checkSessionExpiry();
    QCOMPARE(warning.count(), 2);
}

void tst_EnvironmentSession::disablingExpiry()
{
    EnvironmentMgr env;
    QSignalSpy at(&env, &EnvironmentMgr::signalSessionExpiresAtChanged);
    QSignalSpy remaining(&env, &EnvironmentMgr::signalRemainingSessionSecondsChanged);
    LogCapture log;
    env.setSessionExpiresAt(-1); // already -1
    QVERIFY(!log.contains("Session Expiration Disabled"));
    QCOMPARE(at.count(), 1);
    QCOMPARE(remaining.count(), 1);
    env.setSessionExpiresAt(m_clock.now + 100);
    env.setSessionExpiresAt(-1);
    QVERIFY(log.contains("EnvironmentMgr: Session Expiration Disabled"));
    QCOMPARE(env.remainingSessionSeconds(), -1);
}

void tst_EnvironmentSession::serverSignalledExpiry()
{
    EnvironmentMgr env;
    QSignalSpy expired(&env, &EnvironmentMgr::signalSessionExpired);
    env.onSessionExpired(2); // no expiry time: a 401 is not an expiry
    env.setSessionExpiresAt(m_clock.now + 100);
    env.onSessionExpired(2); // suppressed
    QCOMPARE(expired.count(), 0);
    env.setSessionExpirySuppressed(false);
    LogCapture log;
    env.onSessionExpired(3);
    QCOMPARE(expired.count(), 1);
    QVERIFY(log.contains("EnvironmentMgr: Session expired: 3"));
    QCOMPARE(env.sessionExpiresAt(), qint64(-1));
}

void tst_EnvironmentSession::consentBanner()
{
    FakeEnvironmentAccount account;
    account.consentStamp = 50;
    EnvironmentMgr env;
    env.setSession(&account);
    QCOMPARE(env.consentPopupUpdatedAt(), qint64(50));
    QSignalSpy refresh(&env, &EnvironmentMgr::signalRefreshNetworkConfig);
    QSignalSpy config(&env, &EnvironmentMgr::signalConsentPopupConfigChanged);

    env.setConsentPopupUpdatedAt(60);
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(account.consentStamp, qint64(60));
    const QJsonObject banner{{"title", "Terms"}};
    env.setConsentPopupConfig(banner);
    QCOMPARE(account.consentConfig, banner);
    QCOMPARE(config.count(), 1);

    env.clearConsentPopupConfig(); // the user acknowledged it
    QVERIFY(env.consentPopupAcknowledged());
    QVERIFY(env.consentPopupConfig().isEmpty());
    QCOMPARE(config.count(), 2);
    QCOMPARE(account.consentConfig, banner); // the record keeps it
    env.setConsentPopupConfig(banner); // refused while acknowledged
    QVERIFY(env.consentPopupConfig().isEmpty());

    env.setConsentPopupUpdatedAt(70); // a new banner
    QVERIFY(!env.consentPopupAcknowledged());
    QVERIFY(account.consentConfig.isEmpty());
    QCOMPARE(refresh.count(), 2);
}

void tst_EnvironmentSession::consentHealing()
{
    FakeEnvironmentAccount account;
    account.consentStamp = 80;
    EnvironmentMgr env;
    env.setSession(&account);
    QSignalSpy refresh(&env, &EnvironmentMgr::signalRefreshNetworkConfig);
    LogCapture log;
    env.setConsentPopupUpdatedAt(80); // same stamp, nothing stored
    QVERIFY(log.contains("CONSENT BANNER: healing config state"));
    QCOMPARE(refresh.count(), 1);
    account.consentConfig = QJsonObject{{"title", "Stored"}};
    env.setConsentPopupUpdatedAt(80); // after a restart: the stored banner comes back
    QCOMPARE(env.consentPopupConfig(), account.consentConfig);
    QCOMPARE(refresh.count(), 1);
}

void tst_EnvironmentSession::botName_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("professional, own bot") << 1 << "compliance_acme_bot" << true;
    QTest::newRow("professional, case differs") << 1 << "Compliance_acme_bot" << false;
    QTest::newRow("messenger, other network") << 0 << "compliance_other_bot" << false;
    QTest::newRow("empty name passes") << 1 << "" << true;
    QTest::newRow("enterprise skips the name check") << 2 << "anything" << true;
}

void tst_EnvironmentSession::botName()
{
    QFETCH(int, clientType);
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    KorvoStartValues::setClientType(clientType);
    FakeEnvironmentAccount account;
    EnvironmentMgr env;
    env.setSession(&account);
    QSignalSpy invalid(&env, &EnvironmentMgr::signalComplianceBotInvalidName);
    QCOMPARE(env.setComplianceBot(name, "Bot_User", "ABCDEF", true, false), accepted);
    QCOMPARE(invalid.count(), accepted ? 0 : 1);
    QCOMPARE(env.complianceBotName(), accepted ? name.toLower() : QString());
    if (accepted) {
        QCOMPARE(env.complianceBotUname(), QString("bot_user"));
        QCOMPARE(env.complianceBotKey(), QString("abcdef"));
    }
}

void tst_EnvironmentSession::botNotifyAndMls()
{
    KorvoStartValues::setRuntimeMode(1);
    FakeEnvironmentAccount account;
    EnvironmentMgr env;
    env.setSession(&account);
    QStringList created;
    connect(&env, &EnvironmentMgr::signalDataRetentionBotUserRequested, this,
            [&](const QString &n, const QString &, const QString &) { created << n; });
    QStringList attested;
    FakeEnvironmentTransport transport;
    transport.apiVersion = 2;
    env.setTransport(&transport);
    connect(&env, &EnvironmentMgr::signalComplianceAttestationRequested, this,
            [&](const QString &u, const QString &) { attested << u; });
    QSignalSpy update(&env, &EnvironmentMgr::signalDataRetentionUpdate);
    QSignalSpy firstSet(&env, &EnvironmentMgr::signalComplianceBotFirstSet);

    QVERIFY(env.setComplianceBot("compliance_acme_bot", "bot", "aa", true, true)); // MLS status 1
    QCOMPARE(update.count(), 0);
    QCOMPARE(firstSet.count(), 1);
    QCOMPARE(account.botName, QString("compliance_acme_bot"));
    QCOMPARE(created, QStringList{"compliance_acme_bot"});
    QCOMPARE(attested, QStringList{"bot"});

    env.setMlsServiceStatus(0);
    QVERIFY(env.setComplianceBot("compliance_acme_bot", "bot", "aa", false, true));
    QCOMPARE(update.count(), 1);
    QCOMPARE(update.first().first().toBool(), false);
    QVERIFY(env.complianceBotKey().isEmpty()); // hidden while switched off
}

void tst_EnvironmentSession::changedBotKeyIsRefused()
{
    for (int clientType : {1, 2}) {
        KorvoStartValues::setClientType(clientType);
        FakeEnvironmentAccount account;
        account.botName = "compliance_acme_bot";
        account.botUname = "bot";
        account.botKey = "aa11";
        account.botEnabled = true;
        EnvironmentMgr env;
        env.setSession(&account);
        QSignalSpy conflict(&env, &EnvironmentMgr::signalComplianceBotKeyConflictChanged);
        LogCapture log;
        QVERIFY(env.setComplianceBot("compliance_acme_bot", "bot", "BB22", true, true));
        QCOMPARE(env.complianceBotKey(), QString("aa11"));
        QCOMPARE(account.botKey, QString("aa11"));
        QVERIFY(env.complianceBotKeyConflict());
        QCOMPARE(conflict.count(), 1);
        QVERIFY(log.contains("DATA RETENTION: bot key changed from <redacted> to <redacted>"));
        QVERIFY(!log.contains("bb22"));
    }
}

void tst_EnvironmentSession::restoreAndClear()
{
    FakeEnvironmentAccount account;
    account.botName = "compliance_acme_bot";
    account.botUname = "bot";
    account.botKey = "aa11";
    account.botEnabled = true;
    EnvironmentMgr env;
    env.setSession(&account);
    QSignalSpy firstSet(&env, &EnvironmentMgr::signalComplianceBotFirstSet);
    env.restoreComplianceBot();
    QVERIFY(env.isComplianceConfigValid());
    QCOMPARE(firstSet.count(), 0); // restored values are not announced
    QCOMPARE(account.saves, 0);
    env.clearComplianceBot();
    QVERIFY(!env.isComplianceConfigValid());
    QVERIFY(env.complianceEnabled());
    QCOMPARE(account.botName, QString("compliance_acme_bot"));
}

QTEST_GUILESS_MAIN(tst_EnvironmentSession)
#include "tst_EnvironmentSession.moc"
