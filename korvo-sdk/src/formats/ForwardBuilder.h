#pragma once

#include <QString>

class MessageBody;

// Forwarding a stored text, file or location message into another
// conversation: the copied content and the origin it carries.
namespace ForwardBuilder {

struct Source {
    const MessageBody *body = nullptr;
    int typeCode = 0;
    QString messageId;
    QString vGroupID;
    quint64 timeUsecs = 0;  // stored seconds * 1000000 + microseconds
    QString senderUserId;   // empty when the sender is unknown
    QString senderIdHash;
};

enum class Result { Ok, GuestRefused, TypeRefused, ContentMissing, SenderUnknown };

// Fills out's content (mentions cleared from a text), isContentEdited present
// and false, and forwardMessage: a copy of the source's own origin when the
// source is itself a forward, so the first sender stays the origin. The
// envelope's sender and targets are MessageEnvelope's.
Result build(MessageBody *out, const Source &source, bool isGuest);

// The message list treats a forwardMessage lacking any of its five fields as
// no forward.
bool isCompleteForward(const MessageBody &body);

} // namespace ForwardBuilder
