#pragma once

#include <QString>

class MessageBody;

// Edits of earlier messages: content, link-preview, caption and live-location
// edits, how a receiver tells them apart and applies them to the stored body.
namespace MessageEdits {

enum class Kind { Invalid, Content, LinkPreview, Caption, Location };

// What an edit body asks for. An editContent text is a content edit only when
// the edit's envelope has isContentEdited true; otherwise it is the
// link-preview update of a message that was itself a content edit.
Kind classify(const MessageBody &edit);

enum class Outcome {
    Applied,
    SenderUnknown,
    MessageMissing,
    SenderMismatch,
    ContentMissing,  // the edit or the edited message lacks the content the kind needs
    Invalid,
};

struct Context {
    MessageBody *edited = nullptr;  // the stored body of the edited message; null when not found
    QString editedSender;           // user id of the edited message's sender
    QString editSender;             // user id of the edit's sender; empty when unknown
    quint64 editTimeUsecs = 0;      // the edit message's own time in microseconds
};

// Checks the sender rules and applies the edit to ctx.edited, logging the
// line of its kind on refusal. Only the original sender may edit. A link-
// preview edit that keeps the text sets no edit time and no edited flag; one
// that changes the text is applied as a content edit (edit time, flag).
Outcome apply(const MessageBody &edit, const Context &ctx);

// A caption shadow's edit keeps its file's comment in step. fileBody must
// hold a file from the same sender; true when the comment changed.
bool propagateCaption(MessageBody *fileBody, const QString &newCaption);

// Writers. The envelope (sender, targets) is filled by MessageEnvelope.
void writeLocationEdit(MessageBody *body, const QString &messageId, double latitude, double longitude,
                       qint64 shareExpiration);
void writeCaptionEdit(MessageBody *body, const QString &fileMessageId, const QString &caption);
// The whole current Text as a link preview; as editContent when the stored
// message was itself a content edit.
void writeLinkPreviewEdit(MessageBody *body, const QString &messageId, const MessageBody &stored);

} // namespace MessageEdits
