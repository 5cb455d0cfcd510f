#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

class MessageBody;
class MessageBody_Control_StateRecoveryResponse;

// Room-state recovery: the request a member sends when its room state is out
// of step, and the response listing the room's recorded state events.
namespace RoomRecovery {

// One recorded room-state event (an earlier control message of the room).
struct Event {
    QString msgId;
    QString senderApp;   // app id hash; "0" when unknown
    QString senderUser;  // server id hash; "0" when unknown
    quint64 timestamp = 0;
    quint32 type = 0;    // 4001 to 4004
    QByteArray key;
};

// recoveryRequest with refid present and empty.
void writeRequest(MessageBody *body);

// recoveryResponse with every event's six fields, isHidden written false.
void writeResponse(MessageBody *body, const QVector<Event> &events);

// An event is usable when its type is 4001 to 4004, its msgid, senderUser and
// senderApp hold at least 32 characters, its key at least 32 bytes and its
// timestamp is not zero.
bool isValid(const Event &event);

// The usable events of a response, in order (refResponse ignored). An
// invalid entry is logged and skipped; the rest of the response still counts.
QVector<Event> read(const MessageBody_Control_StateRecoveryResponse &response, const QString &recipientUserId);

// The events to fetch: those not before the room's last synchronisation
// (every event when the room has none).
QVector<Event> toFetch(const QVector<Event> &events, std::optional<quint64> lastSyncSecs);

} // namespace RoomRecovery
