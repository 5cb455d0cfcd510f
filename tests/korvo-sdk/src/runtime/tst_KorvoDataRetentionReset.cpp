#include "korvo-sdk/src/messaging/FakeUserSession.h"

#include "database/KorvoDBCaches.h"
#include "database/KorvoDBReaper.h"
#include "database/KorvoNotifyList.h"
#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoDataRetentionReset.h"
#include "support/LogCapture.h"

#include <QDateTime>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using KorvoCore::KorvoUser;

// The reset at the end of a logout: bot, compliance settings and user cache.
class tst_KorvoDataRetentionReset : public QObject
{
    Q_OBJECT

private slots:
    void resetForgetsTheNetworksUsers_data();
    void resetForgetsTheNetworksUsers();
    void theReaperDeletesTheRetiredUsers();

private:
    // Puts a user of this session into the process-wide cache.
    KorvoUser *cacheUser(const QString &name);

    FakeUserSession m_session;
};

KorvoUser *tst_KorvoDataRetentionReset::cacheUser(const QString &name)
{
    KorvoUser *user = KorvoUser::createBotUser(name, QStringLiteral("0a0b"), computeIdHash(name), false, &m_session);
    if (user)
        KorvoDBCaches::userList()->addItem(user->userIDHash, user, false);
    return user;
}

void tst_KorvoDataRetentionReset::resetForgetsTheNetworksUsers_data()
{
    QTest::addColumn<bool>("botSet");
    QTest::addColumn<bool>("withEnvironment");
    QTest::newRow("bot, environment") << true << true;
    QTest::newRow("no bot ever set") << false << true;
    // A logout during start-up, before the environment manager exists.
    QTest::newRow("no environment manager") << true << false;
}

void tst_KorvoDataRetentionReset::resetForgetsTheNetworksUsers()
{
    QFETCH(bool, botSet);
    QFETCH(bool, withEnvironment);

    QPointer<KorvoUser> bot;
    if (botSet) {
        const QString name = QStringLiteral("compliance_acme_bot");
        bot = KorvoUser::dataRetentionBotUser(name, QStringLiteral("0102"), computeIdHash(name), &m_session);
        QVERIFY(bot);
    }
    QPointer<KorvoUser> bob = cacheUser(QStringLiteral("bob@example.org"));
    QPointer<KorvoUser> carol = cacheUser(QStringLiteral("carol@example.org"));
    QVERIFY(bob && carol);
    QCOMPARE(KorvoDBCaches::userList()->count(), 2);

    EnvironmentMgr environment;
    QVERIFY(environment.setComplianceBot(QStringLiteral("compliance_acme_bot"), QStringLiteral("bot@acme"),
                                         QStringLiteral("aa11"), true, false, QStringLiteral("acme")));
    QSignalSpy validChanged(&environment, &EnvironmentMgr::signalComplianceConfigValidChanged);

    LogCapture log;
    QVERIFY(KorvoCore::clearDataRetentionBot(withEnvironment ? &environment : nullptr));

    QCOMPARE(log.count(QStringLiteral("DATA RETENTION: bot clear.")), 1);
    QCOMPARE(KorvoUser::dataRetentionBot(), nullptr);
    QCOMPARE(KorvoDBCaches::userList()->count(), 0);
    QCOMPARE(KorvoUser::cachedUser(bob->userIDHash), nullptr);
    // Retired, not deleted: a thread still holding one keeps a valid object.
    QVERIFY(bob && carol);
    QVERIFY(bob->deleted && carol->deleted);
    if (botSet)
        QVERIFY(bot && bot->deleted);

    if (withEnvironment) {
        QCOMPARE(validChanged.count(), 1);
        QVERIFY(environment.complianceBotName().isEmpty());
        QVERIFY(environment.complianceBotUname().isEmpty());
        QVERIFY(environment.complianceBotKey().isEmpty());
        QVERIFY(!environment.isComplianceConfigValid());
    } else {
        QCOMPARE(validChanged.count(), 0);
        QCOMPARE(environment.complianceBotName(), QStringLiteral("compliance_acme_bot"));
    }
}

void tst_KorvoDataRetentionReset::theReaperDeletesTheRetiredUsers()
{
    // Later than any sweep the earlier cases set off on the system clock.
    qint64 now = QDateTime::currentSecsSinceEpoch() + 10 * KorvoDBReaper::delaySeconds;
    KorvoDBReaper::instance().setClock([&now] { return now; });
    QPointer<KorvoUser> dave = cacheUser(QStringLiteral("dave@example.org"));
    QVERIFY(dave);
    KorvoCore::clearDataRetentionBot(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dave);

    // The next retirement after the reaper's delay sweeps the earlier ones.
    now += KorvoDBReaper::delaySeconds + 1;
    const QString erin = QStringLiteral("erin@example.org");
    KorvoUser *retired = KorvoUser::createBotUser(erin, QStringLiteral("0a0b"), computeIdHash(erin), false, &m_session);
    QVERIFY(retired);
    KorvoDBObject::scheduleReap(retired);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dave.isNull());
    KorvoDBReaper::instance().setClock({});
}

QTEST_GUILESS_MAIN(tst_KorvoDataRetentionReset)
#include "tst_KorvoDataRetentionReset.moc"
