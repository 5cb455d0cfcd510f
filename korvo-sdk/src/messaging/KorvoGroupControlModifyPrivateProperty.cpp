#include "messaging/KorvoGroupControlModifyPrivateProperty.h"

#include "ConvoPrivateProperties.pb.h"

namespace KorvoCore {

KorvoGroupControlModifyPrivateProperty::KorvoGroupControlModifyPrivateProperty(const KorvoUserSession *session)
    : KorvoControlMessage(ControlKinds::ModifyPrivateProperty, QString(), session)
{
}

KorvoGroupControlModifyPrivateProperty::KorvoGroupControlModifyPrivateProperty(
    const KorvoUserSession *session, const ConvoPrivateProperties &received, const QString &vGroupID)
    : KorvoControlMessage(ControlKinds::ModifyPrivateProperty, vGroupID, session)
{
    if (received.has_pinned())
        pinned = received.pinned();
}

void KorvoGroupControlModifyPrivateProperty::writeMessageBody(MessageBody *body)
{
    writeSenderName(body);
    MessageBody_Control *control = body->mutable_control();
    if (hasPinned)
        control->mutable_privateproperties()->set_pinned(pinned);
}

} // namespace KorvoCore
