#pragma once

#include <QByteArray>
#include <QString>

class MessageBody_Control_StateRecoveryResponse_MsgInfo;

namespace KorvoCore {

class KorvoMessage;

// One control message of a room as the room state keeps it and as a
// recovery response carries it between members. A plain value record.
struct SyncMsgEvent
{
    QString vGroupID;   // empty when made from a recovery response or plain values
    QString msgID;
    QByteArray msgKey;  // the message's body key
    QString senderUserID = QStringLiteral("0"); // server id hash, "0" when unknown
    QString senderAppID = QStringLiteral("0");  // app id hash, "0" when unknown
    int msgType = 0;
    int ctlMsgType = 0;
    qint32 msgTimestamp = 0; // seconds
    KorvoMessage *message = nullptr; // not owned; null unless made from a stored message

    // From a received recovery response entry; the time is cut to 32 bits.
    static SyncMsgEvent fromMsgInfo(const MessageBody_Control_StateRecoveryResponse_MsgInfo &info);
    static SyncMsgEvent fromValues(const QString &msgID, const QByteArray &msgKey, const QString &senderUserID,
                                   const QString &senderAppID, int msgType, int ctlMsgType, qint32 msgTimestamp);
    // Writes the record into a response entry (the time sign-extended).
    void toMsgInfo(MessageBody_Control_StateRecoveryResponse_MsgInfo *info) const;

    // A room-state control type (4001 to 4004), an id, key and both sender
    // hashes of at least 32 characters, and a time. Anything shorter cannot
    // name a message to fetch again, so a response holding one is refused.
    bool isValid() const;
};

} // namespace KorvoCore
