#include "database/KorvoDBAdapter.h"
#include "dbservice/KorvoDatabaseService.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messageservice/KorvoRoomStatusAndRecoveryContext.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "environment/EnvironmentMgr.h"
#include "keystorage/KorvoKeyStorage.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoKeyStorageWiring.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoSessionEndWiring.h"
#include "servers/KorvoServerModel.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"
#include "signin/KorvoLoginContext.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "support/FakeKeyStorage.h"
#include "support/LogCapture.h"
#include "support/QuietUI.h"
#include "support/SettingsTestEnv.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "transport/KorvoTaskService.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using KorvoCore::KorvoRuntime;

namespace {

const QStringList kCachedKeys = {QStringLiteral("session.cacheKey"), QStringLiteral("session.encLocalData"),
                                 QStringLiteral("dbkey.randomKey"), QStringLiteral("dbkey.encData")};

// Records what the private part asks of the user interface.
class RecordingUI : public QuietUI
{
public:
    void appUI_showMessageBox(const QString &text, const QString &title, const QStringList &, ButtonCallback, bool,
                              const QJsonObject &) override
    {
        boxes << (title.isEmpty() ? text : title + QLatin1Char('|') + text);
    }
    void appUI_logoutUser(bool, int mode, const QString &) override { logouts << mode; }
    void appUI_resetDevice() override { ++deviceResets; }
    void appUI_suspendDevice(const QString &, const QJsonObject &error) override { suspensions << error; }
    void appUI_setServerConnected(bool connected, int reason) override
    {
        dashboard << QStringLiteral("%1/%2").arg(connected ? "on" : "off").arg(reason);
    }
    void appUI_setSessionExpiredBanner(bool shown) override { banner = shown; }
    void appUI_setUnreadBadge(const QImage &, int count) override { badges << count; }

    void clear()
    {
        boxes.clear();
        logouts.clear();
        deviceResets = 0;
        suspensions.clear();
        dashboard.clear();
        banner = false;
        badges.clear();
    }

    QStringList boxes;
    QList<int> logouts;
    int deviceResets = 0;
    QList<QJsonObject> suspensions;
    QStringList dashboard;
    bool banner = false;
    QList<int> badges;
};

} // namespace

// The private part's session end against a started runtime: logout modes and
// the cached keys, two logouts at once, the lock-out, kick codes, switchboard
// states, device reset and session expiry.
class tst_KorvoSessionEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void logoutModesKeepOrClearCachedKeys_data();
    void logoutModesKeepOrClearCachedKeys();
    void twoLogoutsRunOneLogout();
    void lockoutCountsToADeviceReset();
    void kickCodes_data();
    void kickCodes();
    void switchboardErrorStates();
    void deviceResetKeepsOnlyTheDeviceFiles();
    void sessionExpiryReauthentication();
    void ordersArriveThroughTheWiring();
    void reloginReplies_data();
    void reloginReplies();
    void settingsReloginReplies();
    void reloginTakesTheReplysNetwork();
    void logoutSpreadsEnterpriseSignInsOverServers_data();
    void logoutSpreadsEnterpriseSignInsOverServers();
    void logoutForgetsTheNetworksComplianceBot();
    void closingLogoutSilencesTheServices();
    void roomStatusAfterTheSessionSync();
    void recoveryRequestsQueueOnLogoutAndWake();

private:
    void writeCachedKeys();
    int cachedKeysLeft() const;
    void touchDataFile(const QString &name);

    std::unique_ptr<SettingsTestEnv> m_env;
    RecordingUI m_ui;
    KorvoClientSdkPrivate *m_private = nullptr;
    KorvoKeyStorage *m_keys = nullptr;
};

void tst_KorvoSessionEnd::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    m_keys = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(m_keys); // owned by the instance slot
    KorvoRuntime::Setup setup;
    setup.clientType = 1;
    setup.environment = 0;
    setup.dataDirectory = m_env->data();
    setup.startServices = true; // the task service carries the logout's backup
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
    QVERIFY(KorvoRuntime::environmentMgr());
    m_private = KorvoClientSdkPrivate::instance(&m_ui);
    QVERIFY(m_private);
}

void tst_KorvoSessionEnd::cleanupTestCase()
{
    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvoRuntime::shutdownInstance();
}

void tst_KorvoSessionEnd::init()
{
    m_ui.clear();
    m_private->logStateTransition(KorvoApplicationState::STARTED);
}

void tst_KorvoSessionEnd::writeCachedKeys()
{
    for (const QString &key : kCachedKeys)
        QVERIFY(m_keys->writeSecret(key, QByteArray(32, 'k')));
}

int tst_KorvoSessionEnd::cachedKeysLeft() const
{
    int left = 0;
    for (const QString &key : kCachedKeys)
        left += m_keys->readSecret(key).isEmpty() ? 0 : 1;
    return left;
}

void tst_KorvoSessionEnd::touchDataFile(const QString &name)
{
    QFile file(m_env->dataFile(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

void tst_KorvoSessionEnd::logoutModesKeepOrClearCachedKeys_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("sso");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<bool>("keysKept");
    QTest::addColumn<int>("endState");

    const int logout = KorvoApplicationState::LOGOUT;
    const int quit = KorvoApplicationState::QUIT;
    QTest::newRow("native") << int(KorvoLoginMode::LOGIN_NATIVE) << false << false << false << logout;
    QTest::newRow("native, closing") << int(KorvoLoginMode::LOGIN_NATIVE) << false << true << true << quit;
    QTest::newRow("native, sso") << int(KorvoLoginMode::LOGIN_NATIVE) << true << false << true << logout;
    QTest::newRow("sso expired") << int(KorvoLoginMode::LOGIN_SSO_EXPIRED) << false << false << true << logout;
    QTest::newRow("sso migration") << int(KorvoLoginMode::LOGIN_SSO_MIGRATION) << false << false << true << logout;
    QTest::newRow("token mismatch") << int(KorvoLoginMode::LOGIN_AUTH_TOKEN_MISMATCH) << false << false << true
                                    << logout;
    QTest::newRow("reset") << int(KorvoLoginMode::LOGIN_RESET) << false << false << false << logout;
    QTest::newRow("sso kick-out") << int(KorvoLoginMode::LOGIN_SSO_KICKOUT) << false << false << false << logout;
}

void tst_KorvoSessionEnd::logoutModesKeepOrClearCachedKeys()
{
    QFETCH(int, mode);
    QFETCH(bool, sso);
    QFETCH(bool, closing);
    QFETCH(bool, keysKept);

    KorvoSettings *settings = KorvoSettings::instance();
    KorvoSettings::setSsoNetworkId(settings, sso ? QStringLiteral("acme-sso") : QString());
    KorvoSettings::setAutologin(settings, true);
    writeCachedKeys();

    LogCapture log;
    m_private->appLogout(closing, KorvoLoginMode::Mode(mode), QString());

    QTEST(m_private->applicationState(), "endState");
    QCOMPARE(cachedKeysLeft(), keysKept ? kCachedKeys.size() : 0);
    // A closing logout keeps automatic login, so the next start signs in alone.
    QCOMPARE(KorvoSettings::autologin(settings), sso || closing);
    QCOMPARE(m_ui.logouts, QList<int>{mode});
    QCOMPARE(log.count(QStringLiteral("DATA RETENTION: bot clear.")), 1);
    // The leaving user's unread count leaves with them.
    QCOMPARE(m_ui.badges, QList<int>{0});
    KorvoSettings::setSsoNetworkId(settings, QString());
}

void tst_KorvoSessionEnd::twoLogoutsRunOneLogout()
{
    // The backup travels through the signed-in task service.
    KorvoCore::KorvoTaskService *tasks = KorvoRuntime::taskService();
    QVERIFY(tasks);
    emit tasks->signalLogin();
    QTRY_VERIFY(tasks->isLoggedIn());

    LogCapture log;
    m_private->appLogout(false, KorvoLoginMode::LOGIN_NATIVE, 0);
    m_private->appLogout(false, KorvoLoginMode::LOGIN_NATIVE, 0);
    // The second joins the first, which waits for its backup: no tail yet.
    QCOMPARE(log.count(QStringLiteral("LOGOUT WARNING: a logout is already waiting for its backup")), 1);
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::STARTED));
    QCOMPARE(log.count(QStringLiteral("DATA RETENTION: bot clear.")), 0);
    // A direct logout meanwhile (a kick) joins it as well.
    m_private->appLogout(false, KorvoLoginMode::LOGIN_NATIVE, QString());
    QCOMPARE(log.count(QStringLiteral("DATA RETENTION: bot clear.")), 0);

    QTRY_COMPARE(m_private->applicationState(), int(KorvoApplicationState::LOGOUT));
    QTest::qWait(50);
    QCOMPARE(m_ui.logouts.size(), 1);
    QCOMPARE(log.count(QStringLiteral("DATA RETENTION: bot clear.")), 1);
}

void tst_KorvoSessionEnd::lockoutCountsToADeviceReset()
{
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    environment->setForceDeviceLockout(5);
    KorvoSettings *settings = KorvoSettings::instance();
    KorvoSettings::resetFailedLoginAttempts(settings);
    touchDataFile(KorvoDBAdapter::dbFileName());
    QVERIFY(KorvoDBAdapter::dbFileExists());

    const QString device = QStringLiteral("You have %1 attempts left before your device is reset");
    const QStringList expected = {QStringLiteral("Invalid password"), device.arg(3), device.arg(2), device.arg(1)};
    for (const QString &text : expected) {
        m_ui.clear();
        QVERIFY(!m_private->handleFailedLogin(QStringLiteral("Invalid password"), -1));
        QCOMPARE(m_ui.boxes, QStringList{text});
    }
    // The server's own count takes precedence.
    m_ui.clear();
    KorvoSettings::resetFailedLoginAttempts(settings);
    KorvoSettings::incrementFailedLoginAttempts(settings);
    QVERIFY(!m_private->handleFailedLogin(QStringLiteral("Invalid password"), 2));
    QCOMPARE(m_ui.boxes, QStringList{QStringLiteral("You have 2 attempts left before your account will be suspended")});

    const QString resetText = QStringLiteral("Too many failed login attempts. Your device has been reset.");
    for (int before : {4, 9}) { // at the limit, and a count already past it
        m_ui.clear();
        touchDataFile(KorvoDBAdapter::dbFileName());
        KorvoSettings::resetFailedLoginAttempts(settings);
        for (int i = 0; i < before; ++i)
            KorvoSettings::incrementFailedLoginAttempts(settings);
        m_private->logStateTransition(KorvoApplicationState::LOGIN_FAILED);
        QVERIFY(m_private->handleFailedLogin(QStringLiteral("Invalid password"), -1));
        QCOMPARE(m_ui.deviceResets, 1);
        QCOMPARE(m_ui.boxes, QStringList{resetText});
        QVERIFY(!KorvoDBAdapter::dbFileExists());
    }
    // "Unable to unlock device" is counted but not shown.
    m_ui.clear();
    QVERIFY(!m_private->handleFailedLogin(QStringLiteral("Unable to unlock device"), -1));
    QVERIFY(m_ui.boxes.isEmpty());
    environment->setForceDeviceLockout(0);
}

void tst_KorvoSessionEnd::kickCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("logoutMode"); // -1: no logout
    QTest::addColumn<int>("deviceResets");

    QTest::newRow("1") << 1 << "PASSWORD CHANGED|Your password has been changed and you have been logged out."
                       << int(KorvoLoginMode::LOGIN_NATIVE) << 0;
    QTest::newRow("2") << 2 << "SUSPENDED ACCOUNT|Your account has been suspended and you have been logged out."
                       << int(KorvoLoginMode::LOGIN_NATIVE) << 0;
    QTest::newRow("3") << 3 << "" << int(KorvoLoginMode::LOGIN_SSO_EXPIRED) << 0;
    QTest::newRow("4 relogin") << 4 << "" << -1 << 0;
    QTest::newRow("5") << 5 << "" << int(KorvoLoginMode::LOGIN_AUTH_TOKEN_MISMATCH) << 0;
    QTest::newRow("6") << 6 << "SUSPENDED APP|Your app has been suspended and you have been logged out." << -1 << 1;
    const QString other = QStringLiteral("You have been logged out of the system.\nREASON: by test");
    QTest::newRow("7") << 7 << other << int(KorvoLoginMode::LOGIN_NATIVE) << 0;
    QTest::newRow("8") << 8 << other << int(KorvoLoginMode::LOGIN_NATIVE) << 0;
    QTest::newRow("unknown") << 42 << other << int(KorvoLoginMode::LOGIN_NATIVE) << 0;
}

void tst_KorvoSessionEnd::kickCodes()
{
    QFETCH(int, code);
    QFETCH(QString, box);
    QFETCH(int, logoutMode);
    m_private->appAdminUserSuspend(KorvoCore::SBSessionError(code), QStringLiteral("by test"));
    if (logoutMode >= 0)
        QTRY_COMPARE(m_ui.logouts, QList<int>{logoutMode});
    else
        QVERIFY(m_ui.logouts.isEmpty() || code == 6);
    QCOMPARE(m_ui.boxes.value(0), box);
    QTEST(m_ui.deviceResets, "deviceResets");
}

void tst_KorvoSessionEnd::switchboardErrorStates()
{
    using namespace KorvoCore;
    m_private->appSwitchboardServiceState(ServiceOffline, SBNetworkError, QString(), 0);
    QCOMPARE(m_ui.dashboard, QStringList{QStringLiteral("off/1")});
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::STARTED));

    m_ui.clear();
    m_private->appSwitchboardServiceState(ServiceOffline, SBLogoutUser, QString(), 0);
    QCOMPARE(m_ui.dashboard, QStringList{QStringLiteral("off/0")});
    QVERIFY(m_ui.boxes.isEmpty());

    m_ui.clear();
    m_private->logStateTransition(KorvoApplicationState::LOGIN_COMPLETE);
    m_private->appSwitchboardServiceState(ServiceOffline, SBLogoutUser, QString(), 0);
    QCOMPARE(m_ui.boxes.size(), 1);
    QVERIFY(m_ui.boxes.first().startsWith(QStringLiteral("Switchboard currently unavailable at login time.")));
    QTRY_COMPARE(m_private->applicationState(), int(KorvoApplicationState::LOGOUT));
}

void tst_KorvoSessionEnd::deviceResetKeepsOnlyTheDeviceFiles()
{
    KorvoSettings *settings = KorvoSettings::instance();
    KorvoSettings::setLastSuccessfulUser(settings, QStringLiteral("alice"));
    for (const QString &name : {QStringLiteral("ds.kor"), KorvoDBAdapter::dbFileName(), QStringLiteral("metrics.db"),
                                QStringLiteral("stale.kor")})
        touchDataFile(name);
    writeCachedKeys();
    m_private->serversSettings()->setValue(QStringLiteral("probe"), 1);
    QVERIFY(m_private->keyStorageWiring() && m_private->keyStorageWiring()->metricsMgr());

    LogCapture log;
    m_private->appResetDevice();

    QCOMPARE(m_ui.deviceResets, 1);
    QCOMPARE(log.count(QStringLiteral("CLIENT METRICS: Interface is now reset")), 1);
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::LOGOUT));
    const QStringList left = QDir(m_env->data()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : left) {
        QVERIFY2(QStringList({"settings", "servers", "bootstrap", "bootstrap.default", "ds.kor"}).contains(name)
                     || name.startsWith(QLatin1Char('.')),
                 qPrintable(name));
    }
    QVERIFY(left.contains(QStringLiteral("ds.kor")));
    QCOMPARE(cachedKeysLeft(), 0);
    QVERIFY(KorvoSettings::lastSuccessfulUser(settings).isEmpty());
    QCOMPARE(KorvoSettings::settingsMigrationVersion(settings), 3);
    QVERIFY(!m_private->serversSettings()->contains(QStringLiteral("probe")));
}

void tst_KorvoSessionEnd::sessionExpiryReauthentication()
{
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    LogCapture log;
    // Still valid after the re-authentication: the logout is called off.
    environment->setSessionExpiresAt(QDateTime::currentSecsSinceEpoch() + 3600);
    m_private->onSessionExpired();
    m_private->onSessionExpired();
    QCOMPARE(log.count(QStringLiteral("Session expired - attempting reauth before logout")), 1);
    m_private->onReauthCompleted();
    QVERIFY(log.contains(QStringLiteral("Session reauth successful - logout cancelled")));
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::STARTED));

    // Still expired: signed out with the banner.
    environment->setSessionExpiresAt(QDateTime::currentSecsSinceEpoch() - 10);
    m_private->onSessionExpired();
    m_private->onReauthCompleted();
    QVERIFY(log.contains(QStringLiteral("Session still expired after reauth - logging out user")));
    QVERIFY(m_ui.banner);
    QTRY_COMPARE(m_private->applicationState(), int(KorvoApplicationState::LOGOUT));
    // A completion without a pending expiry does nothing.
    m_ui.clear();
    m_private->onReauthCompleted();
    QVERIFY(!m_ui.banner);
}

void tst_KorvoSessionEnd::ordersArriveThroughTheWiring()
{
    KorvoSessionEndWiring::connectPrivatePart(m_private);
    LogCapture log;
    emit KorvoRuntime::environmentMgr()->signalSessionExpired();
    QTRY_VERIFY(log.contains(QStringLiteral("Session expired - attempting reauth before logout")));
    m_private->onReauthCompleted(); // settles the pending re-authentication

    KorvoCore::KorvoSwitchboardService *switchboard = KorvoRuntime::switchboardService();
    if (!switchboard)
        QSKIP("no switchboard service in this runtime");
    emit switchboard->signalAdminSettingsUpdate(600);
    QTRY_VERIFY(log.contains(QStringLiteral("RELOGIN BACKOFF: From admin settings update, Delay = 600 secs.")));
    emit switchboard->signalAdminDeviceSuspend();
    QTRY_COMPARE(m_ui.suspensions.size(), 1);
    QCOMPARE(m_ui.suspensions.first().value(QStringLiteral("errorCode")).toString(),
             QStringLiteral("ADMIN_DEVICE_SUSPEND"));
    emit switchboard->signalState(KorvoCore::ServiceOffline, KorvoCore::SBNetworkError, QString(), 0);
    QTRY_COMPARE(m_ui.dashboard, QStringList{QStringLiteral("off/1")});
    emit switchboard->signalAdminUserSuspend(1, QString());
    QTRY_COMPARE(m_ui.logouts, QList<int>{int(KorvoLoginMode::LOGIN_NATIVE)});
}

void tst_KorvoSessionEnd::reloginReplies_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<bool>("pwflag");
    QTest::addColumn<bool>("sso");
    QTest::addColumn<int>("endState");
    QTest::addColumn<int>("logoutMode"); // -1: none
    QTest::addColumn<QString>("backoff"); // the logged delay, or "" for none

    const int failed = KorvoApplicationState::RELOGIN_FAILED;
    const int logout = KorvoApplicationState::LOGOUT;
    const int native = int(KorvoLoginMode::LOGIN_NATIVE);
    const int network = KorvoCore::KorvoServerAPI::ApiNetworkFailure;
    QTest::newRow("host not found") << network << 3 << false << false << failed << -1 << "Delay = 1 secs";
    QTest::newRow("cancelled") << network << 5 << false << false << failed << -1 << "Delay = 1 secs";
    QTest::newRow("temporary failure") << network << 7 << false << false << failed << -1 << "Delay = 1 secs";
    QTest::newRow("connection refused waits") << network << 1 << false << false << failed << -1 << "Delay = ";
    QTest::newRow("server error waits") << 17 << 0 << false << false << failed << -1 << "Delay = ";
    QTest::newRow("user suspended") << 3 << 0 << false << false << logout << native << "Delay = ";
    QTest::newRow("device suspended, sso") << 4 << 0 << false << true << logout
                                           << int(KorvoLoginMode::LOGIN_SSO_KICKOUT) << "Delay = ";
    QTest::newRow("sso expired") << 56 << 0 << false << true << logout << int(KorvoLoginMode::LOGIN_SSO_EXPIRED)
                                 << "Delay = ";
    QTest::newRow("sso expired, native account") << 56 << 0 << false << false << logout << native << "Delay = ";
    // A successful relogin that reports the password changed elsewhere.
    QTest::newRow("pwflag 1") << 0 << 0 << true << false << logout << native << "";
}

void tst_KorvoSessionEnd::reloginReplies()
{
    QFETCH(int, apiStatus);
    QFETCH(int, networkError);
    QFETCH(bool, pwflag);
    QFETCH(bool, sso);
    QFETCH(int, logoutMode);
    QFETCH(QString, backoff);

    KorvoSettings::setSsoNetworkId(KorvoSettings::instance(), sso ? QStringLiteral("acme-sso") : QString());
    m_private->logStateTransition(KorvoApplicationState::RELOGIN_STARTED);
    QSignalSpy online(m_private, &KorvoClientSdkPrivate::signalOnlineFlag);
    auto *ls = new KorvoCore::KorvoLoginContext(nullptr);
    ls->apiStatus = apiStatus;
    ls->networkError = networkError;
    ls->errorText = QStringLiteral("server said no");
    ls->passwordChangedElsewhere = pwflag;
    QPointer<KorvoCore::KorvoLoginContext> guard(ls);

    LogCapture log;
    m_private->slotReloginDone(ls);
    QFETCH(int, endState);
    QTRY_COMPARE(m_private->applicationState(), endState);
    if (logoutMode >= 0)
        QTRY_COMPARE(m_ui.logouts, QList<int>{logoutMode});
    else
        QVERIFY(m_ui.logouts.isEmpty());
    if (backoff.isEmpty()) {
        QVERIFY(!log.contains(QStringLiteral("RELOGIN BACKOFF")));
    } else {
        QVERIFY(log.contains(QStringLiteral("RELOGIN BACKOFF: ") + backoff));
        // Only the three network errors retry after one second.
        if (networkError != 3 && networkError != 5 && networkError != 7)
            QVERIFY(!log.contains(QStringLiteral("RELOGIN BACKOFF: Delay = 1 secs")));
        QVERIFY(!online.isEmpty() && !online.first().first().toBool());
    }
    // The context is released on every path.
    QTRY_VERIFY(guard.isNull());
    KorvoSettings::setSsoNetworkId(KorvoSettings::instance(), QString());
}

void tst_KorvoSessionEnd::settingsReloginReplies()
{
    m_private->logStateTransition(KorvoApplicationState::RELOGIN_STARTED);
    auto *failed = new KorvoCore::KorvoLoginContext(nullptr);
    failed->apiStatus = 17;
    LogCapture log;
    m_private->settingsReloginDone(failed);
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::RELOGIN_FAILED));
    QVERIFY(log.contains(QStringLiteral("RELOGIN BACKOFF: Delay = ")));

    m_private->logStateTransition(KorvoApplicationState::RELOGIN_STARTED);
    QSignalSpy online(m_private, &KorvoClientSdkPrivate::signalOnlineFlag);
    m_private->settingsReloginDone(new KorvoCore::KorvoLoginContext(nullptr));
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::STARTED));
    QVERIFY(log.contains(QStringLiteral("APPLICATION STATE TRANSITION: RELOGIN_COMPLETE")));
    QCOMPARE(online.count(), 1);

    // Outside a relogin the reply is only released.
    QPointer<KorvoCore::KorvoLoginContext> late(new KorvoCore::KorvoLoginContext(nullptr));
    m_private->settingsReloginDone(late.data());
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::STARTED));
    QTRY_VERIFY(late.isNull());
}

void tst_KorvoSessionEnd::reloginTakesTheReplysNetwork()
{
    // A session signed in to "net-1"; the server moved the account since.
    auto *session = new KorvoCore::KorvoSession(1); // the session layer owns it until its close
    session->setLoginNetworkId(QStringLiteral("net-1"));
    session->setNetworkVersion(1);
    m_private->m_activeSession = session;
    m_private->m_initialNetworkConfigPending = false; // a running session
    m_private->logStateTransition(KorvoApplicationState::RELOGIN_STARTED);

    auto *ls = new KorvoCore::KorvoLoginContext(session);
    ls->result = 1;
    ls->networkName = QStringLiteral("net-2");
    ls->networkVersion = 7;
    // The stored configuration is current: no fetch, straight to the end.
    ls->securityGroupId = m_private->serversSettings()->value(QStringLiteral("lastSecurityGroupId")).toString();
    ls->networkConfigModified = m_private->serversSettings()->value(QStringLiteral("lastModified"), -1).toLongLong();
    m_private->slotReloginDone(ls);

    QTRY_COMPARE(m_private->applicationState(), int(KorvoApplicationState::STARTED));
    QCOMPARE(session->loginNetworkId(), QStringLiteral("net-2"));
    QCOMPARE(session->networkVersion(), 7);
    m_private->m_statusTimer.stop();
    m_private->m_activeSession.clear();
    KorvoCore::KorvoSessionState::setActiveSession(nullptr);
    delete session;
}

void tst_KorvoSessionEnd::logoutSpreadsEnterpriseSignInsOverServers_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<bool>("randomize");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<bool>("moved");

    QTest::newRow("enterprise, spread") << 2 << true << false << true;
    QTest::newRow("enterprise, not spread") << 2 << false << false << false;
    QTest::newRow("enterprise, closing") << 2 << true << true << false;
    QTest::newRow("professional") << 1 << true << false << false;
}

void tst_KorvoSessionEnd::logoutSpreadsEnterpriseSignInsOverServers()
{
    QFETCH(int, clientType);
    QFETCH(bool, randomize);
    QFETCH(bool, closing);
    QFETCH(bool, moved);

    const QString first = QStringLiteral("https://one.example.org");
    const QString second = QStringLiteral("https://two.example.org");
    // The current server of an enterprise client is its bootstrap base URL.
    const int previousType = KorvoStartValues::clientType();
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    auto restore = qScopeGuard([previousType] {
        KorvoStartValues::setClientType(previousType);
        KorvoClientSettings::instance()->setRandomizeDomains(false);
    });
    KorvoServerModel *model = m_private->serverModel();
    model->setServers({first, second});
    model->changeServer(first, false);
    QCOMPARE(model->currentHost(), first);
    KorvoStartValues::setClientType(clientType);
    KorvoClientSettings::instance()->setRandomizeDomains(randomize);

    LogCapture log;
    m_private->appLogout(closing, KorvoLoginMode::LOGIN_NATIVE, QString());

    // The only other server is the random pick.
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    QCOMPARE(model->currentHost(), moved ? second : first);
    QCOMPARE(log.count(QStringLiteral("DATA RETENTION: bot clear.")), 1);
    QCOMPARE(m_private->applicationState(),
             int(closing ? KorvoApplicationState::QUIT : KorvoApplicationState::LOGOUT));
}

void tst_KorvoSessionEnd::logoutForgetsTheNetworksComplianceBot()
{
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    QVERIFY(environment->setComplianceBot(QStringLiteral("compliance_acme_bot"), QStringLiteral("bot@acme"),
                                          QStringLiteral("aa11"), true, false, QStringLiteral("acme")));
    QVERIFY(environment->isComplianceConfigValid());
    QSignalSpy validChanged(environment.get(), &EnvironmentMgr::signalComplianceConfigValidChanged);

    LogCapture log;
    m_private->appLogout(false, KorvoLoginMode::LOGIN_NATIVE, QString());

    QCOMPARE(log.count(QStringLiteral("DATA RETENTION: bot clear.")), 1);
    QCOMPARE(validChanged.count(), 1);
    QVERIFY(environment->complianceBotName().isEmpty());
    QVERIFY(environment->complianceBotUname().isEmpty());
    QVERIFY(environment->complianceBotKey().isEmpty());
    QVERIFY(!environment->isComplianceConfigValid());
    // Until the next network's policy names its own.
    QVERIFY(environment->setComplianceBot(QStringLiteral("compliance_next_bot"), QStringLiteral("bot@next"),
                                          QStringLiteral("bb22"), true, false, QStringLiteral("next")));
    QVERIFY(environment->isComplianceConfigValid());
    QCOMPARE(environment->complianceBotName(), QStringLiteral("compliance_next_bot"));
}

void tst_KorvoSessionEnd::closingLogoutSilencesTheServices()
{
    QObject *messages = KorvoRuntime::messageService();
    QObject *database = KorvoRuntime::databaseService();
    QObject *directs = KorvoRuntime::oneToOneMgr();
    if (!messages || !database || !directs)
        QSKIP("this runtime lacks a service the closing logout silences");
    m_private->watchMessageService();
    connect(database, &QObject::objectNameChanged, m_private, &QObject::deleteLater);
    connect(directs, &QObject::objectNameChanged, &m_ui, &QObject::deleteLater);

    m_private->appLogout(true, KorvoLoginMode::LOGIN_NATIVE, QString());

    // Nothing was left to disconnect: the logout did it.
    QVERIFY(!messages->disconnect(m_private));
    QVERIFY(!database->disconnect(m_private));
    QVERIFY(!directs->disconnect(&m_ui));
}

// The end of the session sync submits the room status and recovery request:
// at once with no window on a first log-in, else after 5 s with two days,
// and only for the session it was armed for.
void tst_KorvoSessionEnd::roomStatusAfterTheSessionSync()
{
    using namespace KorvoCore;
    KorvoTaskService *tasks = KorvoRuntime::taskService();
    QVERIFY(tasks);
    emit tasks->signalLogin();
    QTRY_VERIFY(tasks->isLoggedIn());
    QList<int> windows;
    const QMetaObject::Connection seen = connect(
        tasks, &KorvoTaskService::signalMakeRequest, this,
        [&windows](KorvoRequestContext *context) {
            if (auto *status = qobject_cast<KorvoRoomStatusAndRecoveryContext *>(context))
                windows.append(status->recoveryWindowSecs);
        },
        Qt::DirectConnection);
    KorvoSettings *settings = KorvoSettings::instance();
    QPointer<KorvoSession> session(new KorvoSession(1)); // the session layer owns it until its close
    m_private->m_activeSession = session.data();
    m_private->m_networkConfigChanged = false;

    // First log-in: at once, every unsynced room asked; the mark is cleared.
    KorvoSettings::setFirstLogin(settings, true);
    {
        LogCapture log;
        m_private->appSwitchboardServiceState(ServiceOnline, SBSessionSyncEnd, QString(), 0);
        QCOMPARE(windows, QList<int>{0});
        QVERIFY(!m_private->m_roomStatusTimer || !m_private->m_roomStatusTimer->isActive());
        QVERIFY(!KorvoSettings::firstLogin(settings));
        // It ran on the task thread and deleted itself.
        QTRY_VERIFY(log.contains(QStringLiteral("ROOM STATUS AND RECOVERY: All rooms are synced.")));
    }

    // A later log-in: nothing yet, then the two-day window after 5 s.
    windows.clear();
    m_private->appSwitchboardServiceState(ServiceOnline, SBSessionSyncEnd, QString(), 0);
    QVERIFY(windows.isEmpty());
    QVERIFY(m_private->m_roomStatusTimer && m_private->m_roomStatusTimer->isActive());
    QCOMPARE(m_private->m_roomStatusTimer->interval(), 5000);
    m_private->m_roomStatusTimer->start(0);
    QTRY_COMPARE(windows, QList<int>{172800});

    // Armed, then the user logs out: the tick submits nothing.
    windows.clear();
    m_private->appSwitchboardServiceState(ServiceOnline, SBSessionSyncEnd, QString(), 0);
    m_private->appLogout(false, KorvoLoginMode::LOGIN_NATIVE, QString());
    m_private->m_roomStatusTimer->start(0);
    QTRY_VERIFY(!m_private->m_roomStatusTimer->isActive());
    QCoreApplication::processEvents();
    QVERIFY(windows.isEmpty());

    // Armed for one session, fired under another: nothing either.
    m_private->logStateTransition(KorvoApplicationState::STARTED);
    m_private->m_activeSession = session.data();
    m_private->appSwitchboardServiceState(ServiceOnline, SBSessionSyncEnd, QString(), 0);
    auto *next = new KorvoSession(2);
    m_private->m_activeSession = next;
    m_private->m_roomStatusTimer->start(0);
    QTRY_VERIFY(!m_private->m_roomStatusTimer->isActive());
    QCoreApplication::processEvents();
    QVERIFY(windows.isEmpty());

    disconnect(seen);
    m_private->m_activeSession.clear();
    KorvoSessionState::setActiveSession(nullptr);
    delete next;
    delete session.data();
}

// Room recovery requests that arrive while the client is logged out or
// catching up after sleep wait for the end of the next log-in download.
void tst_KorvoSessionEnd::recoveryRequestsQueueOnLogoutAndWake()
{
    using namespace KorvoCore;
    KorvoMsgSubscriber *manager = KorvoMsgSubscriberMgr::instance()->recoveryMgr();
    if (!manager || !KorvoRuntime::messageService())
        QSKIP("this runtime has no message service or no recovery manager");

    manager->disableRecoveryRequestQueue();
    QVERIFY(KorvoRuntime::messageServiceLogout(nullptr, 0));
    QVERIFY(manager->isQueuingRecoveryRequests());

    // Going to sleep leaves queuing alone; waking turns it on.
    manager->disableRecoveryRequestQueue();
    m_private->slotClientSleepHandler(true);
    QVERIFY(!manager->isQueuingRecoveryRequests());
    m_private->slotClientSleepHandler(false);
    QVERIFY(manager->isQueuingRecoveryRequests());

    // A second wake report while awake changes nothing.
    manager->disableRecoveryRequestQueue();
    m_private->slotClientSleepHandler(false);
    QVERIFY(!manager->isQueuingRecoveryRequests());
}

QTEST_MAIN(tst_KorvoSessionEnd)
#include "tst_KorvoSessionEnd.moc"
