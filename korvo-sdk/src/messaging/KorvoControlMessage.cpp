#include "messaging/KorvoControlMessage.h"

#include "messaging/KorvoConvo.h"
#include "messaging/KorvoGroupControlDeleteMessage.h"
#include "messaging/KorvoGroupControlDeleteSecureRoom.h"
#include "messaging/KorvoGroupControlMessageAttributes.h"
#include "messaging/KorvoGroupControlModifyNotificationInfo.h"
#include "messaging/KorvoGroupControlModifyPrivateProperty.h"
#include "messaging/KorvoGroupControlSyncRecoveryReq.h"
#include "messaging/KorvoGroupControlSyncRecoveryRsp.h"
#include "messaging/KorvoIdentityWarning.h"
#include "messaging/KorvoUser.h"

#include "formats/MessageBodyCodec.h"
#include "process/KorvoLog.h"

#include <QDebug>

namespace KorvoCore {

KorvoControlMessage::KorvoControlMessage(int ctlMsgType, const QString &vGroupID, const KorvoUserSession *session)
    : ctlMsgType(ctlMsgType)
    , vGroupID(vGroupID)
    , session(session)
{
}

KorvoControlMessage::~KorvoControlMessage() = default;

QString KorvoControlMessage::typeName(int type)
{
    return ControlKinds::name(type);
}

int KorvoControlMessage::typeFromName(const QString &name)
{
    return ControlKinds::fromName(name);
}

QString KorvoControlMessage::msgTypeName(int msgType)
{
    return ControlKinds::nameForTypeCode(msgType);
}

void KorvoControlMessage::setHidden(bool value)
{
    hidden = value;
    ControlKinds::markHidden(&messageBody, value);
    writeMessageBody(&messageBody);
}

void KorvoControlMessage::writeSenderName(MessageBody *body) const
{
    KorvoUser *self = KorvoUser::selfUser(session);
    body->set_senderusername(self ? self->userId().toStdString() : std::string());
}

void KorvoControlMessage::addOneToOneTarget(MessageBody *body, const KorvoConvo *convo, const char *errorText)
{
    if (!convo || !MessageBodyCodec::isOneToOne(convo->vGroupID))
        return;
    // memberAt reads under the conversation's member lock.
    if (KorvoUser *peer = convo->memberAt(0)) {
        body->add_targetusers(peer->userId().toStdString());
        return;
    }
    const QString id = KorvoLog::redactUserData() ? convo->vGroupID.left(15) : convo->vGroupID;
    qCritical().noquote() << errorText << id;
}

QString KorvoControlMessage::mlsChatId(const KorvoConvo *convo)
{
    if (!convo || !convo->isMLS)
        return {};
    return convo->convoType != KorvoConvo::OneToOne ? convo->vGroupID.mid(1) : convo->vGroupID;
}

KorvoControlMessage *KorvoControlMessage::fromMessageBody(const MessageBody &body, const QString &vGroupID,
                                                         const KorvoUserSession *session)
{
    if (!body.has_control()) {
        qDebug().noquote() << "CONTROL MESSAGE: Error - Protocol Buffer Unknown Message Type. Protobuf ="
                           << MessageBodyCodec::redactedDump(body);
        return nullptr;
    }
    const MessageBody_Control &control = body.control();
    KorvoControlMessage *made = nullptr;
    switch (control.action_case()) {
    case MessageBody_Control::kDestroy:
        made = new KorvoGroupControlDeleteSecureRoom(session, vGroupID);
        break;
    case MessageBody_Control::kDeleteMsgRequest:
        made = new KorvoGroupControlDeleteMessage(session, control.deletemsgrequest(), vGroupID);
        break;
    case MessageBody_Control::kMessageAttributesMsg:
        made = new KorvoGroupControlMessageAttributes(session, control.messageattributesmsg(), vGroupID);
        break;
    case MessageBody_Control::kPrivateProperties:
        made = new KorvoGroupControlModifyPrivateProperty(session, control.privateproperties(), vGroupID);
        break;
    case MessageBody_Control::kNotificationInfo:
        made = new KorvoGroupControlModifyNotificationInfo(session, control.notificationinfo(), vGroupID);
        break;
    case MessageBody_Control::kRecoveryRequest:
        made = new KorvoGroupControlSyncRecoveryReq(session, control.recoveryrequest());
        break;
    case MessageBody_Control::kRecoveryResponse:
        made = new KorvoGroupControlSyncRecoveryRsp(session, control.recoveryresponse());
        break;
    case MessageBody_Control::kIdentityWarning:
        made = new KorvoIdentityWarning(session, control.identitywarning(), vGroupID);
        break;
    default:
        // No action, the attribute sync request, and the room-state family,
        // which this client does not build yet.
        qDebug().noquote() << "CONTROL MESSAGE: Error - Protocol Buffer Unknown Control Message Type. Protobuf ="
                           << MessageBodyCodec::redactedDump(body);
        return nullptr;
    }
    made->hidden = body.ishidden();
    return made;
}

} // namespace KorvoCore
