#include "formats/ForwardBuilder.h"

#include "formats/MessageTypeCode.h"

#include "MessageBody.pb.h"

namespace ForwardBuilder {

Result build(MessageBody *out, const Source &source, bool isGuest)
{
    using namespace MessageTypeCode;
    if (isGuest)
        return Result::GuestRefused;
    if (!source.body)
        return Result::ContentMissing;
    const MessageBody &in = *source.body;
    switch (source.typeCode) {
    case MsgType_Text:
        if (!in.has_text())
            return Result::ContentMissing;
        break;
    case MsgType_File_FileShare:
        if (!in.has_file())
            return Result::ContentMissing;
        break;
    case MsgType_Location:
        if (!in.has_location())
            return Result::ContentMissing;
        break;
    default:
        return Result::TypeRefused;
    }
    if (source.senderUserId.isEmpty())
        return Result::SenderUnknown;

    switch (source.typeCode) {
    case MsgType_Text:
        *out->mutable_text() = in.text();
        out->mutable_text()->clear_mentionlist();
        break;
    case MsgType_File_FileShare:
        *out->mutable_file() = in.file();
        break;
    default:
        *out->mutable_location() = in.location();
        break;
    }
    out->set_iscontentedited(false);

    if (in.has_forwardmessage()) {
        *out->mutable_forwardmessage() = in.forwardmessage();
    } else {
        MessageBody_ForwardMessage *origin = out->mutable_forwardmessage();
        origin->set_msgid(source.messageId.toStdString());
        origin->set_vgroupid(source.vGroupID.toStdString());
        origin->set_senttimestamp(source.timeUsecs);
        origin->set_senderusername(source.senderUserId.toStdString());
        origin->set_senderuseridhash(source.senderIdHash.toStdString());
    }
    return Result::Ok;
}

bool isCompleteForward(const MessageBody &body)
{
    if (!body.has_forwardmessage())
        return false;
    const MessageBody_ForwardMessage &f = body.forwardmessage();
    return f.has_senderusername() && f.has_senttimestamp() && f.has_msgid() && f.has_vgroupid()
        && f.has_senderuseridhash();
}

} // namespace ForwardBuilder
