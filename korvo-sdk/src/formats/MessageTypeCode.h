#pragma once

// Message type codes that travel beside a message body and are stored with
// each message. The values are fixed by the wire format and the database.
namespace MessageTypeCode {

enum Code : int {
    MsgType_DecryptError = -1000,
    MsgType_Unsupported = 0,
    MsgType_Text = 1000,
    MsgType_KeyVerification = 3000,
    MsgType_Ctrl_CreateRoom = 4001,
    MsgType_Ctrl_ModifyRoomMembers = 4002,
    MsgType_Ctrl_LeaveRoom = 4003,
    MsgType_Ctrl_ModifyRoomParams = 4004,
    MsgType_Ctrl_DeleteRoom = 4005,
    MsgType_Ctrl_RecoveryRequest = 4006,
    MsgType_Ctrl_RecoveryResponse = 4007,
    MsgType_Ctrl_DeleteMessage = 4011,
    MsgType_Ctrl_MessageAttributesMsg = 4012,
    MsgType_Ctrl_MessageAttribsSyncReq = 4013,
    MsgType_Ctrl_ModifyPrivateProperty = 4014,
    MsgType_Ctrl_RoomKeyRequest = 4015,
    MsgType_Ctrl_RoomKeyResponse = 4016,
    MsgType_Ctrl_ModifyNotificationInfo = 4017,
    MsgType_Ctrl_DataRetentionPolicy = 4999,
    MsgType_Ctrl_IdentityWarning = 5000,
    MsgType_File_FileShare = 6000,
    MsgType_Call = 7000,
    MsgType_CallStart = 7001,
    MsgType_CallEnd = 7002,
    MsgType_CallSync = 7003,
    MsgType_CallMissed = 7004,
    MsgType_CallDeclined = 7005,
    MsgType_Location = 8000,
    MsgType_Edit = 9000,
    MsgType_EditReaction = 9100,
    MsgType_ReadReceipt = 9200,
};

// The control class of the type-to-class mapping: 4000 to 4007, 4011 to
// 4017, 4500, 4999 and 5000.
constexpr bool isControlClass(int code)
{
    return (code >= 4000 && code <= 4007) || (code >= 4011 && code <= 4017) || code == 4500
        || code == 4999 || code == 5000;
}

constexpr bool isCallType(int code) { return code >= MsgType_Call && code <= MsgType_CallDeclined; }

} // namespace MessageTypeCode
