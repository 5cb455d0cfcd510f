// The private part's sign-in: how each failed login reply becomes a result
// for the screens, a state and a call on the user interface; the states'
// names; logins refused outside the accepted states; the relogin clock.
#include "support/LogCapture.h"
#include "support/QuietUI.h"

#include "process/KorvoAppContext.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "signin/KorvoLoginContext.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Records each call the sign-in makes on the screens, one word per call.
class RecordingUI : public QuietUI
{
public:
    void appUI_showMessageBox(const QString &text, const QString &title, const QStringList &, ButtonCallback,
                              bool, const QJsonObject &) override
    {
        calls << QStringLiteral("box:") + (title.isEmpty() ? text : title);
    }
    void appUI_setCrashReportClientState(const QString &, const QString &value) override { states << value; }
    void appUI_resetAndShowInitialScreen() override { calls << QStringLiteral("initial-screen"); }
    void appUI_showLoginScreenWithOTP(bool) override { calls << QStringLiteral("otp-screen"); }
    void stopSession(int mode, const QString &) override { calls << QStringLiteral("stop:%1").arg(mode); }
    void appUI_showGetProxySettingsMessageBox(const QString &user) override
    {
        calls << QStringLiteral("proxy:") + user;
    }

    QStringList calls;
    QStringList states;
};

} // namespace

class tst_KorvoSignInRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stateNames_data();
    void stateNames();
    void failedLogins_data();
    void failedLogins();
    void loginOutsideAcceptedStatesStartsNothing_data();
    void loginOutsideAcceptedStatesStartsNothing();
    void reloginFallsDueByTheClock();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<RecordingUI> m_ui;
    KorvoClientSdkPrivate *m_private = nullptr;
};

void tst_KorvoSignInRoad::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    KorvoAppContext::initDataPaths(m_data.path());
}

void tst_KorvoSignInRoad::init()
{
    m_ui = std::make_unique<RecordingUI>();
    m_private = KorvoClientSdkPrivate::instance(m_ui.get());
    QVERIFY(m_private);
}

void tst_KorvoSignInRoad::cleanup()
{
    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_private = nullptr;
    m_ui.reset();
}

void tst_KorvoSignInRoad::stateNames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    const char *const names[] = {"UNITIALIZED", "INITIALIZED", "LOGIN_STARTED", "LOGIN_COMPLETE", "LOGIN_FAILED",
                                 "RELOGIN_STARTED", "RELOGIN_COMPLETE", "RELOGIN_FAILED", "STARTED", "LOGOUT",
                                 "SUSPENDING", "SLEEP", "WAKE", "QUIT"};
    for (int state = 0; state <= 13; ++state)
        QTest::addRow("%d", state) << state << QString::fromLatin1(names[state]);
    QTest::newRow("14 is outside") << 14 << QStringLiteral("UNITIALIZED");
    QTest::newRow("-1 is outside") << -1 << QStringLiteral("UNITIALIZED");
}

void tst_KorvoSignInRoad::stateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(KorvoClientSdkPrivate::applicationStateName(state), name);
}

void tst_KorvoSignInRoad::failedLogins_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("password");
    // Each result as "errorType/errorCode/errorMsg", in the order emitted.
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("calls");

    const QString server = QStringLiteral("server text");
    const QString pw = QStringLiteral("secret");
    QTest::newRow("52 one-time password") << 52 << server << pw << QStringList{"need_one_time_password//"}
                                          << QStringList{"otp-screen"};
    QTest::newRow("63 deleted user") << 63 << server << pw << QStringList{"device_reset_for_deleted_user//"}
                                     << QStringList{};
    QTest::newRow("3 suspended user") << 3 << server << pw << QStringList{"/SUSPENDED_USER/server text"}
                                      << QStringList{"box:server text", "stop:0"};
    QTest::newRow("4 suspended device") << 4 << server << pw << QStringList{"/SUSPENDED_APP/server text"}
                                        << QStringList{"box:server text", "stop:0"};
    // The failed-login check shows its text (here the error itself) first.
    QTest::newRow("18 validation") << 18 << server << pw << QStringList{"//Validation Error"}
                                   << QStringList{"box:Validation Error", "stop:0"};
    QTest::newRow("56 SSO expired") << 56 << server << pw << QStringList{"/SSO_SESSION_EXPIRED/server text"}
                                    << QStringList{"box:server text", "stop:0"};
    QTest::newRow("57 SSO tokens") << 57 << server << pw << QStringList{"/SSO_SESSION_TOKENS_INVALID/server text"}
                                   << QStringList{"box:server text", "stop:0"};
    QTest::newRow("65 switchboard") << 65 << server << pw
                                    << QStringList{"/SLOT_LOGIN_ERROR_SWITCHBOARD_UNAVAILABLE/server text"}
                                    << QStringList{"box:server text", "stop:0"};
    QTest::newRow("1062 database") << 1062 << server << pw
                                   << QStringList{"/SLOT_LOGIN_ERROR_DB_INIT_FAILED/server text"}
                                   << QStringList{"box:server text", "stop:0"};
    QTest::newRow("82 session cache") << 82 << server << pw << QStringList{}
                                      << QStringList{"box:Session Data Unavailable"};
    QTest::newRow("unlock, cached keys") << -1 << QStringLiteral("Unable to unlock device") << QString()
                                         << QStringList{"cached_keys_unavailable//"}
                                         << QStringList{"initial-screen"};
    // With a password the reset-and-login follows; the reply then falls to
    // the last row, where a missing database asks for a device reset.
    QTest::newRow("unlock, password") << -1 << QStringLiteral("Unable to unlock device") << pw
                                      << QStringList{"unable_to_unlock_device//"}
                                      << QStringList{"box:Device Reset Required"};
    QTest::newRow("other, no database") << 7 << server << pw << QStringList{}
                                        << QStringList{"box:server text", "box:Device Reset Required"};
}

void tst_KorvoSignInRoad::failedLogins()
{
    QFETCH(int, code);
    QFETCH(QString, errorText);
    QFETCH(QString, password);
    QFETCH(QStringList, results);
    QFETCH(QStringList, calls);

    LogCapture log;
    m_private->logStateTransition(KorvoApplicationState::LOGIN_STARTED);
    QSignalSpy emitted(m_private, &KorvoClientSdkPrivate::onboardingLoginResult);
    auto *reply = new KorvoCore::KorvoLoginContext(nullptr, QStringLiteral("user"), password, QString(), 3);
    reply->apiStatus = code;
    reply->result = 0;
    reply->errorText = errorText;
    m_private->slotLoginDone(reply); // releases the reply

    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::LOGIN_FAILED));
    QStringList seen;
    for (const QList<QVariant> &arguments : emitted) {
        const QJsonObject result = arguments.at(0).toJsonObject();
        QCOMPARE(result.value(QStringLiteral("success")).toBool(true), false);
        seen << result.value(QStringLiteral("errorType")).toString() + QLatin1Char('/')
                    + result.value(QStringLiteral("errorCode")).toString() + QLatin1Char('/')
                    + result.value(QStringLiteral("errorMsg")).toString();
    }
    QCOMPARE(seen, results);
    QCOMPARE(m_ui->calls, calls);
    if (!password.isEmpty())
        QVERIFY(!log.contains(password));
}

void tst_KorvoSignInRoad::loginOutsideAcceptedStatesStartsNothing_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("STARTED") << int(KorvoApplicationState::STARTED);
    QTest::newRow("LOGIN_STARTED") << int(KorvoApplicationState::LOGIN_STARTED);
    QTest::newRow("SLEEP") << int(KorvoApplicationState::SLEEP);
}

void tst_KorvoSignInRoad::loginOutsideAcceptedStatesStartsNothing()
{
    QFETCH(int, state);
    m_private->logStateTransition(state);
    QSignalSpy emitted(m_private, &KorvoClientSdkPrivate::onboardingLoginResult);
    m_private->appLogin(QStringLiteral("user"), QStringLiteral("secret"), QString(), QStringLiteral("test"));
    QCOMPARE(emitted.count(), 1);
    const QJsonObject result = emitted.at(0).at(0).toJsonObject();
    QCOMPARE(result.value(QStringLiteral("errorType")).toString(), QStringLiteral("internal_error"));
    QCOMPARE(result.value(QStringLiteral("message")).toString(),
             QStringLiteral("Internal Error: application not in accepted transition state (INITIALIZE | "
                            "LOGIN_FAILED | LOGOUT)"));
    QCOMPARE(m_private->applicationState(), state);
}

// Offline, the next login attempt falls due 120 s after the last; a check in
// SLEEP starts none.
void tst_KorvoSignInRoad::reloginFallsDueByTheClock()
{
    qint64 now = 1700000000;
    m_private->setClockForTest([&now] { return now; });
    m_private->scheduleRelogin(1800); // last login: now
    QVERIFY(!m_private->isReloginDue());
    now += 120;
    QVERIFY(!m_private->isReloginDue());
    now += 1;
    QVERIFY(m_private->isReloginDue()); // offline: 121 s > 120 s
    // In no state but STARTED, RELOGIN_FAILED and WAKE does a check start
    // anything.
    m_private->logStateTransition(KorvoApplicationState::SLEEP);
    QSignalSpy emitted(m_private, &KorvoClientSdkPrivate::onboardingLoginResult);
    QVERIFY(m_private->checkLogin());
    QCOMPARE(emitted.count(), 0);
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::SLEEP));
}

QTEST_GUILESS_MAIN(tst_KorvoSignInRoad)
#include "tst_KorvoSignInRoad.moc"
