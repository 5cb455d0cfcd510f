#pragma once

#include <QString>

#include <optional>

class MessageBody;
class MessageBody_Control;

// The kinds of control messages: their numbers, the names stored in the
// room-state event records, the type codes that carry them, and how a
// receiver tells a body's kind from its action.
namespace ControlKinds {

enum CtlMsgType : int {
    Unknown = 0,
    CreateRoom = 1,
    EditRoomMembers = 2,
    LeaveRoom = 3,
    EditRoomSettings = 4,
    GetContext = 5,
    DeleteRoom = 6,
    DeleteMessage = 7,
    RoomKeyRequest = 8,
    RoomKeyResponse = 9,
    RecoveryRequest = 10,
    RecoveryResponse = 11,
    HistoryRequest = 12,
    HistoryResponse = 13,
    MessageAttributes = 14,
    SyncAttributesRequest = 15,
    ModifyPrivateProperty = 16,
    DataRetentionNotice = 17,
    IdentityWarning = 18,
    ModifyNotificationInfo = 19,
};

// "UNKNOWN CONTROL MESSAGE" for 5, 17 and any number outside the table.
QString name(int kind);
// 0 for an empty text and any text not in the table ("getcontext" gives 5).
int fromName(const QString &name);
// The type code that carries a kind; none for 5, 12 and 13.
std::optional<int> typeCode(int kind);
// The kind a type code carries (0 when it carries none).
int kindForTypeCode(int typeCode);
// The name of the kind for 4001 to 4007, 4011 to 4017 and 5000, else
// "UNKNOWN CONTROL MESSAGE".
QString nameForTypeCode(int typeCode);

// The kind of a control body, from its action alone; an update is told apart
// by justCreated and its two member lists. 0 (logged) for a body that is not
// a control body, has no action, or asks for an attribute sync.
int classify(const MessageBody &body);
int classify(const MessageBody_Control &control);

// Control bodies write isHidden explicitly (false, except the settings
// re-announcement when a conversation leaves MLS).
void markHidden(MessageBody *body, bool hidden);

// A locally stored identity warning: the member whose identity key changed.
void writeIdentityWarning(MessageBody *body, const QString &memberUserId, const QString &domain);

} // namespace ControlKinds
