#include "messaging/KorvoOneToOneControl.h"

#include "messaging/KorvoControlMessage.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoGroupControlDeleteMessage.h"
#include "messaging/KorvoGroupControlMessageAttributes.h"
#include "messaging/KorvoGroupControlModifyNotificationInfo.h"
#include "messaging/KorvoGroupControlModifyPrivateProperty.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOneToOneControlTarget.h"
#include "messaging/KorvoUser.h"

#include "formats/MessageBodyCodec.h"

#include "ConvoPrivateProperties.pb.h"
#include "MessageBody.pb.h"

#include <QDebug>

#include <memory>

namespace KorvoCore {

namespace {

constexpr int kControlClass = 3;
constexpr int kUnknownClass = 8;

bool sameUser(KorvoUser *a, KorvoUser *b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    const QString hash = a->serverIdHash();
    return !hash.isEmpty() && hash == b->serverIdHash();
}

} // namespace

KorvoOneToOneControl::KorvoOneToOneControl(const KorvoUserSession *session, KorvoOneToOneControlTarget *target)
    : m_session(session)
    , m_target(target)
{
}

bool KorvoOneToOneControl::claims(int convoType, int msgType)
{
    if (convoType != KorvoConvo::OneToOne)
        return false;
    switch (msgType) {
    case 4005: case 4011: case 4012: case 4013: case 4014: case 4017: case 4999: case 5000:
        return true;
    default:
        return false;
    }
}

bool KorvoOneToOneControl::processInbox(const Message &message)
{
    return apply(message, message.sender);
}

bool KorvoOneToOneControl::processSentControlMessage(const Message &message)
{
    return apply(message, KorvoUser::selfUser(m_session));
}

bool KorvoOneToOneControl::apply(const Message &message, KorvoUser *sender)
{
    const int msgClass =
        message.msgClass == kUnknownClass ? KorvoMessage::msgClassForType(message.msgType) : message.msgClass;
    if (msgClass != kControlClass)
        return true;

    // A record whose body is not parsed yet is read from its stored bytes.
    MessageBody parsed;
    const MessageBody *body = message.body;
    if (!body || body->content_case() == MessageBody::CONTENT_NOT_SET) {
        body = MessageBodyCodec::parse(message.bodyData, &parsed) ? &parsed : nullptr;
    }
    std::unique_ptr<KorvoControlMessage> control(
        body ? KorvoControlMessage::fromMessageBody(*body, message.vGroupID, m_session) : nullptr);
    if (!control) {
        qDebug() << "ALLOCATION FAILURE: Failed to create control message, aborting processing.";
        return false;
    }
    if (!senderMayApply(control->ctlMsgType, message.vGroupID, sender))
        return true;

    // Default records when the body carries another kind.
    const ConvoPrivateProperties properties = body->control().privateproperties();
    const NotificationInfo notification = body->control().notificationinfo();

    switch (control->ctlMsgType) {
    case ControlKinds::DeleteRoom:
        m_target->convoRemoved(message.vGroupID, false, sender);
        break;
    case ControlKinds::DeleteMessage:
        m_target->onRecvDeleteMessage(sender, static_cast<KorvoGroupControlDeleteMessage *>(control.get()));
        break;
    case ControlKinds::MessageAttributes:
        m_target->onRecvMessageAttributes(sender, static_cast<KorvoGroupControlMessageAttributes *>(control.get()));
        break;
    case ControlKinds::ModifyPrivateProperty:
        m_target->onRecvModifyPrivateProperty(
            sender, message.vGroupID, static_cast<KorvoGroupControlModifyPrivateProperty *>(control.get()),
            properties);
        break;
    case ControlKinds::ModifyNotificationInfo:
        m_target->onRecvModifyNotificationInfo(
            sender, message.vGroupID, static_cast<KorvoGroupControlModifyNotificationInfo *>(control.get()),
            notification);
        break;
    default:
        // Identity warnings are only shown; nothing to apply.
        break;
    }
    return true;
}

bool KorvoOneToOneControl::senderMayApply(int ctlMsgType, const QString &vGroupID, KorvoUser *sender) const
{
    switch (ctlMsgType) {
    case ControlKinds::DeleteRoom:
    case ControlKinds::DeleteMessage:
    case ControlKinds::MessageAttributes:
    case ControlKinds::ModifyPrivateProperty:
    case ControlKinds::ModifyNotificationInfo:
        break;
    default:
        return true;  // applies nothing
    }
    bool allowed = sameUser(sender, KorvoUser::selfUser(m_session));
    if (!allowed && ctlMsgType == ControlKinds::DeleteMessage && MessageBodyCodec::isOneToOne(vGroupID)) {
        const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
        allowed = convo && sameUser(sender, convo->memberAt(0));
    }
    if (!allowed) {
        qInfo().noquote() << "ONE-TO-ONE MANAGER: ignoring control message from a sender who may not send it,"
                          << "CtlMsgType =" << KorvoControlMessage::typeName(ctlMsgType)
                          << ", Sender = <redacted>";
    }
    return allowed;
}

} // namespace KorvoCore
