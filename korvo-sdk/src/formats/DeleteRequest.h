#pragma once

#include <QString>

class MessageBody;

// Deleting one's own copy of a message, or recalling it for every member.
namespace DeleteRequest {

// deleteMsgRequest with msgID and isRecallMsg always; chatId for MLS
// conversations only (pass an empty chatId otherwise). isHidden written false.
void write(MessageBody *body, const QString &messageId, bool recall, const QString &chatId = QString());

// A delete is accepted only from the user itself; a recall only from the
// sender of the recalled message. Refusals are logged.
bool accept(bool recall, bool fromSelf, bool senderOwnsMessage);

} // namespace DeleteRequest
