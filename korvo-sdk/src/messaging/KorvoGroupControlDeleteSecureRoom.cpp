#include "messaging/KorvoGroupControlDeleteSecureRoom.h"

#include "messaging/KorvoConvo.h"

#include <QCoreApplication>

namespace KorvoCore {

KorvoGroupControlDeleteSecureRoom::KorvoGroupControlDeleteSecureRoom(const KorvoUserSession *session,
                                                                     KorvoConvo *convo)
    : KorvoControlMessage(ControlKinds::DeleteRoom, convo ? convo->vGroupID : QString(), session)
    , convo(convo)
{
}

KorvoGroupControlDeleteSecureRoom::KorvoGroupControlDeleteSecureRoom(const KorvoUserSession *session,
                                                                     const QString &vGroupID)
    : KorvoControlMessage(ControlKinds::DeleteRoom, vGroupID, session)
{
}

QString KorvoGroupControlDeleteSecureRoom::systemText(const QString &sender) const
{
    switch (KorvoConvo::convoTypeForVGroupID(vGroupID)) {
    case KorvoConvo::OneToOne:
        return QCoreApplication::translate("QObject", "%1 has deleted this conversation.").arg(sender);
    case KorvoConvo::Group:
        return QCoreApplication::translate("QObject", "%1 has deleted this group.").arg(sender);
    default:
        return QCoreApplication::translate("QObject", "%1 has deleted this room.").arg(sender);
    }
}

void KorvoGroupControlDeleteSecureRoom::writeMessageBody(MessageBody *body)
{
    writeSenderName(body);
    addOneToOneTarget(body, convo, "DELETE ROOM MESSAGE: Error - empty all users for");
    body->mutable_control()->mutable_destroy();
}

} // namespace KorvoCore
