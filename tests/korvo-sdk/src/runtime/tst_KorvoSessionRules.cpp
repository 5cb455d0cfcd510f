#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoReloginBackoff.h"
#include "runtime/KorvoSessionRules.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

using Kick = KorvoSessionRules::KickOutcome;
using Board = KorvoSessionRules::SwitchboardErrorOutcome;

// The relogin back-off, the kick codes, the lock-out and the switchboard
// error states.
class tst_KorvoSessionRules : public QObject
{
    Q_OBJECT

private slots:
    void backoffRangeDoublesUpToTheCeiling_data();
    void backoffRangeDoublesUpToTheCeiling();
    void networkErrorsRetryAfterOneSecond_data();
    void networkErrorsRetryAfterOneSecond();
    void seededSourceRepeatsItsDelays();
    void kickCodes_data();
    void kickCodes();
    void lockout_data();
    void lockout();
    void switchboardErrorStates_data();
    void switchboardErrorStates();
    void logoutModesAndCachedKeys_data();
    void logoutModesAndCachedKeys();
};

void tst_KorvoSessionRules::backoffRangeDoublesUpToTheCeiling_data()
{
    QTest::addColumn<int>("failuresBefore");
    QTest::addColumn<int>("failureCount");
    QTest::addColumn<int>("highest");
    QTest::newRow("1st") << 0 << 1 << 3;
    QTest::newRow("2nd") << 1 << 2 << 7;
    QTest::newRow("3rd") << 2 << 3 << 15;
    QTest::newRow("4th") << 3 << 4 << 31;
    QTest::newRow("5th") << 4 << 5 << 63;
    QTest::newRow("6th") << 5 << 6 << 127;
    QTest::newRow("7th") << 6 << 7 << 255;
    QTest::newRow("8th stays") << 7 << 7 << 255;
}

void tst_KorvoSessionRules::backoffRangeDoublesUpToTheCeiling()
{
    QFETCH(int, failuresBefore);
    QFETCH(int, failureCount);
    QFETCH(int, highest);
    QCOMPARE(KorvoReloginBackoff::nextFailureCount(failuresBefore), failureCount);

    QRandomGenerator random(42u + quint32(failureCount));
    KorvoReloginBackoff::setRandomSource(&random);
    int lowestSeen = 1 << 20;
    int highestSeen = 0;
    for (int i = 0; i < 4000; ++i) {
        const int delay = KorvoReloginBackoff::delayAfterFailure(failureCount, 0);
        lowestSeen = std::min(lowestSeen, delay);
        highestSeen = std::max(highestSeen, delay);
    }
    KorvoReloginBackoff::setRandomSource(nullptr);
    // Both ends of the range are drawn, nothing outside it.
    QCOMPARE(lowestSeen, 2);
    QCOMPARE(highestSeen, highest);
}

void tst_KorvoSessionRules::networkErrorsRetryAfterOneSecond_data()
{
    QTest::addColumn<int>("networkError");
    QTest::addColumn<bool>("quick");
    QTest::newRow("host not found") << 3 << true;
    QTest::newRow("operation cancelled") << 5 << true;
    QTest::newRow("temporary failure") << 7 << true;
    QTest::newRow("none") << 0 << false;
    QTest::newRow("connection refused") << 1 << false;
    QTest::newRow("timeout") << 4 << false;
}

void tst_KorvoSessionRules::networkErrorsRetryAfterOneSecond()
{
    QFETCH(int, networkError);
    QFETCH(bool, quick);
    for (int failures = 1; failures <= 7; ++failures) {
        const int delay = KorvoReloginBackoff::delayAfterFailure(failures, networkError);
        if (quick)
            QCOMPARE(delay, 1);
        else
            QVERIFY(delay >= 2);
    }
}

void tst_KorvoSessionRules::seededSourceRepeatsItsDelays()
{
    auto draw = [] {
        QRandomGenerator random(7u);
        KorvoReloginBackoff::setRandomSource(&random);
        QList<int> delays;
        for (int failures = 1; failures <= 8; ++failures)
            delays << KorvoReloginBackoff::delayAfterFailure(std::min(failures, 7), 0);
        KorvoReloginBackoff::setRandomSource(nullptr);
        return delays;
    };
    QCOMPARE(draw(), draw());
}

void tst_KorvoSessionRules::kickCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("errorCode");

    const QString otherText = QStringLiteral("You have been logged out of the system.\nREASON: kicked by test");
    QTest::newRow("1 password changed")
        << 1 << int(Kick::Logout) << int(KorvoLoginMode::LOGIN_NATIVE) << "PASSWORD CHANGED"
        << "Your password has been changed and you have been logged out." << "";
    QTest::newRow("2 user suspended")
        << 2 << int(Kick::Logout) << int(KorvoLoginMode::LOGIN_NATIVE) << "SUSPENDED ACCOUNT"
        << "Your account has been suspended and you have been logged out." << "SUSPENDED_ACCOUNT";
    QTest::newRow("3 sso login failed") << 3 << int(Kick::Logout) << int(KorvoLoginMode::LOGIN_SSO_EXPIRED) << ""
                                        << "" << "";
    QTest::newRow("4 sso migration") << 4 << int(Kick::Relogin) << 0 << "" << "" << "";
    QTest::newRow("5 token mismatch") << 5 << int(Kick::Logout) << int(KorvoLoginMode::LOGIN_AUTH_TOKEN_MISMATCH)
                                      << "" << "" << "";
    QTest::newRow("6 device suspended") << 6 << int(Kick::ResetDevice) << 0 << "SUSPENDED APP"
                                        << "Your app has been suspended and you have been logged out." << "";
    QTest::newRow("7 rate limited") << 7 << int(Kick::Logout) << int(KorvoLoginMode::LOGIN_NATIVE) << ""
                                    << otherText << "";
    QTest::newRow("8 update required") << 8 << int(Kick::Logout) << int(KorvoLoginMode::LOGIN_NATIVE) << ""
                                       << otherText << "";
    QTest::newRow("unknown 99") << 99 << int(Kick::Logout) << int(KorvoLoginMode::LOGIN_NATIVE) << "" << otherText
                                << "";
}

void tst_KorvoSessionRules::kickCodes()
{
    QFETCH(int, code);
    const Kick outcome = KorvoSessionRules::kickOutcome(code, QStringLiteral("kicked by test"));
    QTEST(int(outcome.action), "action");
    if (outcome.action == Kick::Logout)
        QTEST(int(outcome.mode), "mode");
    QTEST(outcome.title, "title");
    QTEST(outcome.text, "text");
    QCOMPARE(outcome.showError, !outcome.text.isEmpty());
    QTEST(outcome.error.value(QStringLiteral("errorCode")).toString(), "errorCode");
}

void tst_KorvoSessionRules::lockout_data()
{
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("attemptsLeft");
    QTest::addColumn<bool>("database");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("text");

    const QString server = QStringLiteral("Invalid password");
    const QString device = QStringLiteral("You have %1 attempts left before your device is reset");
    const QString account = QStringLiteral("You have %1 attempts left before your account will be suspended");
    const QString resetText = QStringLiteral("Too many failed login attempts. Your device has been reset.");
    QTest::newRow("limit 5, 1st") << 1 << 5 << -1 << true << false << server;
    QTest::newRow("limit 5, 2nd") << 2 << 5 << -1 << true << false << device.arg(3);
    QTest::newRow("limit 5, 3rd") << 3 << 5 << -1 << true << false << device.arg(2);
    QTest::newRow("limit 5, 4th") << 4 << 5 << -1 << true << false << device.arg(1);
    QTest::newRow("limit 5, 5th resets") << 5 << 5 << -1 << true << true << resetText;
    QTest::newRow("count past the limit resets") << 8 << 5 << -1 << true << true << resetText;
    QTest::newRow("server count wins") << 3 << 5 << 2 << true << false << account.arg(2);
    QTest::newRow("server count 1") << 1 << 0 << 1 << true << false << account.arg(1);
    QTest::newRow("server count 4 ignored") << 3 << 5 << 4 << true << false << device.arg(2);
    QTest::newRow("no database, no reset") << 5 << 5 << -1 << false << false << server;
    QTest::newRow("no database, no device count") << 3 << 5 << -1 << false << false << server;
    QTest::newRow("lock-out off") << 40 << 0 << -1 << true << false << server;
}

void tst_KorvoSessionRules::lockout()
{
    QFETCH(int, attempts);
    QFETCH(int, limit);
    QFETCH(int, attemptsLeft);
    QFETCH(bool, database);
    const KorvoSessionRules::LockoutOutcome outcome =
        KorvoSessionRules::lockoutOutcome(attempts, limit, attemptsLeft, database, QStringLiteral("Invalid password"));
    QTEST(outcome.resetDevice, "reset");
    QTEST(outcome.text, "text");
}

void tst_KorvoSessionRules::switchboardErrorStates_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("loggingOut");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("dashboard");
    QTest::addColumn<int>("offReason");
    QTest::addColumn<bool>("logout");
    QTest::addColumn<bool>("resetNetwork");
    QTest::addColumn<bool>("unhandled");

    const int started = KorvoApplicationState::STARTED;
    const int complete = KorvoApplicationState::LOGIN_COMPLETE;
    QTest::newRow("0 timeout") << 0 << false << started << int(Board::ConnectedOff) << 2 << false << false << false;
    QTest::newRow("1 auth failed") << 1 << false << started << int(Board::ConnectedOn) << 0 << true << false
                                   << false;
    QTest::newRow("2 in LOGIN_COMPLETE") << 2 << false << complete << int(Board::ConnectedOff) << 0 << true << false
                                         << false;
    QTest::newRow("2 out of LOGIN_COMPLETE") << 2 << false << started << int(Board::ConnectedOff) << 0 << false
                                             << false << false;
    QTest::newRow("2 while logging out") << 2 << true << complete << int(Board::Unchanged) << 0 << false << false
                                         << false;
    QTest::newRow("7 sender validation") << 7 << false << started << int(Board::ConnectedOn) << 0 << true << false
                                         << false;
    QTest::newRow("8 network error") << 8 << false << started << int(Board::ConnectedOff) << 1 << false << true
                                     << false;
    QTest::newRow("3 unhandled") << 3 << false << started << int(Board::Unchanged) << 0 << false << false << true;
}

void tst_KorvoSessionRules::switchboardErrorStates()
{
    QFETCH(int, status);
    QFETCH(bool, loggingOut);
    QFETCH(int, state);
    const Board outcome = KorvoSessionRules::switchboardError(status, loggingOut, state);
    QTEST(int(outcome.dashboard), "dashboard");
    QTEST(outcome.offReason, "offReason");
    QTEST(outcome.logout, "logout");
    QTEST(outcome.resetNetwork, "resetNetwork");
    QTEST(outcome.unhandled, "unhandled");
    // Every logout is explained to the user first.
    QCOMPARE(!outcome.errorText.isEmpty(), outcome.logout);
}

void tst_KorvoSessionRules::logoutModesAndCachedKeys_data()
{
    QTest::addColumn<bool>("sso");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("clears");

    const QList<QPair<int, bool>> modes = {
        {KorvoLoginMode::LOGIN_NATIVE, true},          {KorvoLoginMode::LOGIN_SSO_KICKOUT, true},
        {KorvoLoginMode::LOGIN_SSO_EXPIRED, false},    {KorvoLoginMode::LOGIN_SSO_MIGRATION, false},
        {KorvoLoginMode::LOGIN_RESET, true},           {KorvoLoginMode::LOGIN_SSO_RESET, true},
        {KorvoLoginMode::LOGIN_AUTH_TOKEN_MISMATCH, false},
    };
    for (const auto &[mode, clearsWhenOpen] : modes) {
        const QByteArray name = QByteArray::number(mode);
        QTest::newRow("mode " + name) << false << false << mode << clearsWhenOpen;
        QTest::newRow("mode " + name + ", closing") << false << true << mode << false;
        QTest::newRow("mode " + name + ", sso") << true << false << mode << false;
    }
}

void tst_KorvoSessionRules::logoutModesAndCachedKeys()
{
    QFETCH(bool, sso);
    QFETCH(bool, closing);
    QFETCH(int, mode);
    QTEST(KorvoSessionRules::logoutClearsCachedKeys(sso, closing, KorvoLoginMode::Mode(mode)), "clears");
}

QTEST_GUILESS_MAIN(tst_KorvoSessionRules)
#include "tst_KorvoSessionRules.moc"
