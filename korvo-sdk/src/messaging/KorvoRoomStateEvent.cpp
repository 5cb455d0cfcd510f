#include "messaging/KorvoRoomStateEvent.h"

namespace KorvoCore {

KorvoRoomStateEvent KorvoRoomStateEvent::fromState(int kind, int type, const QString &msgId,
                                                   const QString &senderApp, const QString &senderUser,
                                                   const QByteArray &key, qint64 timestamp,
                                                   const MessageBody_Control_State &body)
{
    KorvoRoomStateEvent event;
    event.kind = kind;
    event.type = type;
    event.msgId = msgId;
    event.senderApp = senderApp;
    event.senderUser = senderUser;
    event.key = key;
    event.timestamp = timestamp;
    event.state = RoomStateBody::read(body);
    return event;
}

bool KorvoRoomStateEvent::isComplete() const
{
    constexpr int shortest = 32;
    return type >= 4001 && type <= 4004 && msgId.size() >= shortest && senderApp.size() >= shortest
        && senderUser.size() >= shortest && key.size() >= shortest && timestamp != 0;
}

} // namespace KorvoCore
