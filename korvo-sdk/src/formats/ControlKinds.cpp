#include "formats/ControlKinds.h"

#include "formats/MessageBodyCodec.h"
#include "formats/MessageTypeCode.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace ControlKinds {

namespace {

struct Entry {
    int kind;
    const char *name;  // null: no name
    int typeCode;      // 0: carried by no message
};

// The kind table. 17 has a type code but no name; 5, 12 and 13 are names only.
constexpr Entry kTable[] = {
    {CreateRoom, "create room", 4001},
    {EditRoomMembers, "edit room members", 4002},
    {LeaveRoom, "leave room", 4003},
    {EditRoomSettings, "edit room settings", 4004},
    {GetContext, "getcontext", 0},
    {DeleteRoom, "delete room", 4005},
    {DeleteMessage, "recall/delete message", 4011},
    {RoomKeyRequest, "room key request", 4015},
    {RoomKeyResponse, "room key response", 4016},
    {RecoveryRequest, "recovery request", 4006},
    {RecoveryResponse, "recovery response", 4007},
    {HistoryRequest, "history request", 0},
    {HistoryResponse, "history response", 0},
    {MessageAttributes, "message attibutes", 4012},
    {SyncAttributesRequest, "sync msgs attributes request", 4013},
    {ModifyPrivateProperty, "modify private property", 4014},
    {DataRetentionNotice, nullptr, 4999},
    {IdentityWarning, "identity warning", 5000},
    {ModifyNotificationInfo, "modify notification info", 4017},
};

const Entry *byKind(int kind)
{
    for (const Entry &e : kTable) {
        if (e.kind == kind)
            return &e;
    }
    return nullptr;
}

const QString kUnknownName = QStringLiteral("UNKNOWN CONTROL MESSAGE");

} // namespace

QString name(int kind)
{
    const Entry *e = byKind(kind);
    if (!e || !e->name || kind == GetContext)
        return kUnknownName;
    return QString::fromLatin1(e->name);
}

int fromName(const QString &text)
{
    if (text.isEmpty())
        return Unknown;
    for (const Entry &e : kTable) {
        if (e.name && text == QLatin1String(e.name))
            return e.kind;
    }
    return Unknown;
}

std::optional<int> typeCode(int kind)
{
    const Entry *e = byKind(kind);
    if (!e || e->typeCode == 0)
        return std::nullopt;
    return e->typeCode;
}

int kindForTypeCode(int code)
{
    if (code == 0)
        return Unknown;
    for (const Entry &e : kTable) {
        if (e.typeCode == code)
            return e.kind;
    }
    return Unknown;
}

QString nameForTypeCode(int code)
{
    const bool named = (code >= 4001 && code <= 4007) || (code >= 4011 && code <= 4017) || code == 5000;
    return named ? name(kindForTypeCode(code)) : kUnknownName;
}

int classify(const MessageBody_Control &control)
{
    switch (control.action_case()) {
    case MessageBody_Control::kUpdate: {
        const MessageBody_Control_State &state = control.update();
        if (state.justcreated())
            return CreateRoom;
        if (state.addedmembers_size() > 0 || state.deletedmembers_size() > 0)
            return EditRoomMembers;
        return EditRoomSettings;
    }
    case MessageBody_Control::kLeave: return LeaveRoom;
    case MessageBody_Control::kDestroy: return DeleteRoom;
    case MessageBody_Control::kRecoveryRequest: return RecoveryRequest;
    case MessageBody_Control::kRecoveryResponse: return RecoveryResponse;
    case MessageBody_Control::kDeleteMsgRequest: return DeleteMessage;
    case MessageBody_Control::kMessageAttributesMsg: return MessageAttributes;
    case MessageBody_Control::kPrivateProperties: return ModifyPrivateProperty;
    case MessageBody_Control::kRoomKeyRequest: return RoomKeyRequest;
    case MessageBody_Control::kRoomKeyResponse: return RoomKeyResponse;
    case MessageBody_Control::kIdentityWarning: return IdentityWarning;
    case MessageBody_Control::kNotificationInfo: return ModifyNotificationInfo;
    default:
        qWarning().noquote() << "CONTROL MESSAGE: Error - Protocol Buffer Unknown Control Message Type. Protobuf ="
                             << MessageBodyCodec::redactedDump(control);
        return Unknown;
    }
}

int classify(const MessageBody &body)
{
    if (!body.has_control()) {
        qWarning().noquote() << "CONTROL MESSAGE: Error - Protocol Buffer Unknown Message Type. Protobuf ="
                             << MessageBodyCodec::redactedDump(body);
        return Unknown;
    }
    return classify(body.control());
}

void markHidden(MessageBody *body, bool hidden)
{
    body->set_ishidden(hidden);
}

void writeIdentityWarning(MessageBody *body, const QString &memberUserId, const QString &domain)
{
    body->set_senderusername(memberUserId.toStdString());
    MessageBody_Control_IdentityWarning *warning = body->mutable_control()->mutable_identitywarning();
    warning->set_type(MessageBody_Control_IdentityWarning::PUBLIC_KEY_CHANGED);
    warning->set_uname(memberUserId.toStdString());
    warning->set_domain(domain.toStdString());
}

} // namespace ControlKinds
