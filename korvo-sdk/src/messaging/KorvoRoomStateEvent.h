#pragma once

#include "formats/RoomStateBody.h"

#include <QByteArray>
#include <QString>

class MessageBody_Control_State;

namespace KorvoCore {

// One room-state event of a room or group: the control message that
// created the room or changed its members or settings.
struct KorvoRoomStateEvent
{
    int kind = 0;      // 1 create, 2 members, 3 moderators, 4 settings
    int type = 0;      // the message type, 4001 to 4004 for room control
    QString msgId;
    QString senderApp;
    QString senderUser;
    QByteArray key;
    qint64 timestamp = 0;
    RoomStateBody::Received state;

    // An event read from a room-state body.
    static KorvoRoomStateEvent fromState(int kind, int type, const QString &msgId, const QString &senderApp,
                                         const QString &senderUser, const QByteArray &key, qint64 timestamp,
                                         const MessageBody_Control_State &body);

    // A room control type, identifiers and key of at least 32 characters
    // and a time.
    bool isComplete() const;
};

} // namespace KorvoCore
