#pragma once

#include <QString>

class MessageBody_Control_StateRecoveryResponse;

namespace KorvoCore {

class KorvoMessage;
struct KorvoRoomStateEvent;

// What the conversation backup and restore ask of a room's state beyond the
// events it holds: the recorded event of a control message, the recovery
// response that describes every recorded event, and taking such a response
// back in. A room state that can answer implements this beside
// KorvoConvoRoomState; one that does not (the in-memory fallback) is treated
// as knowing no event: control messages back up as ordinary messages, the
// backup carries an empty recovery response and a restored one is ignored.
class KorvoConvoRoomRecovery
{
public:
    virtual ~KorvoConvoRoomRecovery() = default;

    // The recorded event of the control message with this id, or null; valid
    // while the room state lives.
    virtual const KorvoRoomStateEvent *eventForMsgId(const QString &msgId) const = 0;
    // One response entry per recorded event.
    virtual void fillRecoveryResponse(MessageBody_Control_StateRecoveryResponse *response) const = 0;
    virtual void applyRecoveryResponse(const MessageBody_Control_StateRecoveryResponse &response) = 0;
    // True for a control message the room state keeps as one of its events.
    virtual bool isSyncControlMessage(const KorvoMessage &message) const = 0;
};

} // namespace KorvoCore
