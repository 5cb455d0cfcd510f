// The private part's operations on the signed-in account: the network's
// expiry policy on one-to-one conversations, the resend of messages the user
// picked, the termination of a guest account and the quick responses.

#include "runtime/KorvoClientSdkPrivate.h"

#include "database/KorvoConvoList.h"
#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoConvo.h"
#include "process/KorvoLog.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoSelectedResend.h"
#include "servers/KorvoGetQuickResponsesContext.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoTerminateAccountContext.h"

#include <QDebug>

namespace {

// Error codes of a reply whose user or device was suspended meanwhile.
constexpr int kUserSuspended = 3;
constexpr int kDeviceSuspended = 4;

QString groupIdForLog(const QString &vGroupID)
{
    return KorvoLog::redactUserData() ? vGroupID.left(15) : vGroupID;
}

QList<KorvoCore::KorvoConvo *> oneToOneConvos()
{
    QList<KorvoCore::KorvoConvo *> convos;
    KorvoConvoList *list = KorvoCore::KorvoConvo::convoList();
    if (!list)
        return convos;
    QList<KorvoNotifyList::Item> items;
    list->getAllItems(items, true);
    for (const KorvoNotifyList::Item &item : std::as_const(items)) {
        auto *convo = qobject_cast<KorvoCore::KorvoConvo *>(item.data());
        if (convo && convo->convoType == KorvoCore::KorvoConvo::OneToOne)
            convos << convo;
    }
    return convos;
}

} // namespace

void KorvoClientSdkPrivate::appApplyMessageTTLSettings()
{
    const std::shared_ptr<EnvironmentMgr> policy = KorvoCore::KorvoRuntime::environmentMgr();
    if (!policy)
        return;
    // Rooms and groups keep their times: their owners set them for everyone.
    for (KorvoCore::KorvoConvo *convo : oneToOneConvos()) {
        const QString vGroupID = convo->vGroupID;
        const int ttl = int(convo->destructTime);
        if (!policy->isTTLAllowed(ttl)) {
            const int replacement = policy->effectiveTTL(ttl);
            qInfo().noquote() << "ENVIRONMENT MANAGER: Changing TTL for VGROUPID:" << groupIdForLog(vGroupID)
                              << "from" << ttl << "to" << replacement;
            if (ui())
                ui()->slotChangeTTL(vGroupID, replacement);
        }
        const int bor = int(convo->bor);
        if (!policy->isBORAllowed(bor)) {
            const int replacement = policy->effectiveBOR(bor);
            qInfo().noquote() << "ENVIRONMENT MANAGER: Changing BOR for VGROUPID:" << groupIdForLog(vGroupID)
                              << "from" << bor << "to" << replacement;
            if (ui())
                ui()->slotChangeBOR(vGroupID, replacement);
        }
    }
}

void KorvoClientSdkPrivate::appResendSelectedMessagesSlot(bool, const QString &convoId, const QVariant &msgIds)
{
    if (ui() && !ui()->appUI_isServerConnected()) {
        ui()->slotShowServerConnectionError();
        return;
    }
    if (!m_selectedResend)
        return;
    QString errDetail;
    m_selectedResend->resendMessageStart(convoId, msgIds.toStringList(), errDetail);
    if (!errDetail.isEmpty() && ui())
        ui()->appUI_showNewMessageBox(errDetail, tr("Notice"), QStringList(), [](int) {});
}

void KorvoClientSdkPrivate::appSSOTerminateAccount(const QString &accessToken, const QString &refreshToken,
                                                   const QString &idToken)
{
    m_terminationAccessToken = accessToken;
    m_terminationRefreshToken = refreshToken;
    m_terminationIdToken = idToken;
}

void KorvoClientSdkPrivate::appGuestAccountTerminationSurveyCompleted()
{
    KorvoCore::KorvoSession *session = KorvoCore::KorvoSessionState::activeSession();
    if (!session) {
        // Only a signed-in account can be terminated: report it as failed.
        slotTerminateAccountDone(nullptr);
        return;
    }
    auto *context = new KorvoCore::KorvoTerminateAccountContext(session);
    context->accessToken = m_terminationAccessToken;
    context->refreshToken = m_terminationRefreshToken;
    context->idToken = m_terminationIdToken;
    connect(context, &KorvoCore::KorvoTerminateAccountContext::signalRequestCompleted, this,
            &KorvoClientSdkPrivate::slotTerminateAccountDone, Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::submitRequest(context, false, 0)) {
        // Not sent is a failed termination: the user is told and starts again.
        context->apiStatus = KorvoCore::KorvoServerAPI::ApiUnknown;
        slotTerminateAccountDone(context);
    }
}

void KorvoClientSdkPrivate::slotTerminateAccountDone(KorvoCore::KorvoTerminateAccountContext *context)
{
    const bool succeeded = context && context->succeeded();
    if (context)
        context->deleteLater();
    clearTerminationTokens();
    if (!succeeded) {
        if (ui())
            ui()->appUI_showMessageBox(tr("Failed to terminate account."), QString(), QStringList(), {}, false,
                                       QJsonObject());
        return;
    }
    appLogout(false, KorvoLoginMode::LOGIN_NATIVE, 0);
}

void KorvoClientSdkPrivate::clearTerminationTokens()
{
    m_terminationAccessToken.clear();
    m_terminationRefreshToken.clear();
    m_terminationIdToken.clear();
}

void KorvoClientSdkPrivate::requestQuickResponses()
{
    const qint64 storedModified =
        serversSettings() ? serversSettings()->value(QStringLiteral("lastModified"), -1).toLongLong() : -1;
    qInfo().noquote() << "NETWORK QUICK RESPONSES UPDATE: Client Time = " + QString::number(storedModified);
    auto *context = new KorvoGetQuickResponsesContext(KorvoCore::KorvoSessionState::activeSession());
    connect(context, &KorvoGetQuickResponsesContext::signalRequestCompleted, this,
            &KorvoClientSdkPrivate::quickResponsesDone, Qt::QueuedConnection);
    if (!KorvoCore::KorvoRuntime::submitRequest(context, false, 0))
        context->deleteLater();
}

void KorvoClientSdkPrivate::quickResponsesDone(KorvoGetQuickResponsesContext *context)
{
    if (!context)
        return;
    context->deleteLater();
    if (context->succeeded()) {
        if (const std::shared_ptr<EnvironmentMgr> policy = KorvoCore::KorvoRuntime::environmentMgr())
            policy->setQuickResponses(context->quickResponses);
        if (KorvoClientSettings *preferences = KorvoClientSettings::instance())
            preferences->setQuickResponses(context->quickResponses);
        return;
    }
    if (context->apiStatus != kUserSuspended && context->apiStatus != kDeviceSuspended)
        return;
    closeSession();
    if (ui())
        ui()->appUI_showNewMessageBox(context->errorText, QString(), QStringList(), {});
    const bool sso = KorvoSettings::hasSsoNetworkId(KorvoSettings::instance());
    appLogout(false, sso ? KorvoLoginMode::LOGIN_SSO_KICKOUT : KorvoLoginMode::LOGIN_NATIVE, QString());
}
