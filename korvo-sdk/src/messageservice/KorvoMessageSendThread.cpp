#include "messageservice/KorvoMessageSendThread.h"

#include "messageservice/KorvoMessageResendMgr.h"
#include "messageservice/KorvoSendContext.h"
#include "messageservice/KorvoSendThreadHost.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "transport/KorvoTlsTrust.h"
#include "userrequests/KorvoUserValidationResult.h"

#include <QDebug>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

namespace KorvoCore {

namespace {

constexpr char kSleepText[] = "Preemption of message send because of host sleep.";
constexpr char kWatchdogTopic[] = "MESSAGE RESEND MANAGER (watchdog)   : ";

// Per-user validation codes reported as they are; every other one as 2.
int reportedUserCode(int code)
{
    switch (code) {
    case 2:
    case 66:
    case 67:
    case 72:
    case 73:
    case 74:
    case 75:
        return code;
    default:
        return 2;
    }
}

// Types whose receivers may not have verified this device yet.
bool resetsVerification(int type)
{
    return type == 3000 || type == 4006 || type == 4007 || type == 4015 || type == 4016;
}

QString groupForLog(const QString &vGroupID)
{
    return KorvoLog::redactUserData() ? vGroupID.left(15) : vGroupID;
}

} // namespace

KorvoMessageSendThread::KorvoMessageSendThread(KorvoMessageService *service, KorvoSendThreadHost *host)
    : m_service(service)
    , m_host(host)
{
}

KorvoMessageSendThread::~KorvoMessageSendThread()
{
    qInfo().noquote() << logPrefix() + QStringLiteral("Worker Destroyed");
    delete m_resendWatchdog;
    m_resendWatchdog = nullptr;
    m_resendManager.reset();
}

void KorvoMessageSendThread::setHost(KorvoSendThreadHost *host)
{
    QWriteLocker locker(&m_lock);
    m_host = host;
}

int KorvoMessageSendThread::loginState() const
{
    return m_loginState.load();
}

KorvoMessageResendMgr *KorvoMessageSendThread::resendManager() const
{
    return m_resendManager.get();
}

QTimer *KorvoMessageSendThread::resendWatchdog() const
{
    return m_resendWatchdog;
}

QString KorvoMessageSendThread::stateName(int state)
{
    switch (state) {
    case ThreadUninitialized:
        return tr("Uninitialized");
    case ThreadLoggedIn:
        return tr("Logged In");
    case ThreadLoggedOut:
        return tr("Logged Out");
    default:
        return tr("Unknown");
    }
}

QString KorvoMessageSendThread::logPrefix() const
{
    return QStringLiteral("MESSAGE SERVICE: ") + QThread::currentThread()->objectName() + QStringLiteral(", ");
}

bool KorvoMessageSendThread::isClientOnline() const
{
    const int state = m_host ? m_host->commitSyncState() : 10;
    return m_loginState == ThreadLoggedIn && (state == 0 || state == 3);
}

void KorvoMessageSendThread::failSend(KorvoSendContext *context, int status, const QString &text)
{
    context->setSendResult(status, text, -1, true);
    emit context->signalRequestCompleted(context);
}

// --- Accepting a send ---

void KorvoMessageSendThread::slotMessageSendRequest(KorvoSendContext *context)
{
    if (!context)
        return;
    QWriteLocker locker(&m_lock);
    if (m_host)
        m_host->recordSendEvent(context);
    if (!isClientOnline()) {
        qWarning().noquote() << logPrefix() + context->typeName()
                                    + QStringLiteral(": Client is not currently online, send cannot be processed.");
        failSend(context, 2002, QString());
        return;
    }
    if (m_host && m_host->hostGoingToSleep()) {
        context->errorText = QString::fromLatin1(kSleepText);
        qWarning().noquote() << logPrefix() + context->errorText;
        failSend(context, 2001, QString());
        return;
    }
    KorvoSendContext::addPendingRequest(context);
    connect(context, &KorvoUserValidateUpdate::signalRequestCompleted, this,
            &KorvoMessageSendThread::slotMessageSendValidationResponse, Qt::UniqueConnection);
    context->setSendState(KorvoSendContext::StateValidating, true);
    if (m_host)
        m_host->submitRequest(context);
}

// --- Continuing after validation ---

bool KorvoMessageSendThread::validationFailed(KorvoSendContext *context)
{
    if (context->apiStatus == 0 && context->result == 1)
        return false;
    qWarning().noquote() << logPrefix() + QStringLiteral("User Validation Failure ( Id:")
                                + QString::number(context->requestId) + QStringLiteral(")");
    if (context->apiStatus == -100) {
        context->addErrorToOutbox(-100, tr("Validation service failed"));
    } else if (context->apiStatus == 81) {
        context->setSendResult(81, tr("An issue occured when reaching out to TDF provider."), 81, true);
        context->recordValidationErrors();
    } else {
        const int code = context->apiStatus != 0 ? context->apiStatus : -101;
        context->setSendResult(code, tr("Validation service failed"), -1, true);
        context->recordValidationErrors();
    }
    if (context->apiStatus == 4 || context->apiStatus == 3)
        emit signalSuspendedAccount(false);
    context->setSendState(KorvoSendContext::StateFailed, true);
    emit context->signalRequestCompleted(context);
    return true;
}

void KorvoMessageSendThread::requestStatusRefresh(KorvoSendContext *context, const QList<KorvoUser *> &users)
{
    if (!users.isEmpty())
        emit signalBatchUserStatusRefresh(context->session(), users, true);
}

bool KorvoMessageSendThread::handleValidatedUser(KorvoSendContext *context, const KorvoUserValidationResult &entry,
                                                 QList<KorvoUser *> &refresh, int &lastAddResult)
{
    KorvoUser *user = entry.user;
    if (!user)
        return true;
    const QString hash = user->serverIdHash();
    context->deviceTotal += int(context->appsByUname.value(hash).size());
    if (resetsVerification(context->messageType)) {
        for (KorvoApp *app : context->appsByUname.value(hash)) {
            if (app && app->verified == 2)
                app->verified = 0;
        }
    }
    const bool enforced = entry.apiErrorCode != 76 || context->unauthorizedUsersEnforced;
    if (entry.apiErrorCode != 0 && enforced) {
        const int code = reportedUserCode(entry.apiErrorCode);
        const QString userText = KorvoAPICodeStrings::messageForCode(code, user->userId());
        ++context->failedRecipientCount;
        context->errorText = QStringLiteral("\n") + userText + QStringLiteral(" User = ") + user->userId();
        context->addErrorToOutbox(code, userText);
        context->addExcludedUser(user);
        return true;
    }
    const bool memberChecked = context->convoType == KorvoConvo::Room
                               && (context->messageType == 4002
                                   || KorvoMessage::msgClassForType(context->messageType) != 3);
    if (memberChecked) {
        KorvoConvo *convo = context->convo;
        KorvoUser *retentionBot = KorvoUser::dataRetentionBot();
        const bool valid = context->isAddedMember(user) || (convo && convo->hasMemberValidity(user))
                           || (retentionBot && retentionBot->serverIdHash() == hash) || user->isBot;
        if (!valid) {
            qWarning().noquote() << logPrefix() + QStringLiteral("Member Verify Failure, ")
                                        + KorvoLog::userData(user->userId()) + QLatin1Char(' ')
                                        + KorvoLog::userData(hash);
            if (convo)
                convo->clearMemberValidity(user);
            else
                qCritical().noquote() << logPrefix() + QStringLiteral("Could not clear member validity, invalid convo.");
            qWarning().noquote() << logPrefix() + QStringLiteral("skipping user");
            context->addExcludedUser(user);
            return true;
        }
    }
    QList<KorvoApp *> apps = context->validatedAppsForUser(hash);
    if (apps.isEmpty())
        qCritical().noquote() << logPrefix() + QStringLiteral("Error, Validator apps length is 0!");
    if (!context->sendToApps.isEmpty())
        apps = context->sendAppsForUser(user);
    lastAddResult = context->composeCtx ? context->composeCtx->addRecipient(user, apps) : -1;
    if (lastAddResult == 1)
        return true;
    ++context->failedRecipientCount;
    qDebug().noquote() << logPrefix() + KorvoLog::userData(user->userId())
                              + QStringLiteral(": KorvoComposeCtx::addRecipient() returned ")
                              + QString::number(lastAddResult);
    context->addExcludedUser(user);
    if (lastAddResult == KorvoComposeCtx::resultNoDevices) {
        const QString userText = KorvoAPICodeStrings::messageForCode(-34, user->userId());
        refresh.append(user);
        if (context->convoType == KorvoConvo::OneToOne) {
            if (context->messageType == 3000)
                return true;
            qCritical().noquote() << logPrefix()
                                         + QStringLiteral("(1-TO-1) Unable to send message to participant, aborting send.");
            // The peer cannot read the message: the send failed, whatever
            // the validation's own code said.
            context->setSendResult(-34, userText, -34, true);
            context->recordValidationErrors();
            emit context->signalRequestCompleted(context);
            requestStatusRefresh(context, refresh);
            return false;
        }
        context->addErrorToOutbox(-34, userText);
        context->errorText = QStringLiteral("\n") + userText;
        context->deleteNodesForUser(user);
        return true;
    }
    const QString userText = KorvoAPICodeStrings::messageForCode(-2);
    context->errorText = QStringLiteral("\n") + userText;
    context->addErrorToOutbox(-2, userText);
    qWarning().noquote() << logPrefix() + QStringLiteral("Failed, ") + userText;
    return true;
}

void KorvoMessageSendThread::finishWithoutRecipients(KorvoSendContext *context)
{
    const bool roomOrGroup = context->convoType != KorvoConvo::OneToOne;
    if (roomOrGroup && context->members.isEmpty()) {
        qInfo().noquote() << logPrefix()
                                 + QStringLiteral("Content messages sent will be processed locally only, as there are no "
                                                  "recipients { type : ")
                                 + KorvoMessage::msgTypeToString(context->messageType)
                                 + QStringLiteral(", vgroupId : ") + groupForLog(context->vGroupID) + QStringLiteral(" }");
        context->markSendComplete();
        if (KorvoOutbox *record = context->outbox()) {
            const qint64 now = m_host ? m_host->appClockSeconds() : -1;
            if (record->ttl != 0 && now >= 0) {
                record->setDestructTime(qint32(now + record->ttl));
                record->dirty = true;
            }
        }
        emit context->signalRequestCompleted(context);
        return;
    }
    // Nobody can read the message: it failed, and says so.
    const QString text = KorvoAPICodeStrings::messageForCode(2000) + QStringLiteral(" No nodes found.");
    context->setSendResult(2000, context->errorText.isEmpty() ? text : context->errorText, -1, true);
    emit context->signalRequestCompleted(context);
}

void KorvoMessageSendThread::slotMessageSendValidationResponse(KorvoUserValidateUpdate *validationContext)
{
    auto *context = qobject_cast<KorvoSendContext *>(validationContext);
    if (!context)
        return;
    context->failedRecipientCount = 0;
    context->errorText.clear();
    if (validationFailed(context))
        return;
    context->deviceTotal = 0;
    QList<KorvoUser *> refresh;
    int lastAddResult = 0;
    const QList<KorvoUserValidationResult> results = context->validationResults;
    for (const KorvoUserValidationResult &entry : results) {
        if (!handleValidatedUser(context, entry, refresh, lastAddResult))
            return;
    }
    requestStatusRefresh(context, refresh);
    const int validationCode = context->validationErrorCode();
    if (validationCode != 0) {
        if (validationCode & 1) {
            qWarning().noquote() << logPrefix() + QStringLiteral("Yarv ERROR : ") + QString::number(17);
            qWarning().noquote() << logPrefix() + QStringLiteral("User Validation Failure ( Id:")
                                        + QString::number(context->requestId) + QStringLiteral(")");
            context->setSendResult(-101, tr("Validation service failed"), lastAddResult, true);
        } else {
            context->setSendResult(76, tr("Unauthorized user present in conversation"), lastAddResult, true);
        }
        context->recordValidationErrors();
        emit context->signalRequestCompleted(context);
        return;
    }
    context->recordValidationErrors();
    KorvoOutbox *record = context->outbox();
    if (record && !record->invalidUsers.isEmpty() && context->composeCtx)
        context->composeCtx->setBody(record->bodyData);
    const bool control = KorvoMessage::msgClassForType(context->messageType) == 3;
    if ((context->composeCtx && !context->composeCtx->recipients.isEmpty()) || control) {
        context->setSendState(KorvoSendContext::StateValidated, true);
        context->result = 1;
        sendMessage(context);
        return;
    }
    finishWithoutRecipients(context);
}

// --- Encoding and hand-off ---

void KorvoMessageSendThread::sendMessage(KorvoSendContext *context)
{
    if (context && !isClientOnline()) {
        qWarning().noquote() << logPrefix() + context->typeName()
                                    + QStringLiteral(": Client is not currently online, send cannot be processed.");
        failSend(context, 2002, QString());
        return;
    }
    if (!context) {
        qCritical().noquote() << logPrefix() + QStringLiteral("Invalid request context.");
        return;
    }
    if (m_host && m_host->hostGoingToSleep()) {
        qWarning().noquote() << context->typeName() + QStringLiteral(": preemption of message send because of host sleep.");
        failSend(context, 2001, QString::fromLatin1(kSleepText));
        return;
    }
    const bool control = KorvoMessage::msgClassForType(context->messageType) == 3;
    if (control && (!context->composeCtx || context->composeCtx->recipients.isEmpty())) {
        qInfo().noquote() << QStringLiteral("ROOM STATE: room/group control message send will be processed locally "
                                            "only, as no recipients ")
                                 + QStringLiteral("{ type : ") + KorvoMessage::msgTypeToString(context->messageType)
                                 + QStringLiteral(", vgroupId : ") + groupForLog(context->vGroupID) + QStringLiteral(" }");
        context->markSendComplete();
        emit context->signalRequestCompleted(context);
        return;
    }
    KorvoSendContext::removePendingRequest(context);
    if (!context->encodeMessage()) {
        emit context->signalRequestCompleted(context);
        return;
    }
    context->logElapsedTime(QStringLiteral("Message Upload Encoded"), QStringLiteral("MESSAGE SEND"));
    emit signalMessageSendSwitchboard(context->session(), context);
}

// --- Login, logout, network reset ---

void KorvoMessageSendThread::setUpCompliance(KorvoSession *session)
{
    const KorvoSendThreadHost::Compliance compliance = m_host ? m_host->compliance()
                                                              : KorvoSendThreadHost::Compliance();
    if (!compliance.enabled()) {
        qInfo().noquote() << logPrefix() + QStringLiteral("Compliance Disabled.");
        return;
    }
    if (!KorvoUser::dataRetentionBot() && session && !m_host->ensureComplianceBot(session, compliance))
        emit signalComplianceFailure();
    qInfo().noquote() << logPrefix() + QStringLiteral("Compliance Enabled.");
}

void KorvoMessageSendThread::slotLogin(KorvoSession *session)
{
    QWriteLocker locker(&m_lock);
    if (m_loginState == ThreadLoggedIn)
        return;
    if (!m_resendWatchdog)
        m_resendWatchdog = new QTimer(this);
    if (!m_resendManager) {
        m_resendManager = std::make_unique<KorvoMessageResendMgr>();
        connect(m_resendManager.get(), &KorvoMessageResendMgr::watchdogIntervalRequested, this,
                &KorvoMessageSendThread::slotActivateResendWatchdog, Qt::QueuedConnection);
    }
    KorvoSendContext::clearPendingRequests();
    setUpCompliance(session);
    m_loginState = ThreadLoggedIn;
    qInfo().noquote() << logPrefix() + stateName(m_loginState) + QLatin1Char('.');
    emit signalWorkerStateChanged(ThreadLoggedIn, ReasonLogout);
}

void KorvoMessageSendThread::slotLogout(KorvoSession *, KorvoStatusReason reason)
{
    if (reason == ReasonMlsHardReset || reason == ReasonMlsSoftReset || reason == ReasonMlsSuspended)
        return;
    QWriteLocker locker(&m_lock);
    if (m_loginState != ThreadLoggedIn)
        return;
    emit signalClearPendingDownloads();
    KorvoSendContext::clearPendingRequests();
    m_loginState = ThreadLoggedOut;
    emit signalWorkerStateChanged(ThreadLoggedOut, reason);
}

void KorvoMessageSendThread::slotResetNetwork()
{
    KorvoSendContext::clearPendingRequests();
}

// --- Resend watchdog ---

void KorvoMessageSendThread::slotActivateResendWatchdog(int interval)
{
    if (!m_resendWatchdog)
        return;
    if (interval == 0) {
        qDebug().noquote() << kWatchdogTopic + QStringLiteral("deactivate watchdog, interval = 0ms");
        m_resendWatchdog->stop();
        disconnect(m_watchdogConnection);
        m_watchdogConnection = {};
        return;
    }
    if (m_resendWatchdog->isActive() && m_resendWatchdog->interval() == interval)
        return;
    qDebug().noquote() << kWatchdogTopic + QStringLiteral("activate/reconfigure watchdog, interval = ")
                              + QString::number(interval) + QStringLiteral("ms");
    // One connection, however often the interval changes: each tick must
    // reach the manager once.
    if (!m_watchdogConnection && m_resendManager) {
        m_watchdogConnection = connect(m_resendWatchdog, &QTimer::timeout, m_resendManager.get(),
                                       &KorvoMessageResendMgr::onWatchdog, Qt::QueuedConnection);
    }
    m_resendWatchdog->start(interval);
}

void KorvoMessageSendThread::slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    KorvoTlsTrust::judgeSslErrors(reply, errors);
}

} // namespace KorvoCore
