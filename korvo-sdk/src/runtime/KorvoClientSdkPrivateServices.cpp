// The private part's smaller services: message notifications and the unread
// badge, tray messages and their clicks, the update check, the compliance
// bot's hand-over, the diagnostics window and the reset to the single-sign-on
// registration.

#include "runtime/KorvoClientSdkPrivate.h"

#include "environment/EnvironmentMgr.h"
#include "messaging/FileInfo.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoNotificationText.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoUnreadBadge.h"
#include "runtime/platform/KorvoAutoUpdateCheckContext.h"
#include "runtime/platform/KorvoTrayNotification.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoEdition.h"
#include "settings/KorvoSettings.h"
#include "transport/KorvoJobSubmitter.h"
#include "transport/KorvoProfileJobContext.h"
#include "userrequests/KorvoContactMan.h"
#include "userrequests/KorvoGetUserStatusContext.h"
#include "userrequests/KorvoUserProfileSubject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

namespace {

// The request value that marks a status refresh as asked for by the contacts.
constexpr int kContactStatusRefresh = 40;

KorvoNotificationText::Facts factsOf(KorvoCore::KorvoMessage *message, KorvoCore::KorvoConvo *convo,
                                     const QString &convoName)
{
    KorvoNotificationText::Facts facts;
    facts.convoType = convo->convoType;
    facts.convoFlags = convo->convoFlags;
    facts.msgType = message->type;
    facts.forwarded = message->isForwarded;
    facts.mentionsAll = message->fieldRecord.mentionsAll;
    facts.mentionsSelf = message->fieldRecord.mentionsSelf;
    facts.screenshot = !message->fileEntries.isEmpty() && message->fileEntries.first().hasScreenshot;
    facts.messageText = message->bodyText;
    if (KorvoCore::KorvoUser *self = convo->selfUser)
        facts.mentionTokens = self->mentionNames();
    else
        facts.mentionTokens = {QStringLiteral("@all")};
    facts.senderName = message->senderDisplayName();
    facts.convoName = convoName;
    if (const std::shared_ptr<EnvironmentMgr> policy = KorvoCore::KorvoRuntime::environmentMgr()) {
        facts.filesEnabled = policy->filesEnabled();
        facts.locationEnabled = policy->locationEnabled();
    }
    if (KorvoClientSettings *preferences = KorvoClientSettings::instance())
        facts.onlyOneToOne = preferences->onlyShow1To1Notifications();
    return facts;
}

bool senderInfoAllowed()
{
    const std::shared_ptr<EnvironmentMgr> policy = KorvoCore::KorvoRuntime::environmentMgr();
    return !policy || policy->enableNotificationSenderInfo();
}

bool anonymousNotifications()
{
    KorvoClientSettings *preferences = KorvoClientSettings::instance();
    return preferences && preferences->showAnonymousNotifications();
}

} // namespace

void KorvoClientSdkPrivate::showMessageNotification(bool notify, KorvoCore::KorvoMessage *message)
{
    if (!KorvoCore::KorvoSessionState::activeSession() || !ui())
        return;
    const int count = ui()->appUI_convoCountTotal(notify, message);
    ui()->appUI_setUnreadBadge(KorvoUnreadBadge::draw(count), count);

    KorvoClientSettings *preferences = KorvoClientSettings::instance();
    if (!notify || !preferences || !preferences->enableNotifications())
        return;
    QString text;
    QString convoId;
    if (message) {
        auto *convo = qobject_cast<KorvoCore::KorvoConvo *>(message->convo.data());
        if (!convo)
            return;
        const QString convoName = ui()->appUI_convoItemText(convo->vGroupID);
        if (message->senderDisplayName().isEmpty() || convoName.isEmpty())
            return;
        text = KorvoNotificationText::forMessage(factsOf(message, convo, convoName));
        if (text.isEmpty())
            return;
        text = KorvoNotificationText::anonymized(text, senderInfoAllowed(), anonymousNotifications());
        convoId = convo->vGroupID;
    } else if (count > 0) {
        text = KorvoNotificationText::forCount(count);
    } else if (!ui()->appUI_suppressGenericToast) {
        text = KorvoNotificationText::genericText();
    } else {
        return;
    }
    KorvoTrayNotification::show(ui(), ui()->appUI_appDisplayName(), text, !ui()->appUI_isCallInProgress(),
                                convoId);
    if (convoId.isEmpty())
        return;
    if (!ui()->appUI_isMainWindowActive())
        m_lastNotificationTime = QDateTime::currentMSecsSinceEpoch();
    m_lastNotifiedConvoId = convoId;
}

void KorvoClientSdkPrivate::appShowTrayMsg(const QString &msg, const QString &productName, bool playSound)
{
    KorvoTrayNotification::show(ui(), productName, msg, playSound, QString());
}

void KorvoClientSdkPrivate::slotTrayMessageClicked()
{
    if (!ui())
        return;
    // The conversation may be gone since; the screens decide what opens then.
    if (!m_lastNotifiedConvoId.isEmpty())
        ui()->appUI_activateConvo(m_lastNotifiedConvoId);
    ui()->slotRaise();
}

void KorvoClientSdkPrivate::autoUpdate_check()
{
    if (m_applicationState == KorvoApplicationState::LOGOUT || m_applicationState == KorvoApplicationState::SLEEP
        || m_applicationState == KorvoApplicationState::QUIT)
        return;
    const std::shared_ptr<EnvironmentMgr> policy = KorvoCore::KorvoRuntime::environmentMgr();
    const QString feed = updateFeedUrl();
    if (!policy || !policy->checkForUpdates() || feed.isEmpty())
        return;
    const QString running = versionString(false);
    auto *check = new KorvoAutoUpdateCheckContext(feed, editionName() + QLatin1Char(' ') + running, this);
    connect(check, &KorvoAutoUpdateCheckContext::signalRequestCompleted, this,
            [this, running](KorvoAutoUpdateCheckContext *done) {
                if (done->newerVersion) {
                    qDebug().noquote() << "AUTO UPDATE CHECK: New update is available, Version = "
                                              + done->latestVersion + ", current version = " + running;
                    m_autoUpdate.updateAvailable = true;
                    m_autoUpdate.currentAppVersion = running;
                    m_autoUpdate.latestAppVersion = done->latestVersion;
                } else if (m_autoUpdate.forcedUpdate) {
                    m_autoUpdate.updateAvailable = true;
                    m_autoUpdate.currentAppVersion = running;
                }
                done->deleteLater();
            });
    check->start();
}

void KorvoClientSdkPrivate::autoUpdate_forceUpdate(const QString &)
{
    m_autoUpdate.forcedUpdate = true;
    autoUpdate_check();
}

void KorvoClientSdkPrivate::autoUpdate_quit()
{
    // A closing logout leaves the event loop itself once its backup is done,
    // with this exit code; leaving earlier would cut the backup short.
    appLogout(true, KorvoLoginMode::LOGIN_NATIVE, 0);
}

void KorvoClientSdkPrivate::setPendingComplianceBot(const QString &name, const QString &userName, const QString &key,
                                                    bool enabled, bool save, const QString &networkId)
{
    m_complianceBot = PendingComplianceBot{name, userName, key, networkId, enabled, save};
    m_complianceBotPending = true;
}

void KorvoClientSdkPrivate::applyDataRetentionBotConfig()
{
    if (!m_complianceBotPending)
        return;
    const PendingComplianceBot bot = m_complianceBot;
    m_complianceBot = PendingComplianceBot();
    m_complianceBotPending = false;
    // The bot's own client gets no bot of its own.
    if (bot.name == KorvoCore::KorvoSessionState::activeUserName() && !bot.name.isEmpty())
        return;
    const std::shared_ptr<EnvironmentMgr> policy = KorvoCore::KorvoRuntime::environmentMgr();
    if (!policy)
        return;
    // The bot's key is a secret: never logged.
    qDebug().noquote() << "DATA RETENTION: bot config {" << "botname : " + KorvoLog::userData(bot.name)
                       << ", botUname : " + KorvoLog::userData(bot.userName)
                       << ", enabled : " + QString::fromLatin1(bot.enabled ? "true" : "false")
                       << ", save : " + QString::fromLatin1(bot.save ? "true" : "false") << "}";
    qInfo() << "DATA RETENTION: bot initialized on login.";
    policy->setComplianceBot(bot.name, bot.userName, bot.key, bot.enabled, bot.save, bot.networkId);
}

void KorvoClientSdkPrivate::clearMonitorWindow()
{
    if (!KorvoStartValues::isProduction() && ui())
        ui()->appUI_clearMonitorWindow();
}

void KorvoClientSdkPrivate::showMonitorWindow()
{
    if (!KorvoStartValues::isProduction() && ui())
        ui()->appUI_showMonitorWindow();
}

void KorvoClientSdkPrivate::resetForSSORegistration(const QString &value)
{
    appResetAccount(true);
    appLogout(false, KorvoLoginMode::LOGIN_SSO_MIGRATION, QString());
    if (ui())
        ui()->appUI_resetAndShowRegistrationSSOScreen(value);
}

void KorvoClientSdkPrivate::applyMapsApiKey()
{
    const std::shared_ptr<EnvironmentMgr> policy = KorvoCore::KorvoRuntime::environmentMgr();
    KorvoSettings *settings = KorvoSettings::instance();
    if (!policy || !settings)
        return;
    policy->setMapsApiKey(settings->value(QStringLiteral("mapsApiKey")).toString());
}

void KorvoClientSdkPrivate::slotGetProfile(KorvoCore::KorvoUser *user)
{
    submitProfileJob({user}, false);
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    if (!session)
        return;
    if (auto *contacts = qobject_cast<KorvoCore::KorvoContactMan *>(session->contactManager()))
        contacts->markBackupNeeded();
}

void KorvoClientSdkPrivate::slotGetProfiles(const QList<KorvoCore::KorvoUser *> &users, bool needsBackup)
{
    submitProfileJob(users, needsBackup);
}

void KorvoClientSdkPrivate::submitProfileJob(const QList<KorvoCore::KorvoUser *> &users, bool needsBackup)
{
    KorvoCore::KorvoJobSubmitter *jobs = KorvoCore::KorvoJobSubmitter::installed();
    if (!jobs || users.isEmpty())
        return;
    // The job keeps the users' views as its children, so they live as long
    // as the job that reads them.
    QList<KorvoCore::KorvoProfileSubject *> subjects;
    QList<QObject *> views;
    for (KorvoCore::KorvoUser *user : users) {
        if (!user)
            continue;
        auto *view = new KorvoCore::KorvoUserProfileSubject(user, nullptr);
        subjects << view;
        views << view;
    }
    auto *job = new KorvoCore::KorvoProfileJobContext(subjects, needsBackup);
    for (QObject *view : std::as_const(views))
        view->setParent(job);
    if (!jobs->submitJob(job, true, 0))
        delete job;
}

void KorvoClientSdkPrivate::slotGetUserStatus(const QList<KorvoCore::KorvoUser *> &users)
{
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    if (!session)
        return;
    auto *context = new KorvoCore::KorvoGetUserStatusContext(session, users, true, 0, false);
    context->setValue(kContactStatusRefresh, true);
    if (!KorvoCore::KorvoRuntime::submitRequest(context, true, 0))
        context->deleteLater();
}
