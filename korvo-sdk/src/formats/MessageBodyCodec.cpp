#include "formats/MessageBodyCodec.h"

#include "formats/MessageTypeCode.h"

#include "MessageBody.pb.h"

#include <QDebug>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

void dumpValue(const Message &message, const FieldDescriptor *field, int index, QString *out);

void dumpMessage(const Message &message, QString *out)
{
    const Reflection *reflection = message.GetReflection();
    std::vector<const FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    *out += QLatin1Char('{');
    bool first = true;
    for (const FieldDescriptor *field : fields) {
        const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
        for (int i = 0; i < count; ++i) {
            if (!first)
                *out += QLatin1Char(' ');
            first = false;
            *out += QString::fromStdString(field->name()) + QLatin1Char(':');
            dumpValue(message, field, field->is_repeated() ? i : -1, out);
        }
    }
    const int unknown = reflection->GetUnknownFields(message).field_count();
    if (unknown > 0)
        *out += QStringLiteral("%1unknown:%2").arg(first ? QString() : QStringLiteral(" ")).arg(unknown);
    *out += QLatin1Char('}');
}

void dumpValue(const Message &message, const FieldDescriptor *field, int index, QString *out)
{
    const Reflection *r = message.GetReflection();
    const bool rep = index >= 0;
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        *out += QString::number(rep ? r->GetRepeatedInt32(message, field, index) : r->GetInt32(message, field));
        break;
    case FieldDescriptor::CPPTYPE_INT64:
        *out += QString::number(rep ? r->GetRepeatedInt64(message, field, index) : r->GetInt64(message, field));
        break;
    case FieldDescriptor::CPPTYPE_UINT32:
        *out += QString::number(rep ? r->GetRepeatedUInt32(message, field, index) : r->GetUInt32(message, field));
        break;
    case FieldDescriptor::CPPTYPE_UINT64:
        *out += QString::number(rep ? r->GetRepeatedUInt64(message, field, index) : r->GetUInt64(message, field));
        break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
    case FieldDescriptor::CPPTYPE_FLOAT:
        // Positions are user data too.
        *out += QStringLiteral("<redacted>");
        break;
    case FieldDescriptor::CPPTYPE_BOOL:
        *out += (rep ? r->GetRepeatedBool(message, field, index) : r->GetBool(message, field))
                ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case FieldDescriptor::CPPTYPE_ENUM:
        *out += QString::fromStdString(
            (rep ? r->GetRepeatedEnum(message, field, index) : r->GetEnum(message, field))->name());
        break;
    case FieldDescriptor::CPPTYPE_STRING:
        *out += QStringLiteral("<redacted>");
        break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
        dumpMessage(rep ? r->GetRepeatedMessage(message, field, index) : r->GetMessage(message, field), out);
        break;
    }
}

} // namespace

namespace MessageBodyCodec {

bool parse(const QByteArray &bytes, MessageBody *body)
{
    if (!body)
        return false;
    if (!body->ParseFromArray(bytes.constData(), bytes.size())) {
        qWarning() << "KORVO MESSAGE:" << "could not parse message body of" << bytes.size() << "bytes";
        return false;
    }
    return true;
}

QByteArray serialize(const MessageBody &body, bool *ok)
{
    std::string out;
    const bool done = body.SerializePartialToString(&out);
    if (ok)
        *ok = done;
    if (!done) {
        qWarning() << "KORVO MESSAGE:" << "could not serialise message body" << redactedDump(body);
        return {};
    }
    return QByteArray(out.data(), static_cast<int>(out.size()));
}

QString redactedDump(const Message &message)
{
    QString out = QString::fromStdString(message.GetDescriptor()->name());
    dumpMessage(message, &out);
    return out;
}

bool isRoomOrGroup(const QString &vGroupID)
{
    return vGroupID.startsWith(QLatin1Char('S')) || vGroupID.startsWith(QLatin1Char('G'));
}

bool isOneToOne(const QString &vGroupID)
{
    return !isRoomOrGroup(vGroupID);
}

QString chatIdFor(const QString &vGroupID)
{
    return isRoomOrGroup(vGroupID) ? vGroupID.mid(1) : vGroupID;
}

std::optional<int> typeCodeFromContent(const MessageBody &body)
{
    using namespace MessageTypeCode;
    switch (body.content_case()) {
    case MessageBody::kText: return MsgType_Text;
    case MessageBody::kKeyVerify: return MsgType_KeyVerification;
    case MessageBody::kControl:
        switch (body.control().action_case()) {
        case MessageBody_Control::kDeleteMsgRequest: return MsgType_Ctrl_DeleteMessage;
        case MessageBody_Control::kMessageAttributesMsg: return MsgType_Ctrl_MessageAttributesMsg;
        case MessageBody_Control::kPrivateProperties: return MsgType_Ctrl_ModifyPrivateProperty;
        case MessageBody_Control::kNotificationInfo: return MsgType_Ctrl_ModifyNotificationInfo;
        default: return 0;
        }
    case MessageBody::kFile: return MsgType_File_FileShare;
    case MessageBody::kCallmessage: return MsgType_Call;
    case MessageBody::kLocation: return MsgType_Location;
    case MessageBody::kEdit:
    case MessageBody::kReactionMessage:
    case MessageBody::kEditContent: return MsgType_Edit;
    case MessageBody::kDecryptionError: return MsgType_DecryptError;
    case MessageBody::kReadReceiptStatusMessage: return MsgType_ReadReceipt;
    default:
        qWarning() << "KORVO MESSAGE:" << "message of unknown type, content case" << int(body.content_case());
        return std::nullopt;
    }
}

bool isEdited(const MessageBody &body)
{
    return body.has_edittimestamp() && body.edittimestamp() != 0;
}

} // namespace MessageBodyCodec
