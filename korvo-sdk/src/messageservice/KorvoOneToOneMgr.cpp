#include "messageservice/KorvoOneToOneMgr.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoNotifyList.h"
#include "messageservice/KorvoMessageResendMgr.h"
#include "messageservice/KorvoOneToOneHost.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoFind.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOneToOneControl.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include "MessageBody.pb.h"

#include <QDebug>
#include <QPointer>

namespace KorvoCore {

namespace {

QString failureText(int errorCode)
{
    switch (errorCode) {
    case KorvoOneToOneMgr::UserNotMigrated: return QStringLiteral("USER_NOT_MIGRATED");
    case KorvoOneToOneMgr::FederationNotPermitted: return QStringLiteral("NETWORK_FEDERATED_NOT_PERMITTED");
    case KorvoOneToOneMgr::UserNotFound: return QStringLiteral("DM_CREATE_UNABLE_TO_FIND_USER_IN_DB");
    case KorvoOneToOneMgr::CreationFailed: return QStringLiteral("DM_CREATE_GENERIC_ERROR");
    default: return QStringLiteral("DM_CREATE_GENERIC_VALIDATION_ERROR");
    }
}

QString logConvoId(const QString &vGroupID)
{
    return KorvoLog::redactUserData() ? vGroupID.left(15) : vGroupID;
}

KorvoUser *senderOf(KorvoMessage *msg)
{
    if (auto *user = qobject_cast<KorvoUser *>(msg->senderUser.data()))
        return user;
    if (msg->senderUserID.isEmpty())
        return nullptr;
    return qobject_cast<KorvoUser *>(KorvoDBCaches::userList()->findItem(msg->senderUserID));
}

} // namespace

KorvoOneToOneMgr::KorvoOneToOneMgr(KorvoSubscriberSendPath *sendPath, KorvoConvoBackupScheduler *backups,
                                   KorvoOneToOneHost *host)
    : KorvoMsgSubscriber(sendPath, backups), m_host(host)
{
    qDebug().noquote() << "ONE-TO-ONE MANAGER: Started.";
}

KorvoOneToOneMgr::~KorvoOneToOneMgr()
{
    qDebug().noquote() << "ONE-TO-ONE MANAGER: Shutdown.";
}

bool KorvoOneToOneMgr::acceptsMessage(int convoType, int msgType, bool isFromSelf)
{
    Q_UNUSED(isFromSelf);
    // Until a room manager is registered, this manager takes the recovery
    // requests and responses of rooms and groups in its place.
    if (isRecoveryStandIn() && convoType != KorvoConvo::OneToOne && isRecoveryControlType(msgType))
        return true;
    return KorvoOneToOneControl::claims(convoType, msgType);
}

// ---- starting a direct message ----

bool KorvoOneToOneMgr::createOneToOne(KorvoSession *session, const QString &member, int ttl, int bor)
{
    KorvoUser *user = KorvoUser::userForAlias(member, KorvoUserValidationBase::userSession());
    return startCreation(session, user, member, ttl, bor, nullptr);
}

bool KorvoOneToOneMgr::createOneToOne(KorvoSession *session, KorvoUser *user, const QString &member, int ttl,
                                      int bor, const QJsonObject &forwardMsgInfo)
{
    return startCreation(session, user, member, ttl, bor, &forwardMsgInfo);
}

bool KorvoOneToOneMgr::startCreation(KorvoSession *session, KorvoUser *user, const QString &member, int ttl, int bor,
                                     const QJsonObject *forwardMsgInfo)
{
    const bool isMLS = m_host && m_host->mlsServiceEnabled() && m_host->mlsProtocolEnabled();
    if (!user) {
        qInfo().noquote() << QStringLiteral("Error finding user record for %1").arg(KorvoLog::userData(member));
        failCreation(UserNotFound, member);
        return false;
    }
    auto *context = new KorvoUserValidateUpdate(session, {user}, false, true, 0);
    context->setValue(TtlKey, ttl);
    context->setValue(BorKey, bor);
    context->setValue(MemberKey, member);
    context->setValue(IsMlsKey, isMLS);
    if (forwardMsgInfo)
        context->setValue(ForwardInfoKey, *forwardMsgInfo);
    context->retriesLeft = 0;
    connect(context, &KorvoUserValidateUpdate::signalRequestCompleted, this,
            &KorvoOneToOneMgr::slotCreateOneToOneUserCheckComplete);
    if (!m_host || !m_host->submitRequest(context)) {
        // Nothing takes the request: the creation ends here, with one signal.
        qInfo().noquote() << "CREATE ONE-TO-ONE: validation request could not be submitted.";
        delete context;
        failCreation(ValidationFailed, QString());
        return false;
    }
    return true;
}

void KorvoOneToOneMgr::failCreation(int errorCode, const QString &user)
{
    const QJsonObject errorInfo{{QStringLiteral("errorCode"), failureText(errorCode)},
                                {QStringLiteral("user"), user}};
    emit signalCreationFailure(errorCode, user, errorInfo);
}

void KorvoOneToOneMgr::slotCreateOneToOneUserCheckComplete(KorvoUserValidateUpdate *context)
{
    if (!context) {
        qInfo().noquote() << "KorvoUserValidateUpdate context is null for creating a DM";
        failCreation(ValidationFailed, QString());
        return;
    }
    if (context->apiStatus != 0 || context->result != 1) {
        qInfo().noquote() << "KorvoUserValidateUpdate context is unsucessful for creating a DM";
        failCreation(ValidationFailed, QString());
    } else if (context->validationResults.isEmpty()) {
        qInfo().noquote() << "KorvoUserValidateUpdate context has no results";
        failCreation(ValidationFailed, QString());
    } else if (const KorvoUserValidationResult &first = context->validationResults.first(); first.apiErrorCode != 0) {
        const QString user = first.user ? first.user->userId() : QString();
        qDebug().noquote() << "Error adding user: errorcode=" + QString::number(first.apiErrorCode)
                                  + ", user=" + KorvoLog::userData(user);
        const int code = first.apiErrorCode == UserNotMigrated || first.apiErrorCode == FederationNotPermitted
                             ? first.apiErrorCode
                             : int(ValidationFailed);
        failCreation(code, user);
    } else {
        finishCreation(context);
    }
    context->deleteLater();
}

void KorvoOneToOneMgr::finishCreation(KorvoUserValidateUpdate *context)
{
    const bool isMLS = context->value(IsMlsKey).toBool();
    const QString member = context->value(MemberKey).toString();
    qDebug().noquote() << QStringLiteral("CREATE ONE-TO-ONE: Start, isMLS = ") + (isMLS ? "true" : "false");
    const int bor = context->value(BorKey).toInt();
    const int ttl = context->value(TtlKey).toInt();
    KorvoConvoFind find(member, ttl, bor, KorvoUserValidationBase::userSession());
    QString migrateFrom;
    KorvoConvo *convo = find.get(isMLS, migrateFrom);
    if (convo) {
        const QString vGroupID = convo->vGroupID;
        emit oneToOneCreated(vGroupID);
        qDebug().noquote() << "\nCONVO MEMBER     : " + KorvoLog::userData(member)
                                  + "\nCONVO VGROUP-ID  : " + logConvoId(vGroupID) + "\nCREATE ONE-TO-ONE: Done";
        QJsonObject forward = context->value(ForwardInfoKey).toJsonObject();
        if (!forward.isEmpty()) {
            forward.insert(QStringLiteral("targetVGroupId"), vGroupID);
            emit signalForwardMessageRequested(forward);
        }
        return;
    }
    if (isMLS && find.members.size() == 1 && m_host && m_host->mlsServiceEnabled()) {
        emit signalChatCreateDm(find.members.first(), ttl, bor, migrateFrom);
        return;
    }
    failCreation(CreationFailed, member);
}

// ---- control messages ----

bool KorvoOneToOneMgr::processInbox(KorvoMessage *msg)
{
    if (msg && isRecoveryControlType(msg->type)
        && KorvoConvo::convoTypeForVGroupID(msg->vGroupID) != KorvoConvo::OneToOne)
        return isRecoveryStandIn() ? processRecoveryControl(msg) : true;
    return applyControl(msg, false);
}

bool KorvoOneToOneMgr::processSentControlMessage(KorvoMessage *outbox)
{
    return applyControl(outbox, true);
}

bool KorvoOneToOneMgr::applyControl(KorvoMessage *msg, bool sentByUser)
{
    if (!msg)
        return true;
    // A deletion or recall finds its messages through the conversation.
    if (msg->type == 4011 && !msg->convo && !msg->vGroupID.isEmpty())
        msg->convo = KorvoConvo::convoForVGroupID(msg->vGroupID).data();
    KorvoOneToOneControl::Message message;
    message.msgClass = msg->msgClass;
    message.msgType = msg->type;
    message.vGroupID = msg->vGroupID;
    message.body = msg->bodyParsed ? msg->messageBody.get() : nullptr;
    message.bodyData = msg->bodyData;
    message.sender = senderOf(msg);
    KorvoOneToOneControl control(KorvoUserValidationBase::userSession(), this);
    return sentByUser ? control.processSentControlMessage(message) : control.processInbox(message);
}

void KorvoOneToOneMgr::convoRemoved(const QString &vGroupID, bool byUser, KorvoUser *user)
{
    Q_UNUSED(user);
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo)
        return;
    dropScheduledResends(convo);
    convo->notify = true;
    KorvoConvo::deleteConvo(convo, 5, byUser);
    if (!convo->isMLS)
        scheduleConvoBackup(KorvoUserValidationBase::userSession());
}

void KorvoOneToOneMgr::dropScheduledResends(KorvoConvo *convo)
{
    if (KorvoMessageResendMgr *resends = m_host ? m_host->resendManager() : nullptr)
        resends->removeConvo(convo);
}

void KorvoOneToOneMgr::onRecvDeleteMessage(KorvoUser *sender, KorvoGroupControlDeleteMessage *message)
{
    KorvoMsgSubscriber::onRecvDeleteMessage(sender, message);
}

void KorvoOneToOneMgr::onRecvMessageAttributes(KorvoUser *sender, KorvoGroupControlMessageAttributes *message)
{
    KorvoMsgSubscriber::onRecvMessageAttributes(sender, message);
}

void KorvoOneToOneMgr::onRecvModifyPrivateProperty(KorvoUser *sender, const QString &vGroupID,
                                                   KorvoGroupControlModifyPrivateProperty *message,
                                                   const ConvoPrivateProperties &properties)
{
    KorvoMsgSubscriber::onRecvModifyPrivateProperty(sender, vGroupID, message, properties);
}

void KorvoOneToOneMgr::onRecvModifyNotificationInfo(KorvoUser *sender, const QString &vGroupID,
                                                    KorvoGroupControlModifyNotificationInfo *message,
                                                    const NotificationInfo &info)
{
    KorvoMsgSubscriber::onRecvModifyNotificationInfo(sender, vGroupID, message, info);
}

// ---- key verification state ----

void KorvoOneToOneMgr::slotClearVerifyState(const QString &vGroupID)
{
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo || convo->convoType != KorvoConvo::OneToOne)
        return;
    convo->guiVerificationState = 0;
    qDebug().noquote() << "******* setKeyVerState(), keyverstate=" + QString::number(convo->guiVerificationState);
    convo->dirty = true;
    convo->save();
    if (KorvoConvoList *list = KorvoConvo::convoList())
        emit list->changedItem(convo);
}

} // namespace KorvoCore
