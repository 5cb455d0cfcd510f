#include "messaging/KorvoGroupControlMessageAttributes.h"

#include "messaging/KorvoConvo.h"

#include "formats/MessageAttributes.h"

namespace KorvoCore {

KorvoGroupControlMessageAttributes::KorvoGroupControlMessageAttributes(
    const KorvoUserSession *session, KorvoConvo *convo, const QList<KorvoMessageAttributes> &attributes)
    : KorvoControlMessage(ControlKinds::MessageAttributes, convo ? convo->vGroupID : QString(), session)
    , convo(convo)
    , attributes(attributes)
{
}

KorvoGroupControlMessageAttributes::KorvoGroupControlMessageAttributes(
    const KorvoUserSession *session, const MessageBody_Control_MessageAttributesMsg &received,
    const QString &vGroupID)
    : KorvoControlMessage(ControlKinds::MessageAttributes, vGroupID, session)
{
    for (const auto &entry : received.attributes())
        attributes.append({QString::fromStdString(entry.messageid()), entry.isstarred()});
}

void KorvoGroupControlMessageAttributes::writeMessageBody(MessageBody *body)
{
    writeSenderName(body);
    addOneToOneTarget(body, convo, "MSG ATTRIBUTES MESSAGE: Error - empty all users for");
    QVector<MessageAttributes::Entry> entries;
    entries.reserve(attributes.size());
    for (const KorvoMessageAttributes &a : attributes)
        entries.append({a.messageID, a.isStarred});
    // An empty list still selects the action.
    body->mutable_control()->mutable_messageattributesmsg();
    MessageAttributes::write(body, entries, mlsChatId(convo));
}

} // namespace KorvoCore
