#include "database/KorvoConvoList.h"
#include "environment/EnvironmentMgr.h"
#include "keystorage/KorvoKeyStorage.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoSelectedResend.h"
#include "servers/KorvoGetQuickResponsesContext.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoEdition.h"
#include "settings/KorvoSettings.h"
#include "support/FakeKeyStorage.h"
#include "support/LogCapture.h"
#include "support/QuietUI.h"
#include "support/SettingsTestEnv.h"
#include "transport/KorvoJobSubmitter.h"
#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoTerminateAccountContext.h"

#include <QtTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoRuntime;

namespace {

// Records what the private part asks of the user interface.
class PolicyUI : public QuietUI
{
public:
    QString appUI_appDisplayName() const override { return QStringLiteral("Korvo"); }
    void appUI_showMessageBox(const QString &text, const QString &title, const QStringList &, ButtonCallback,
                              bool, const QJsonObject &) override
    {
        boxes << (title.isEmpty() ? text : title + QLatin1Char('|') + text);
    }
    void appUI_showToast(const QString &title, const QString &text, bool silent) override
    {
        toasts << QStringLiteral("%1|%2|%3").arg(title, text, silent ? "silent" : "sound");
    }
    void appUI_pushNotification(const QString &convoId, const QString &) override { toasts << convoId; }
    void appUI_showMessageToast(const QString &convoId, const QString &title, const QString &text,
                                bool silent) override
    {
        toasts << QStringLiteral("%1|%2|%3|%4").arg(convoId, title, text, silent ? "silent" : "sound");
    }
    bool appUI_isMainWindowActive() const override { return windowActive; }
    void appUI_logoutUser(bool, int mode, const QString &) override { logouts << mode; }
    int appUI_convoCountTotal(bool, KorvoCore::KorvoMessage *) override { return unread; }
    bool appUI_isCallInProgress() const override { return inCall; }
    void appUI_setUnreadBadge(const QImage &badge, int count) override
    {
        badges << (badge.isNull() ? -count - 1 : count);
    }
    void appUI_activateConvo(const QString &vGroupID) override { screens << "open " + vGroupID; }
    void slotRaise() override { screens << QStringLiteral("raise"); }
    void appUI_resetAndShowRegistrationSSOScreen(const QString &value) override { screens << "sso " + value; }
    void slotChangeTTL(const QString &vGroupID, qint64 ttl) override
    {
        changes << QStringLiteral("ttl %1 %2").arg(vGroupID).arg(ttl);
    }
    void slotChangeBOR(const QString &vGroupID, qint64 bor) override
    {
        changes << QStringLiteral("bor %1 %2").arg(vGroupID).arg(bor);
    }
    bool appUI_isServerConnected() const override { return connected; }
    void slotShowServerConnectionError() override { ++connectionErrors; }

    void clear()
    {
        boxes.clear();
        logouts.clear();
        changes.clear();
        connectionErrors = 0;
        connected = true;
        toasts.clear();
        badges.clear();
        screens.clear();
        unread = 0;
        inCall = false;
        windowActive = false;
        appUI_suppressGenericToast = false;
    }

    QStringList boxes;
    QList<int> logouts;
    QStringList changes;
    int connectionErrors = 0;
    bool connected = true;
    QStringList toasts;
    QList<int> badges; // a removed badge as -(count + 1)
    QStringList screens;
    int unread = 0;
    bool inCall = false;
    bool windowActive = false;
};

// The message layer's resend as the private part sees it: it records the
// request and refuses an unknown conversation as the edit manager does.
class RecordingResend : public KorvoSelectedResend
{
public:
    void resendMessageStart(const QString &vGroupID, const QStringList &msgIds, QString &errDetail) override
    {
        calls << vGroupID + QLatin1Char(':') + msgIds.join(QLatin1Char(','));
        if (!knownConvos.contains(vGroupID))
            errDetail = QStringLiteral("Invalid conversation ID.");
    }

    QStringList knownConvos;
    QStringList calls;
};

// The task thread's job queue: keeps what it is given, or refuses it.
class RecordingJobs : public KorvoCore::KorvoJobSubmitter
{
public:
    bool submitJob(KorvoCore::KorvoJobContext *job, bool autoDelete, int) override
    {
        if (refuse)
            return false;
        jobs.emplace_back(job);
        autoDeletes << autoDelete;
        return true;
    }

    bool refuse = false;
    std::vector<std::unique_ptr<KorvoCore::KorvoJobContext>> jobs;
    QList<bool> autoDeletes;
};

} // namespace

// The private part's account operations: the expiry policy on one-to-one
// conversations, the resend of picked messages, the termination's outcome
// and the quick responses.
class tst_KorvoPrivatePolicy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void expiryPolicyChangesOnlyOneToOne_data();
    void expiryPolicyChangesOnlyOneToOne();
    void resendOfPickedMessages_data();
    void resendOfPickedMessages();
    void terminationOutcome_data();
    void terminationOutcome();
    void terminationWithoutASessionFails();
    void quickResponsesReply_data();
    void quickResponsesReply();
    void notificationsWithoutAMessage_data();
    void notificationsWithoutAMessage();
    void noNotificationWithoutASession();
    void messageNotifications_data();
    void messageNotifications();
    void trayMessagesAndClicks();
    void updateCheckByState_data();
    void updateCheckByState();
    void complianceBotHandOver_data();
    void complianceBotHandOver();
    void resetForSsoRegistration();
    void mapsKeyComesFromTheSettings();
    void profileJobsOwnTheirUsersViews();

private:
    void addConvo(const QString &vGroupID, int type, qint64 ttl, qint64 bor);

    std::unique_ptr<SettingsTestEnv> m_env;
    PolicyUI m_ui;
    RecordingResend m_resend;
    KorvoClientSdkPrivate *m_private = nullptr;
};

void tst_KorvoPrivatePolicy::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoKeyStorage::setInstance(new FakeKeyStorage); // owned by the instance slot
    KorvoRuntime::Setup setup;
    setup.clientType = 1;
    setup.environment = 0;
    setup.dataDirectory = m_env->data();
    setup.startServices = false;
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
    QVERIFY(KorvoRuntime::environmentMgr());
    m_private = KorvoClientSdkPrivate::instance(&m_ui);
    QVERIFY(m_private);
    m_private->setSelectedResend(&m_resend);
}

void tst_KorvoPrivatePolicy::cleanupTestCase()
{
    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvoRuntime::shutdownInstance();
}

void tst_KorvoPrivatePolicy::init()
{
    m_ui.clear();
    m_resend.calls.clear();
    m_private->logStateTransition(KorvoApplicationState::STARTED);
}

void tst_KorvoPrivatePolicy::cleanup()
{
    KorvoConvoList *list = KorvoConvo::convoList();
    for (const QString &key : list->keys())
        delete list->removeItem(key);
    std::shared_ptr<EnvironmentMgr> policy = KorvoRuntime::environmentMgr();
    policy->setMaxMessageTTL(0);
    policy->setMaxMessageBOR(0);
}

void tst_KorvoPrivatePolicy::addConvo(const QString &vGroupID, int type, qint64 ttl, qint64 bor)
{
    auto *convo = new KorvoConvo(nullptr, vGroupID);
    convo->convoType = type;
    convo->destructTime = ttl;
    convo->bor = bor;
    KorvoConvo::convoList()->addItem(vGroupID, convo, false);
}

void tst_KorvoPrivatePolicy::expiryPolicyChangesOnlyOneToOne_data()
{
    QTest::addColumn<int>("maxTTL");
    QTest::addColumn<int>("maxBOR");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("ttl");
    QTest::addColumn<qint64>("bor");
    QTest::addColumn<QStringList>("changes");

    const int direct = KorvoConvo::OneToOne;
    QTest::newRow("1:1, both allowed") << 3600 << 60 << direct << qint64(600) << qint64(30) << QStringList();
    QTest::newRow("1:1, expiry over the limit")
        << 3600 << 60 << direct << qint64(86400) << qint64(30) << QStringList{"ttl c 3600"};
    QTest::newRow("1:1, burn-on-read over the limit")
        << 3600 << 60 << direct << qint64(600) << qint64(300) << QStringList{"bor c 60"};
    QTest::newRow("1:1, none where the policy wants one")
        << 3600 << 60 << direct << qint64(0) << qint64(0) << QStringList{"ttl c 3600", "bor c 60"};
    QTest::newRow("1:1, no policy") << 0 << 0 << direct << qint64(86400) << qint64(0) << QStringList();
    QTest::newRow("room keeps a disallowed time")
        << 3600 << 60 << int(KorvoConvo::Room) << qint64(86400) << qint64(300) << QStringList();
    QTest::newRow("group keeps a disallowed time")
        << 3600 << 60 << int(KorvoConvo::Group) << qint64(86400) << qint64(300) << QStringList();
}

void tst_KorvoPrivatePolicy::expiryPolicyChangesOnlyOneToOne()
{
    QFETCH(int, maxTTL);
    QFETCH(int, maxBOR);
    QFETCH(int, type);
    QFETCH(qint64, ttl);
    QFETCH(qint64, bor);

    std::shared_ptr<EnvironmentMgr> policy = KorvoRuntime::environmentMgr();
    policy->setMaxMessageTTL(maxTTL);
    policy->setMaxMessageBOR(maxBOR);
    addConvo(QStringLiteral("c"), type, ttl, bor);

    m_private->appApplyMessageTTLSettings();

    QTEST(m_ui.changes, "changes");
    // The UI's change operations change the conversation, not the policy step.
    auto *convo = qobject_cast<KorvoConvo *>(KorvoConvo::convoList()->findItem(QStringLiteral("c")));
    QVERIFY(convo);
    QCOMPARE(convo->destructTime, ttl);
    QCOMPARE(convo->bor, bor);
}

void tst_KorvoPrivatePolicy::resendOfPickedMessages_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("convo");
    QTest::addColumn<QVariant>("ids");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("connectionErrors");

    const QVariant ids = QStringList{"m1", "unknown", "m2"};
    QTest::newRow("known conversation, some ids unknown")
        << true << "known" << ids << QStringList{"known:m1,unknown,m2"} << QStringList() << 0;
    QTest::newRow("ids as a variant list")
        << true << "known" << QVariant(QVariantList{"m1", "m2"}) << QStringList{"known:m1,m2"} << QStringList()
        << 0;
    QTest::newRow("unknown conversation: the refusal is shown")
        << true << "gone" << ids << QStringList{"gone:m1,unknown,m2"}
        << QStringList{"Notice|Invalid conversation ID."} << 0;
    QTest::newRow("server disconnected: nothing is queued")
        << false << "known" << ids << QStringList() << QStringList() << 1;
}

void tst_KorvoPrivatePolicy::resendOfPickedMessages()
{
    QFETCH(bool, connected);
    QFETCH(QString, convo);
    QFETCH(QVariant, ids);

    m_resend.knownConvos = {QStringLiteral("known")};
    m_ui.connected = connected;
    m_private->appResendSelectedMessagesSlot(false, convo, ids);

    QTEST(m_resend.calls, "calls");
    QTEST(m_ui.boxes, "boxes");
    QTEST(m_ui.connectionErrors, "connectionErrors");
}

void tst_KorvoPrivatePolicy::terminationOutcome_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("loggedOut");

    QTest::newRow("terminated") << 0 << 1 << true;
    QTest::newRow("server refused") << 9 << 1 << false;
    QTest::newRow("status not 1") << 0 << 0 << false;
    QTest::newRow("network failure") << -100 << 1 << false;
}

void tst_KorvoPrivatePolicy::terminationOutcome()
{
    QFETCH(int, apiStatus);
    QFETCH(int, result);
    QFETCH(bool, loggedOut);

    m_private->appSSOTerminateAccount(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("i1"));
    QPointer<KorvoCore::KorvoTerminateAccountContext> context = new KorvoCore::KorvoTerminateAccountContext(nullptr);
    context->apiStatus = apiStatus;
    context->result = result;
    m_private->slotTerminateAccountDone(context);

    if (loggedOut) {
        QTRY_COMPARE(m_ui.logouts, QList<int>{int(KorvoLoginMode::LOGIN_NATIVE)});
        QVERIFY(m_ui.boxes.isEmpty());
    } else {
        QCOMPARE(m_ui.boxes, QStringList{"Failed to terminate account."});
        QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::STARTED));
        QVERIFY(m_ui.logouts.isEmpty());
    }
    // Released on every path.
    QTRY_VERIFY(!context);
}

void tst_KorvoPrivatePolicy::terminationWithoutASessionFails()
{
    QVERIFY(!KorvoCore::KorvoSessionState::activeSession());
    m_private->appSSOTerminateAccount(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("i1"));
    m_private->appGuestAccountTerminationSurveyCompleted();
    QCOMPARE(m_ui.boxes, QStringList{"Failed to terminate account."});
    QVERIFY(m_ui.logouts.isEmpty());
}

void tst_KorvoPrivatePolicy::quickResponsesReply_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<bool>("sso");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QList<int>>("logouts");

    const QStringList none;
    QTest::newRow("success") << 0 << false << QStringList{"On my way", "Call me"} << QList<int>();
    QTest::newRow("user suspended") << 3 << false << none << QList<int>{int(KorvoLoginMode::LOGIN_NATIVE)};
    QTest::newRow("device suspended, sso")
        << 4 << true << none << QList<int>{int(KorvoLoginMode::LOGIN_SSO_KICKOUT)};
    QTest::newRow("other error") << 9 << false << none << QList<int>();
}

void tst_KorvoPrivatePolicy::quickResponsesReply()
{
    QFETCH(int, apiStatus);
    QFETCH(bool, sso);
    QFETCH(QList<int>, logouts);

    std::shared_ptr<EnvironmentMgr> policy = KorvoRuntime::environmentMgr();
    policy->setQuickResponses({});
    KorvoSettings::setSsoNetworkId(KorvoSettings::instance(), sso ? QStringLiteral("acme-sso") : QString());
    QPointer<KorvoGetQuickResponsesContext> context = new KorvoGetQuickResponsesContext(nullptr);
    context->apiStatus = apiStatus;
    context->errorText = QStringLiteral("Suspended by your administrator");
    context->quickResponses = {QStringLiteral("On my way"), QStringLiteral("Call me")};
    m_private->quickResponsesDone(context);

    QTEST(policy->quickResponses(), "stored");
    QTRY_COMPARE(m_ui.logouts, logouts);
    QCOMPARE(m_ui.boxes, logouts.isEmpty() ? QStringList() : QStringList{"Suspended by your administrator"});
    QTRY_VERIFY(!context);
    KorvoSettings::setSsoNetworkId(KorvoSettings::instance(), QString());
}

void tst_KorvoPrivatePolicy::notificationsWithoutAMessage_data()
{
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("unread");
    QTest::addColumn<bool>("suppressed");
    QTest::addColumn<bool>("inCall");
    QTest::addColumn<QStringList>("toasts");
    QTest::addColumn<int>("badge");

    QTest::newRow("badge refresh only") << false << true << 3 << false << false << QStringList() << 3;
    QTest::newRow("one unread") << true << true << 1 << false << false
                                << QStringList{"Korvo|You have 1 new message|sound"} << 1;
    QTest::newRow("many unread, in a call") << true << true << 12 << false << true
                                            << QStringList{"Korvo|You have 12 new messages|silent"} << 12;
    QTest::newRow("none unread") << true << true << 0 << false << false
                                 << QStringList{"Korvo|You have a new message|sound"} << -1;
    QTest::newRow("none unread, generic toast held back") << true << true << 0 << true << false << QStringList()
                                                          << -1;
    QTest::newRow("notifications off") << true << false << 5 << false << false << QStringList() << 5;
}

void tst_KorvoPrivatePolicy::notificationsWithoutAMessage()
{
    QFETCH(bool, notify);
    QFETCH(bool, enabled);
    QFETCH(bool, suppressed);

    KorvoCore::KorvoSession session(1);
    KorvoCore::KorvoSessionState::setActiveSession(&session);
    auto restore = qScopeGuard([] { KorvoCore::KorvoSessionState::setActiveSession(nullptr); });
    KorvoClientSettings::instance()->setEnableNotifications(enabled);
    QFETCH(int, unread);
    QFETCH(bool, inCall);
    m_ui.unread = unread;
    m_ui.inCall = inCall;
    m_ui.appUI_suppressGenericToast = suppressed;

    m_private->showMessageNotification(notify, nullptr);

    QTEST(m_ui.toasts, "toasts");
    QFETCH(int, badge);
    QCOMPARE(m_ui.badges, QList<int>{badge});
    KorvoClientSettings::instance()->setEnableNotifications(true);
}

void tst_KorvoPrivatePolicy::noNotificationWithoutASession()
{
    QVERIFY(!KorvoCore::KorvoSessionState::activeSession());
    m_ui.unread = 4;
    m_private->showMessageNotification(true, nullptr);
    QVERIFY(m_ui.toasts.isEmpty());
    QVERIFY(m_ui.badges.isEmpty());
}

void tst_KorvoPrivatePolicy::messageNotifications_data()
{
    QTest::addColumn<int>("convoType");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<QStringList>("toasts");

    QTest::newRow("room text") << int(KorvoConvo::Room) << quint64(0) << false << false
                               << QStringList{"Sops|Korvo|Bob sent a message in Ops|sound"};
    QTest::newRow("room text, anonymous") << int(KorvoConvo::Room) << quint64(0) << true << true
                                          << QStringList{"Sops|Korvo|You have a new message|sound"};
    QTest::newRow("room set to mentions only, no mention") << int(KorvoConvo::Room) << quint64(1) << false
                                                           << false << QStringList();
}

void tst_KorvoPrivatePolicy::messageNotifications()
{
    QFETCH(int, convoType);
    QFETCH(quint64, flags);
    QFETCH(bool, anonymous);
    QFETCH(bool, windowActive);
    QFETCH(QStringList, toasts);

    KorvoCore::KorvoSession session(1);
    KorvoCore::KorvoSessionState::setActiveSession(&session);
    auto restore = qScopeGuard([] {
        KorvoCore::KorvoSessionState::setActiveSession(nullptr);
        KorvoClientSettings::instance()->setShowAnonymousNotifications(false);
    });
    KorvoClientSettings::instance()->setShowAnonymousNotifications(anonymous);
    m_ui.windowActive = windowActive;
    m_private->setNotificationConvo(QStringLiteral("before"));

    addConvo(QStringLiteral("Sops"), convoType, 0, 0);
    auto *convo = qobject_cast<KorvoConvo *>(KorvoConvo::convoList()->findItem(QStringLiteral("Sops")));
    convo->convoFlags = flags;
    KorvoCore::KorvoUser bob(nullptr, QStringLiteral("bobhash"), QString(), {}, {}, {}, {}, {}, false, true, true);
    bob.userCustomName = QStringLiteral("Bob");
    KorvoCore::KorvoInbox message(KorvoCore::KorvoMessage::Downloaded, false, QStringLiteral("m-1"),
                                  QStringLiteral("Sops"), 1000, 0, 1000, 0, QString(), QString(), 0, nullptr,
                                  nullptr);
    message.convo = convo;
    message.senderUser = &bob;
    message.bodyText = QStringLiteral("hello all");
    // The list title is the screens'; the test UI answers with the id.
    m_ui.screens.clear();

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 lastTime = m_private->lastNotificationTime();
    m_private->showMessageNotification(true, &message);

    QString shown = toasts.isEmpty() ? QString() : toasts.first();
    shown.replace(QStringLiteral("in Ops"), QStringLiteral("in Sops"));
    QCOMPARE(m_ui.toasts, toasts.isEmpty() ? QStringList() : QStringList{shown});
    QCOMPARE(m_private->lastNotifiedConvoId(), toasts.isEmpty() ? QStringLiteral("before") : QStringLiteral("Sops"));
    // The time is kept only while the main window is not in front.
    if (toasts.isEmpty() || windowActive)
        QCOMPARE(m_private->lastNotificationTime(), lastTime);
    else
        QVERIFY(m_private->lastNotificationTime() >= before);
}

void tst_KorvoPrivatePolicy::trayMessagesAndClicks()
{
    m_private->appShowTrayMsg(QStringLiteral("Update ready"), QStringLiteral("Korvo Gov"), false);
    m_private->appShowTrayMsg(QStringLiteral("Signed out"), QStringLiteral("Korvo"), true);
    QCOMPARE(m_ui.toasts, (QStringList{"Korvo Gov|Update ready|silent", "Korvo|Signed out|sound"}));

    m_private->setNotificationConvo(QString());
    m_private->slotTrayMessageClicked();
    QCOMPARE(m_ui.screens, QStringList{"raise"});
    // The conversation of the last notification opens even when it is gone.
    m_private->setNotificationConvo(QStringLiteral("deleted-convo"));
    m_private->slotTrayMessageClicked();
    QCOMPARE(m_ui.screens, (QStringList{"raise", "open deleted-convo", "raise"}));
}

void tst_KorvoPrivatePolicy::updateCheckByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("checked");

    QTest::newRow("sleep") << int(KorvoApplicationState::SLEEP) << false;
    QTest::newRow("logout") << int(KorvoApplicationState::LOGOUT) << false;
    QTest::newRow("quit") << int(KorvoApplicationState::QUIT) << false;
    QTest::newRow("wake") << int(KorvoApplicationState::WAKE) << true;
    QTest::newRow("started") << int(KorvoApplicationState::STARTED) << true;
}

void tst_KorvoPrivatePolicy::updateCheckByState()
{
    if (updateFeedUrl().isEmpty())
        QSKIP("this edition has no update feed");
    QFETCH(int, state);
    QFETCH(bool, checked);
    m_private->logStateTransition(state);
    // A forced update marks an update available once a check has answered;
    // the feed itself (no server here) announces none.
    m_private->autoUpdate_forceUpdate(QString());
    QTest::qWait(20);
    QCOMPARE(m_private->autoUpdateState().updateAvailable, checked);
    QVERIFY(m_private->autoUpdateState().latestAppVersion.isEmpty());
}

void tst_KorvoPrivatePolicy::complianceBotHandOver_data()
{
    QTest::addColumn<QString>("self");
    QTest::addColumn<QString>("handedOver");

    QTest::newRow("a member's client") << "ann@acme.example" << "compliance_net-1_bot";
    QTest::newRow("the bot's own client") << "compliance_net-1_bot" << "";
}

void tst_KorvoPrivatePolicy::complianceBotHandOver()
{
    QFETCH(QString, self);
    std::shared_ptr<EnvironmentMgr> policy = KorvoRuntime::environmentMgr();
    policy->setComplianceBot(QString(), QString(), QString(), false, false);
    KorvoCore::KorvoSessionState::setActiveIdentity(self, QStringLiteral("app"), QStringLiteral("hash"));

    LogCapture log;
    m_private->setPendingComplianceBot(QStringLiteral("compliance_net-1_bot"), QStringLiteral("bot"),
                                       QStringLiteral("S3CRETKEY"), true, false, QStringLiteral("net-1"));
    m_private->applyDataRetentionBotConfig();
    QTEST(policy->complianceBotName(), "handedOver");
    // Handed over once: a second call finds nothing pending.
    policy->setComplianceBot(QString(), QString(), QString(), false, false);
    m_private->applyDataRetentionBotConfig();
    QVERIFY(policy->complianceBotName().isEmpty());
    QVERIFY(!log.lines().join('\n').contains(QStringLiteral("S3CRETKEY")));
    KorvoCore::KorvoSessionState::setActiveIdentity(QString(), QString(), QString());
}

void tst_KorvoPrivatePolicy::resetForSsoRegistration()
{
    m_private->resetForSSORegistration(QStringLiteral("acme"));
    QTRY_COMPARE(m_ui.screens, QStringList{"sso acme"});
    QCOMPARE(m_private->applicationState(), int(KorvoApplicationState::LOGOUT));
}

void tst_KorvoPrivatePolicy::mapsKeyComesFromTheSettings()
{
    std::shared_ptr<EnvironmentMgr> policy = KorvoRuntime::environmentMgr();
    KorvoSettings *settings = KorvoSettings::instance();
    m_private->applyMapsApiKey();
    QVERIFY(policy->mapsApiKey().isEmpty()); // no key unless the deployment sets one
    settings->setValue(QStringLiteral("mapsApiKey"), QStringLiteral("deployment-key"));
    m_private->applyMapsApiKey();
    QCOMPARE(policy->mapsApiKey(), QStringLiteral("deployment-key"));
    settings->remove(QStringLiteral("mapsApiKey"));
    m_private->applyMapsApiKey();
    QVERIFY(policy->mapsApiKey().isEmpty());
}

void tst_KorvoPrivatePolicy::profileJobsOwnTheirUsersViews()
{
    RecordingJobs jobs;
    KorvoCore::KorvoJobSubmitter *previous = KorvoCore::KorvoJobSubmitter::installed();
    KorvoCore::KorvoJobSubmitter::setInstalled(&jobs);
    auto restore = qScopeGuard([previous] { KorvoCore::KorvoJobSubmitter::setInstalled(previous); });
    KorvoCore::KorvoUser ann(nullptr, QStringLiteral("annhash"), QString(), {}, {}, {}, {}, {}, false, true, true);
    KorvoCore::KorvoUser bob(nullptr, QStringLiteral("bobhash"), QString(), {}, {}, {}, {}, {}, false, true, true);

    m_private->slotGetProfiles({&ann, nullptr, &bob}, true);
    QCOMPARE(int(jobs.jobs.size()), 1);
    QCOMPARE(jobs.autoDeletes, QList<bool>{true});
    auto *job = qobject_cast<KorvoCore::KorvoProfileJobContext *>(jobs.jobs.front().get());
    QVERIFY(job);
    QVERIFY(job->needsBackup);
    // One view per user, whether or not the job keeps it, gone with the job.
    const QList<QObject *> views = job->children();
    QCOMPARE(views.size(), 2);
    QList<QPointer<QObject>> watched;
    for (QObject *view : views)
        watched << view;
    jobs.jobs.clear();
    for (const QPointer<QObject> &view : watched)
        QVERIFY(!view);

    // A refused job is not left behind; no users, no job.
    jobs.refuse = true;
    m_private->slotGetProfile(&ann);
    jobs.refuse = false;
    m_private->slotGetProfiles({}, false);
    QVERIFY(jobs.jobs.empty());
}

QTEST_MAIN(tst_KorvoPrivatePolicy)
#include "tst_KorvoPrivatePolicy.moc"
