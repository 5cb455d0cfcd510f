#include "formats/MessageEdits.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace MessageEdits {

namespace {

struct Lines {
    const char *senderUnknown;
    const char *missing;
    const char *mismatch;
    const char *content;
};

constexpr Lines kTextLines{
    "EDIT MESSAGE: Error, The sender of the edit message could not be determined.",
    "EDIT MESSAGE: Ignored, as original message has been expired, recalled, or deleted.",
    "EDIT MESSAGE: Error, The sender of the edit message did not match the original sender.",
    "EDIT MESSAGE: Ignored, could not extract text information for edit."};
constexpr Lines kCaptionLines{
    "EDIT MESSAGE: Error, The sender of the caption edit could not be determined.",
    "EDIT MESSAGE: Ignored, as original file message has been expired, recalled, or deleted.",
    "EDIT MESSAGE: Error, The sender of the caption edit did not match the original sender.",
    "EDIT MESSAGE: Ignored, could not extract file information for caption edit."};
constexpr Lines kLocationLines{
    "EDIT MESSAGE: Error, The sender of the edit location message could not be determined.",
    "EDIT MESSAGE: Ignored, as original message has been expired, recalled, or deleted.",
    "EDIT MESSAGE: Error, The sender of the edit loation message did not match the original sender.",
    "EDIT MESSAGE: Ignored, could not extract location information for edit."};

const Lines &linesFor(Kind kind)
{
    switch (kind) {
    case Kind::Caption: return kCaptionLines;
    case Kind::Location: return kLocationLines;
    default: return kTextLines;
    }
}

const MessageBody_Text &newText(const MessageBody &edit)
{
    return edit.has_edit() ? edit.edit().linkpreview() : edit.editcontent().text();
}

Outcome fail(Outcome outcome, const char *line)
{
    qWarning() << line;
    return outcome;
}

} // namespace

Kind classify(const MessageBody &edit)
{
    if (edit.has_edit()) {
        switch (edit.edit().content_case()) {
        case MessageBody_Edit::kLocation: return Kind::Location;
        case MessageBody_Edit::kLinkPreview: return Kind::LinkPreview;
        default:
            qWarning() << "EDIT MESSAGE: Editing invalid/unsupported message type.";
            return Kind::Invalid;
        }
    }
    if (edit.has_editcontent()) {
        switch (edit.editcontent().content_case()) {
        case MessageBody_EditContent::kText:
            return edit.iscontentedited() ? Kind::Content : Kind::LinkPreview;
        case MessageBody_EditContent::kFile: return Kind::Caption;
        default:
            qWarning() << "EDIT CONTENT MESSAGE: Editing invalid/unsupported message type.";
            return Kind::Invalid;
        }
    }
    return Kind::Invalid;
}

Outcome apply(const MessageBody &edit, const Context &ctx)
{
    const Kind kind = classify(edit);
    if (kind == Kind::Invalid)
        return Outcome::Invalid;
    const Lines &lines = linesFor(kind);
    if (ctx.editSender.isEmpty())
        return fail(Outcome::SenderUnknown, lines.senderUnknown);
    if (!ctx.edited)
        return fail(Outcome::MessageMissing, lines.missing);
    if (ctx.editSender != ctx.editedSender)
        return fail(Outcome::SenderMismatch, lines.mismatch);

    MessageBody *edited = ctx.edited;
    switch (kind) {
    case Kind::Content:
    case Kind::LinkPreview: {
        if (!edited->has_text())
            return fail(Outcome::ContentMissing, lines.content);
        // A preview only adds link data to the words already shown. One that
        // changes the words is a content edit and is marked as one, so the
        // sender cannot change a message silently.
        const bool changesText = kind == Kind::Content || newText(edit).text() != edited->text().text();
        *edited->mutable_text() = newText(edit);
        if (changesText) {
            edited->set_edittimestamp(ctx.editTimeUsecs);
            edited->set_iscontentedited(true);
        }
        return Outcome::Applied;
    }
    case Kind::Caption: {
        if (!edited->has_file()) {
            qWarning() << "EDIT MESSAGE: Ignored file caption edit, original message is not a file message.";
            return Outcome::ContentMissing;
        }
        const auto &incoming = edit.editcontent().file().filemetadata();
        auto *metadata = edited->mutable_file()->mutable_filemetadata();
        if (incoming.comment().empty())
            metadata->clear_comment();
        else
            metadata->set_comment(incoming.comment());
        edited->set_edittimestamp(ctx.editTimeUsecs);
        edited->set_iscontentedited(true);
        return Outcome::Applied;
    }
    case Kind::Location: {
        if (!edited->has_location()) {
            qWarning() << "EDIT MESSAGE: Error, could not extract location from cached body, changes won't be persisted!";
            return Outcome::ContentMissing;
        }
        const MessageBody_Location &in = edit.edit().location();
        MessageBody_Location *out = edited->mutable_location();
        out->set_latitude(in.latitude());
        out->set_longitude(in.longitude());
        out->set_shareexpiration(in.shareexpiration());
        edited->set_edittimestamp(ctx.editTimeUsecs);
        return Outcome::Applied;
    }
    case Kind::Invalid:
        break;
    }
    return Outcome::Invalid;
}

bool propagateCaption(MessageBody *fileBody, const QString &newCaption)
{
    if (!fileBody || !fileBody->has_file())
        return false;
    const std::string caption = newCaption.toStdString();
    auto *metadata = fileBody->mutable_file()->mutable_filemetadata();
    if (metadata->comment() == caption && metadata->has_comment() == !caption.empty())
        return false;
    if (caption.empty())
        metadata->clear_comment();
    else
        metadata->set_comment(caption);
    qInfo() << "EDIT MESSAGE: propagated caption-shadow edit to file comment.";
    return true;
}

void writeLocationEdit(MessageBody *body, const QString &messageId, double latitude, double longitude,
                       qint64 shareExpiration)
{
    MessageBody_Edit *edit = body->mutable_edit();
    edit->set_messageid(messageId.toStdString());
    MessageBody_Location *location = edit->mutable_location();
    location->set_latitude(latitude);
    location->set_longitude(longitude);
    location->set_shareexpiration(shareExpiration);
}

void writeCaptionEdit(MessageBody *body, const QString &fileMessageId, const QString &caption)
{
    MessageBody_EditContent *edit = body->mutable_editcontent();
    edit->set_messageid(fileMessageId.toStdString());
    edit->mutable_file()->mutable_filemetadata()->set_comment(caption.toStdString());
    body->set_edittimestamp(0);
    body->set_iscontentedited(true);
}

void writeLinkPreviewEdit(MessageBody *body, const QString &messageId, const MessageBody &stored)
{
    if (stored.iscontentedited()) {
        MessageBody_EditContent *edit = body->mutable_editcontent();
        edit->set_messageid(messageId.toStdString());
        *edit->mutable_text() = stored.text();
    } else {
        MessageBody_Edit *edit = body->mutable_edit();
        edit->set_messageid(messageId.toStdString());
        *edit->mutable_linkpreview() = stored.text();
    }
}

} // namespace MessageEdits
