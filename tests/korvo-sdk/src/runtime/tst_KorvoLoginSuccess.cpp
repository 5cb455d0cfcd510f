// The private part's successful login replies: what each reply sets in the
// policy and the preferences (calling, two-factor flags, refresh interval,
// the auto-login check, the user-name mode), the single sign-on checks that
// end a login with a logout, the hosted-network flags handed to the screens,
// the tokens kept in the account, and the check
// of the server's fallback key with its dialogs in the test environments.
//
// Built twice: once in the alpha environment, where the fallback-key dialogs
// show, and once in production, where they only log.
#include "support/FakeKeyStorage.h"
#include "support/LogCapture.h"
#include "support/QuietUI.h"
#include "support/SettingsTestEnv.h"

#include "../session/SessionTestFixture.h"

#include "dbservice/KorvoDatabaseService.h"
#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoBenchmarks.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoLoginMode.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoSaasFlow.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"
#include "signin/KorvoLoginContext.h"
#include "transport/KorvoHttpRequest.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#ifndef KORVO_TEST_ENVIRONMENT
#define KORVO_TEST_ENVIRONMENT 0
#endif

using KorvoCore::KorvoLoginContext;
using KorvoCore::KorvoRuntime;

namespace {

constexpr bool dialogsShown = KORVO_TEST_ENVIRONMENT <= 1;

class RecordingUI : public QuietUI
{
public:
    void appUI_showMessageBox(const QString &text, const QString &title, const QStringList &,
                              ButtonCallback callback, bool, const QJsonObject &) override
    {
        boxes << title + QLatin1Char('|') + text;
        lastCallback = callback;
    }
    void appUI_logoutUser(bool, int mode, const QString &message) override
    {
        logouts << QStringLiteral("%1:%2").arg(mode).arg(message);
    }
    void appUI_resetDevice() override { ++deviceResets; }
    bool appUI_saveLogs(QString &archivePath) override
    {
        archivePath = QStringLiteral("/logs/archive.zip");
        return true;
    }
    QStringList boxes;
    QStringList logouts;
    ButtonCallback lastCallback;
    int deviceResets = 0;
};

} // namespace

class tst_KorvoLoginSuccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void receiptPolicy_data();
    void receiptPolicy();
    void oneTimePasswordLoginLeavesTheAutoLoginCheckAlone();
    void emailAsUserIdFollowsTheLoginName_data();
    void emailAsUserIdFollowsTheLoginName();
    void ssoChecks_data();
    void ssoChecks();
    void hostedNetworkFlags_data();
    void hostedNetworkFlags();
    void ssoTokensKeptInTheAccount();
    void firstLoginTakesTheReplysNetwork();
    void serverFallbackKey_data();
    void serverFallbackKey();
    void startupTimesAroundTheLogin();

private:
    KorvoLoginContext *reply(const QString &code = QString()) const;
    // Hands a reply to the private part; true when it reported success.
    bool deliver(KorvoLoginContext *ls);

    std::unique_ptr<SettingsTestEnv> m_env;
    RecordingUI m_ui;
    KorvoClientSdkPrivate *m_private = nullptr;
};

void tst_KorvoLoginSuccess::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    KorvoRuntime::Setup setup;
    setup.clientType = 2;
    setup.environment = KORVO_TEST_ENVIRONMENT;
    setup.dataDirectory = m_env->data();
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
    QVERIFY(KorvoRuntime::environmentMgr());
    m_private = KorvoClientSdkPrivate::instance(&m_ui);
    QVERIFY(m_private);
}

void tst_KorvoLoginSuccess::cleanupTestCase()
{
    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvoRuntime::shutdownInstance();
}

void tst_KorvoLoginSuccess::init()
{
    m_ui.boxes.clear();
    m_ui.logouts.clear();
    m_ui.lastCallback = nullptr;
    m_ui.deviceResets = 0;
    // A device fixture takes the key store with it when it goes.
    if (!KorvoKeyStorage::instance())
        KorvoKeyStorage::setInstance(new FakeKeyStorage);
    KorvoSettings::instance()->remove(QStringLiteral("sso_networkId"));
    m_private->logStateTransition(KorvoApplicationState::LOGIN_STARTED);
}

// A login reply may start the account load on the database thread, which
// logs as it goes. Qt Test's logger must not be written to from another
// thread while it moves to the next row, so each row waits for that thread.
void tst_KorvoLoginSuccess::cleanup()
{
    KorvoCore::KorvoDatabaseService *service = KorvoRuntime::databaseService();
    QThread *thread = service ? service->workerThread() : nullptr;
    if (thread && thread->isRunning())
        QMetaObject::invokeMethod(QAbstractEventDispatcher::instance(thread), [] {}, Qt::BlockingQueuedConnection);
}

KorvoLoginContext *tst_KorvoLoginSuccess::reply(const QString &code) const
{
    auto *ls = new KorvoLoginContext(nullptr, QStringLiteral("ann@example.com"), QStringLiteral("pw"), code, 3);
    ls->apiStatus = 0;
    ls->result = 1;
    return ls;
}

bool tst_KorvoLoginSuccess::deliver(KorvoLoginContext *ls)
{
    QSignalSpy results(m_private, &KorvoClientSdkPrivate::onboardingLoginResult);
    m_private->slotLoginDone(ls);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QList<QVariant> &arguments : results) {
        if (arguments.at(0).toJsonObject().value(QStringLiteral("success")).toBool())
            return true;
    }
    return false;
}

void tst_KorvoLoginSuccess::receiptPolicy_data()
{
    QTest::addColumn<int>("callApiVersion");
    QTest::addColumn<bool>("federatedBefore");
    QTest::addColumn<bool>("federatedAfter");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("refreshInterval");

    QTest::newRow("no version keeps calling on") << 0 << true << true << QString() << 1800;
    QTest::newRow("no version keeps calling off") << 0 << false << false << QString() << 1800;
    QTest::newRow("version 2 turns it off") << 2 << true << false << QString() << 900;
    QTest::newRow("version 3 turns it on") << 3 << false << true << QStringLiteral("123456") << 600;
    QTest::newRow("version 5 turns it on") << 5 << false << true << QStringLiteral("654321") << 3600;
}

void tst_KorvoLoginSuccess::receiptPolicy()
{
    QFETCH(int, callApiVersion);
    QFETCH(bool, federatedBefore);
    QFETCH(bool, federatedAfter);
    QFETCH(QString, code);
    QFETCH(int, refreshInterval);

    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    environment->setFederatedCalling(federatedBefore);
    // The opposite of what the login must leave.
    environment->setEnabled2FA(code.isEmpty(), false);
    environment->setActive2FA(code.isEmpty(), false);
    KorvoClientSettings::instance()->setIsAutoLoginCheckEnable(false);

    KorvoLoginContext *ls = reply(code);
    ls->callApiVersion = callApiVersion;
    ls->userRefreshInterval = refreshInterval;
    LogCapture log;
    QVERIFY(deliver(ls));

    QCOMPARE(environment->federatedCalling(), federatedAfter);
    QCOMPARE(environment->enabled2FA(), !code.isEmpty());
    QCOMPARE(environment->active2FA(), !code.isEmpty());
    QCOMPARE(environment->memberStatusRefreshInterval(), refreshInterval);
    QCOMPARE(environment->profileRefreshInterval(), refreshInterval);
    QVERIFY(KorvoClientSettings::instance()->isAutoLoginCheckEnable());
    QVERIFY(log.contains(QStringLiteral("USER REFRESH INTERVAL: ")));
    if (!code.isEmpty())
        QVERIFY(!log.contains(code));
}

// A login that had to ask for a one-time password leaves the auto-login
// check off once; the next login turns it on again.
void tst_KorvoLoginSuccess::oneTimePasswordLoginLeavesTheAutoLoginCheckAlone()
{
    KorvoClientSettings *preferences = KorvoClientSettings::instance();
    preferences->setIsAutoLoginCheckEnable(true);
    KorvoLoginContext *asked = reply();
    asked->apiStatus = 52;
    asked->result = 0;
    QVERIFY(!deliver(asked));
    QVERIFY(!preferences->isAutoLoginCheckEnable());

    m_private->logStateTransition(KorvoApplicationState::LOGIN_STARTED);
    QVERIFY(deliver(reply(QStringLiteral("123456"))));
    QVERIFY(!preferences->isAutoLoginCheckEnable());

    m_private->logStateTransition(KorvoApplicationState::LOGIN_STARTED);
    QVERIFY(deliver(reply(QStringLiteral("123456"))));
    QVERIFY(preferences->isAutoLoginCheckEnable());
}

void tst_KorvoLoginSuccess::emailAsUserIdFollowsTheLoginName_data()
{
    QTest::addColumn<QString>("loginName");
    QTest::addColumn<bool>("mode");
    QTest::newRow("an address") << QStringLiteral("Ann@Example.com") << true;
    QTest::newRow("a plain name") << QStringLiteral("ann") << false;
}

// A stored network configuration without a user-name mode takes it from the
// first login's name, into both configuration stores.
void tst_KorvoLoginSuccess::emailAsUserIdFollowsTheLoginName()
{
    QFETCH(QString, loginName);
    QFETCH(bool, mode);

    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    KorvoNetworkSettings *store = m_private->bootstrapSettings();
    KorvoNetworkSettings *defaultStore = m_private->defaultBootstrapSettings();
    store->remove(QStringLiteral("emailAsUserId"));
    defaultStore->remove(QStringLiteral("emailAsUserId"));
    store->setValue(QStringLiteral("baseURL"), QStringLiteral("https://example.invalid"));
    QVERIFY(environment->loadNetworkConfigFromSettings(store));
    environment->setEmailAsUserIdMode(!mode);

    auto *ls = new KorvoLoginContext(nullptr, loginName, QStringLiteral("pw"), QString(), 3);
    ls->apiStatus = 0;
    ls->result = 1;
    QVERIFY(deliver(ls));

    QCOMPARE(environment->emailAsUserIdMode(), mode);
    QCOMPARE(store->value(QStringLiteral("emailAsUserId")).toBool(), mode);
    QCOMPARE(defaultStore->value(QStringLiteral("emailAsUserId")).toBool(), mode);
    // Decided once: a later login under another name keeps it.
    m_private->logStateTransition(KorvoApplicationState::LOGIN_STARTED);
    auto *later = new KorvoLoginContext(nullptr, mode ? QStringLiteral("bob") : QStringLiteral("bob@example.com"),
                                        QStringLiteral("pw"), QString(), 3);
    later->apiStatus = 0;
    later->result = 1;
    QVERIFY(deliver(later));
    QCOMPARE(environment->emailAsUserIdMode(), mode);
}

void tst_KorvoLoginSuccess::ssoChecks_data()
{
    QTest::addColumn<QString>("storedNetwork");
    QTest::addColumn<QString>("companyId");
    QTest::addColumn<bool>("migration");
    QTest::addColumn<int>("update");
    // "" when the login goes on, else "<mode>:<message>" of the logout.
    QTest::addColumn<QString>("logout");
    QTest::addColumn<QString>("storedAfter");

    const QString moved = QStringLiteral("%1:You have been migrated to a new SSO network.")
                              .arg(int(KorvoLoginMode::LOGIN_SSO_EXPIRED));
    QTest::newRow("same network, case aside") << "net-a" << "NET-A" << false << 0 << "" << "net-a";
    // A migration on the stored network demands no upgrade meanwhile.
    QTest::newRow("no company named, upgrade") << "net-a" << "" << true << 2 << "" << "net-a";
    QTest::newRow("another network") << "net-a" << "net-b" << false << 0 << moved << "net-b";
    QTest::newRow("migration named") << "net-a" << "net-a" << true << 0 << moved << "net-a";
    QTest::newRow("no SSO, no migration") << "" << "net-b" << false << 0 << "" << "";
    QTest::newRow("no SSO, migration")
        << "" << "net-b" << true << 0 << QStringLiteral("%1:").arg(int(KorvoLoginMode::LOGIN_SSO_MIGRATION)) << "";
}

void tst_KorvoLoginSuccess::ssoChecks()
{
    QFETCH(QString, storedNetwork);
    QFETCH(QString, companyId);
    QFETCH(bool, migration);
    QFETCH(int, update);
    QFETCH(QString, logout);
    QFETCH(QString, storedAfter);

    KorvoSettings *settings = KorvoSettings::instance();
    if (!storedNetwork.isEmpty())
        KorvoSettings::setSsoNetworkId(settings, storedNetwork);
    KorvoLoginContext *ls = reply();
    ls->companyId = companyId;
    ls->migrationNeeded = migration;
    ls->updateAvailable = update > 0;
    ls->updateRequired = update > 1;
    QSignalSpy online(m_private, &KorvoClientSdkPrivate::signalOnlineFlag);
    const bool succeeded = deliver(ls);

    QCOMPARE(succeeded, logout.isEmpty());
    QCOMPARE(m_ui.logouts, logout.isEmpty() ? QStringList() : QStringList{logout});
    QCOMPARE(KorvoSettings::ssoNetworkId(settings), storedAfter);
    if (!logout.isEmpty())
        QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::LOGOUT));
    m_private->logStateTransition(KorvoApplicationState::INITIALIZED);
}

void tst_KorvoLoginSuccess::hostedNetworkFlags_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<bool>("invites");
    // A reply whose receipt lacked the flags: the context kept its defaults.
    QTest::addColumn<bool>("unread");
    // The single sign-on migration ends the login with a logout after the copy.
    QTest::addColumn<bool>("migration");

    QTest::newRow("administrator of a hosted network") << true << true << true << false << false;
    QTest::newRow("member, invites allowed") << false << true << true << false << false;
    QTest::newRow("administrator elsewhere") << true << false << false << false << false;
    QTest::newRow("all off") << false << false << false << false << false;
    QTest::newRow("flags missing from the reply") << false << false << false << true << false;
    QTest::newRow("login ended by a migration") << true << false << true << false << true;
}

// Every successful reply restates the three flags and announces each once,
// whether or not it changed; the other properties stay as they were.
void tst_KorvoLoginSuccess::hostedNetworkFlags()
{
    QFETCH(bool, admin);
    QFETCH(bool, hosted);
    QFETCH(bool, invites);
    QFETCH(bool, unread);
    QFETCH(bool, migration);

    KorvoSaasFlow *flow = m_private->saasFlow();
    QVERIFY(flow);
    QCOMPARE(flow->parent(), m_private);
    QCOMPARE(flow->ui(), &m_ui);
    // The opposite of the reply where it says something, so a missed copy shows.
    flow->setIsAdmin(unread || !admin);
    flow->setIsUvoNetwork(unread || !hosted);
    flow->setAllowNetworkInvites(unread || !invites);
    flow->setEmail(QStringLiteral("ann@example.com"));
    flow->setCompanyId(QStringLiteral("net-a"));

    KorvoLoginContext *ls = reply();
    if (!unread) {
        ls->administrator = admin;
        ls->cloudNetwork = hosted;
        ls->networkInvitesAllowed = invites;
    }
    ls->migrationNeeded = migration;
    QSignalSpy adminChanged(flow, &KorvoSaasFlow::isAdminChanged);
    QSignalSpy hostedChanged(flow, &KorvoSaasFlow::isUvoNetworkChanged);
    QSignalSpy invitesChanged(flow, &KorvoSaasFlow::allowNetworkInvitesChanged);
    QSignalSpy othersChanged(flow, &KorvoSaasFlow::emailChanged);
    QSignalSpy companyChanged(flow, &KorvoSaasFlow::companyIdChanged);
    QCOMPARE(deliver(ls), !migration);

    QCOMPARE(flow->isAdmin(), admin);
    QCOMPARE(flow->isUvoNetwork(), hosted);
    QCOMPARE(flow->allowNetworkInvites(), invites);
    QCOMPARE(adminChanged.count(), 1);
    QCOMPARE(hostedChanged.count(), 1);
    QCOMPARE(invitesChanged.count(), 1);
    QCOMPARE(othersChanged.count() + companyChanged.count(), 0);
    QCOMPARE(flow->email(), QStringLiteral("ann@example.com"));
    QCOMPARE(flow->companyId(), QStringLiteral("net-a"));
    m_private->logStateTransition(KorvoApplicationState::INITIALIZED);
}

// The single sign-on tokens of the login reach the account; an empty one
// keeps the stored token, and an unchanged pair writes nothing.
void tst_KorvoLoginSuccess::ssoTokensKeptInTheAccount()
{
    SessionTestFixture device;
    // The task service this test never started stays registered with the
    // session; its close need not wait for it.
    KorvoCore::KorvoSession::setCloseWaitLimit(std::chrono::milliseconds(200));
    device.installCachedKeys();
    QVERIFY(device.loginCached()->status() == 1);
    KorvoSettings::setSsoNetworkId(KorvoSettings::instance(), QStringLiteral("net-a"));
    // A device that signed in before: no conversation restore follows.
    KorvoSettings::setFirstLogin(KorvoSettings::instance(), false);

    struct Step
    {
        QString access, refresh, expectAccess, expectRefresh, line;
    };
    const Step steps[] = {
        {"a1", "r1", "a1", "r1", "KORVO ACCOUNT: SUCCESSFULLY SAVED SSO TOKENS"},
        {"a2", "", "a2", "r1", "KORVO ACCOUNT: SUCCESSFULLY SAVED ACCESS TOKEN"},
        {"a2", "r2", "a2", "r2", "KORVO ACCOUNT: SUCCESSFULLY SAVED REFRESH TOKEN"},
        {"a2", "r2", "a2", "r2", "KORVO ACCOUNT: BOTH SSO TOKENS NOT UPDATED ON SET, WILL NOT WRITE TO DB"},
    };
    for (const Step &step : steps) {
        m_private->logStateTransition(KorvoApplicationState::LOGIN_STARTED);
        KorvoLoginContext *ls = reply();
        ls->companyId = QStringLiteral("net-a");
        ls->oidcAccessToken = step.access;
        ls->oidcRefreshToken = step.refresh;
        LogCapture log;
        QVERIFY(deliver(ls));
        QVERIFY2(log.contains(step.line), qPrintable(step.line));
        QVERIFY(!log.contains(QStringLiteral("a1")) && !log.contains(QStringLiteral("r2")));
        // Read back from the stored row, not from the record in memory.
        QCOMPARE(SessionTestFixture::scalar(QStringLiteral("SELECT ssoAccessToken FROM Korvo_Account")).toString(),
                 step.expectAccess);
        QCOMPARE(SessionTestFixture::scalar(QStringLiteral("SELECT ssoRefreshToken FROM Korvo_Account")).toString(),
                 step.expectRefresh);
    }
    m_private->logStateTransition(KorvoApplicationState::INITIALIZED);
}

// The session's network id comes from the reply, as a relogin's does: the
// data-retention and network-settings checks compare it with the account's.
void tst_KorvoLoginSuccess::firstLoginTakesTheReplysNetwork()
{
    SessionTestFixture device;
    KorvoCore::KorvoSession::setCloseWaitLimit(std::chrono::milliseconds(200));
    device.installCachedKeys();
    QVERIFY(device.loginCached()->status() == 1);
    KorvoSettings::setFirstLogin(KorvoSettings::instance(), false);
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    QVERIFY(session);
    session->setLoginNetworkId(QStringLiteral("net-old"));

    KorvoLoginContext *ls = reply();
    ls->networkName = QStringLiteral("net-7");
    ls->networkVersion = 4;
    QVERIFY(deliver(ls));
    QCOMPARE(session->loginNetworkId(), QStringLiteral("net-7"));
    QCOMPARE(session->networkVersion(), 4);
    m_private->logStateTransition(KorvoApplicationState::INITIALIZED);
}

void tst_KorvoLoginSuccess::serverFallbackKey_data()
{
    QTest::addColumn<bool>("relogin");
    QTest::addColumn<int>("serverKey");
    QTest::addColumn<qint64>("kept");
    // The box title, or "" for none.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("line");

    const QString corrupt = dialogsShown ? QStringLiteral("CORRUPT MESSAGE KEYS ERROR") : QString();
    const QString inconsistent = dialogsShown ? QStringLiteral("INCONSISTENT MESSAGE KEYS WARNING") : QString();
    // The client holds fallback keys 120 and 150 (150 the latest).
    QTest::newRow("the latest") << false << 150 << qint64(150) << QString() << QString();
    QTest::newRow("an older active one") << false << 120 << qint64(120) << QString() << QString();
    QTest::newRow("never made") << false << 130 << qint64(-7) << corrupt
                                << QStringLiteral("Is not a recognized client active fallback key");
    QTest::newRow("newer than ours") << false << 160 << qint64(160) << inconsistent
                                     << QStringLiteral("Seems fallback key is greater");
    QTest::newRow("a relogin takes it as it is") << true << 130 << qint64(130) << QString() << QString();
    // A 32-bit id with its top bit set is kept sign-extended.
    QTest::newRow("relogin, top bit set") << true << int(0xFFFFFFF0u) << qint64(-16) << QString() << QString();
}

void tst_KorvoLoginSuccess::serverFallbackKey()
{
    QFETCH(bool, relogin);
    QFETCH(int, serverKey);
    QFETCH(qint64, kept);
    QFETCH(QString, box);
    QFETCH(QString, line);

    SessionTestFixture device;
    for (qint32 id : {120, 150}) {
        KorvoCore::KorvoKeyPair pair(true, 0, id, QByteArray("sealed"), QByteArray("pub"), 0);
        QVERIFY(pair.save());
    }
    // A relogin takes the server's id unchecked: a known start.
    auto *start = new KorvoLoginContext(nullptr);
    start->fallbackKeyId = -7;
    m_private->startNetworkConfig(start);
    delete start;
    QCOMPARE(m_private->fallbackKeyId(), qint64(-7));
    m_ui.boxes.clear();

    KorvoLoginContext *ls = relogin ? new KorvoLoginContext(nullptr) : reply();
    ls->fallbackKeyId = serverKey;
    LogCapture log;
    m_private->startNetworkConfig(ls);
    delete ls;

    QCOMPARE(m_private->fallbackKeyId(), kept);
    if (!line.isEmpty())
        QVERIFY(log.contains(line));
    const QStringList shown = m_ui.boxes.filter(QStringLiteral("MESSAGE KEYS"));
    if (box.isEmpty()) {
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char(';'))));
        return;
    }
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith(box + QLatin1Char('|')));
    QVERIFY(shown.first().endsWith(QStringLiteral("Logs have been saved to\n/logs/archive.zip")));
    // Only the corrupt-keys box resets the device when answered.
    m_ui.lastCallback(0);
    QCOMPARE(m_ui.deviceResets > 0, box.startsWith(QStringLiteral("CORRUPT")));
}

// The pre-login time ends when the login request is built, and the
// post-login time starts at the reply, not at the pre-login start.
void tst_KorvoLoginSuccess::startupTimesAroundTheLogin()
{
    KorvoBenchmarks::reset();
    KorvoRuntime::benchmarkPreLogin(true);
    KorvoLoginContext *ls = reply();
    m_private->watchLoginRequest(ls);
    LogCapture log;
    QTest::qWait(60);
    // Waiting records nothing; building the request does, once. (The phases
    // share one timer that other start-up steps of this process restart, so
    // the recorded length itself is not compared here.)
    QCOMPARE(log.count(QStringLiteral("RUNTIME: Benchmark Load Time (PreLogin)")), 0);
    delete ls->createRequest(); // not prepared: no request, but its start counts
    delete ls->createRequest();
    QTRY_COMPARE(log.count(QStringLiteral("RUNTIME: Benchmark Load Time (PreLogin)")), 1);
    QVERIFY(KorvoBenchmarks::recorded(KorvoBenchmarks::PreLogin) > 0);

    QTest::qWait(60);
    ls->apiStatus = 0; // the unprepared build marked it failed
    // Bounded by the time since the reply, whatever the machine's load: a
    // post-login time taken from the pre-login start would be 60 ms longer.
    QElapsedTimer sinceReply;
    sinceReply.start();
    QVERIFY(deliver(ls));
    KorvoRuntime::benchmarkPostLogin(false);
    const qint64 postLogin = KorvoBenchmarks::recorded(KorvoBenchmarks::PostLogin);
    QVERIFY2(postLogin >= 0 && postLogin <= sinceReply.elapsed(), qPrintable(QString::number(postLogin)));
    QCOMPARE(log.count(QStringLiteral("RUNTIME: Benchmark Load Time (PostLogin)")), 1);
    KorvoBenchmarks::reset();
}

QTEST_MAIN(tst_KorvoLoginSuccess)
#include "tst_KorvoLoginSuccess.moc"
