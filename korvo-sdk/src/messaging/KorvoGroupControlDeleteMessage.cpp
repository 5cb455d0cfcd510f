#include "messaging/KorvoGroupControlDeleteMessage.h"

#include "messaging/KorvoConvo.h"

#include "formats/DeleteRequest.h"

namespace KorvoCore {

KorvoGroupControlDeleteMessage::KorvoGroupControlDeleteMessage(const KorvoUserSession *session, KorvoConvo *convo,
                                                               const QString &msgID, bool isRecallMsg)
    : KorvoControlMessage(ControlKinds::DeleteMessage, convo ? convo->vGroupID : QString(), session)
    , convo(convo)
    , msgID(msgID)
    , isRecallMsg(isRecallMsg)
{
}

KorvoGroupControlDeleteMessage::KorvoGroupControlDeleteMessage(const KorvoUserSession *session,
                                                               const MessageBody_Control_DeleteMsgRequest &request,
                                                               const QString &vGroupID)
    : KorvoControlMessage(ControlKinds::DeleteMessage, vGroupID, session)
    , msgID(QString::fromStdString(request.msgid()))
    , isRecallMsg(request.isrecallmsg())
{
}

void KorvoGroupControlDeleteMessage::writeMessageBody(MessageBody *body)
{
    writeSenderName(body);
    addOneToOneTarget(body, convo, "RECALL/DELETE MESSAGE: Error - empty all users for");
    DeleteRequest::write(body, msgID, isRecallMsg, mlsChatId(convo));
    // The request writer marks the body shown; the object's own flag holds.
    ControlKinds::markHidden(body, hidden);
}

} // namespace KorvoCore
