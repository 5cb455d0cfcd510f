// The conversation deletion of KorvoMsgSubscriber: start by vGroupID or by
// conversation, and the completion that removes the conversation locally once
// the server confirmed the delete-room control message.
#include "messageservice/KorvoMsgSubscriber.h"

#include "formats/ConvoCollectionRules.h"
#include "messageservice/KorvoSubscriberSendPath.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoGroupControlDeleteSecureRoom.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "userrequests/KorvoUserValidationBase.h"

#include "MessageBody.pb.h"

#include <QDebug>
#include <QJsonObject>
#include <QPointer>

namespace KorvoCore {

namespace {

constexpr int kDeleteConvoType = 4005;

QString logConvoId(const QString &vGroupID)
{
    return KorvoLog::redactUserData() ? vGroupID.left(15) : vGroupID;
}

QString convoNameForType(int convoType)
{
    switch (convoType) {
    case KorvoConvo::Room: return QStringLiteral("room");
    case KorvoConvo::Group: return QStringLiteral("group");
    default: return QStringLiteral("conversation");
    }
}

// The completion knows the conversation by its id only.
QString convoNameForVGroupID(const QString &vGroupID)
{
    if (vGroupID.startsWith(QLatin1Char('S')))
        return convoNameForType(KorvoConvo::Room);
    if (vGroupID.startsWith(QLatin1Char('G')))
        return convoNameForType(KorvoConvo::Group);
    return convoNameForType(KorvoConvo::OneToOne);
}

} // namespace

bool KorvoMsgSubscriber::deleteConvoStart(const QString &vGroupID)
{
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo) {
        qCritical().noquote() << "KorvoMsgSubscriber::deleteConvoStart - could not find convo for vgroupId:"
                              << logConvoId(vGroupID);
        return false;
    }
    if (convo->convoType == KorvoConvo::Group && !convo->memberList().isEmpty()) {
        // A group that still has members is left, not deleted; leaving is the
        // room manager's work, and this client has none yet.
        qCritical().noquote() << "KorvoMsgSubscriber::deleteConvoStart - a group with members is left, not deleted;"
                              << "no room manager to leave it:" << logConvoId(vGroupID);
        return false;
    }
    deleteConvoStart(convo.data());
    return true;
}

void KorvoMsgSubscriber::deleteConvoStart(KorvoConvo *convo)
{
    if (!convo)
        return;
    const QString name = convoNameForType(convo->convoType);
    if (!(convo->permissionMask() & ConvoCollectionRules::CanDeleteConvo)) {
        emit signalError(tr("Failed to delete %1.").arg(name), tr("You are not permissioned to delete %1.").arg(name),
                         QJsonObject{{QStringLiteral("errorCode"),
                                      QStringLiteral("DELETE_CONVO_NOT_AUTHORIZED_ROOM_MODERATOR_REQUIRED")},
                                     {QStringLiteral("type"), name}});
        return;
    }
    if (!m_sendPath) {
        qCritical().noquote() << "KORVO MSG SUBSCRIBER: Send Failed, no send path.";
        return;
    }
    const KorvoUserSession *users = KorvoUserValidationBase::userSession();
    KorvoGroupControlDeleteSecureRoom control(users, convo);
    control.setHidden(false);
    // A room's deletion reaches every member; any other conversation's only
    // the user's own devices, since it leaves the others' copies alone.
    QList<KorvoUser *> recipients;
    if (convo->convoType != KorvoConvo::Room) {
        KorvoUser *self = KorvoUser::selfUser(users);
        if (!self) {
            qCritical().noquote() << "KorvoMsgSubscriber::deleteConvoStart - no signed-in user for"
                                  << logConvoId(convo->vGroupID);
            return;
        }
        recipients.append(self);
    }
    // Owned by the message pipeline until deleteConvoDone releases it.
    auto *context = new KorvoSendContext(m_sendPath->sessionFor(convo), kDeleteConvoType, convo, control.messageBody,
                                         QString(), nullptr, recipients, {}, false);
    context->setValue(ConvoIdKey, convo->vGroupID);
    dropScheduledResends(convo);
    connect(context, &KorvoSendContext::signalRequestCompleted, this, &KorvoMsgSubscriber::deleteConvoDone,
            Qt::QueuedConnection);
    m_sendPath->submitSendContext(context, 0);
}

void KorvoMsgSubscriber::deleteConvoDone(KorvoSendContext *context)
{
    if (!context)
        return;
    const QString vGroupID = context->value(ConvoIdKey).toString();
    const QString name = convoNameForVGroupID(vGroupID);
    const bool failed =
        context->apiStatus != 0 || context->result != 1 || context->sendState == KorvoSendContext::StateFailed;
    if (failed) {
        const QJsonObject errorInfo{{QStringLiteral("errorCode"), QStringLiteral("DELETE_CONVO_FAILED_WITH_ERROR_DETAILS")},
                                    {QStringLiteral("type"), name},
                                    {QStringLiteral("message"), context->errorText}};
        emit signalError(tr("Failed to delete %1.").arg(name), context->errorText, errorInfo);
    } else {
        convoRemoved(vGroupID, true, KorvoUser::selfUser(KorvoUserValidationBase::userSession()));
    }
    if (!context->keepForResend)
        context->deleteLater();
}

void KorvoMsgSubscriber::dropScheduledResends(KorvoConvo *convo)
{
    Q_UNUSED(convo);
}

} // namespace KorvoCore
