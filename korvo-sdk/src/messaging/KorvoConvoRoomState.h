#pragma once

#include "messaging/KorvoRoomStateEvent.h"

#include <QStringList>

#include <memory>

namespace KorvoCore {

// The room state (the group control synchroniser) of one room or group, as
// far as the conversation asks it. Each conversation owns one, made by the
// factory the runtime installs (KorvoConvo::setRoomStateFactory); without
// one, the in-memory KorvoConvoRoomEvents keeps the events.
class KorvoConvoRoomState
{
public:
    virtual ~KorvoConvoRoomState() = default;

    // The number of events held.
    virtual int hasEvents() const = 0;
    // Takes the event when it is accepted (kinds 1 to 4); a refused event
    // stays with the caller.
    virtual bool applyEvent(std::unique_ptr<KorvoRoomStateEvent> &event) = 0;
    // True when there is at least one event and every event is complete.
    virtual bool allEventsComplete() const = 0;
    virtual void loadAllDbMsgEvents(int convoId) = 0;
    virtual void saveAllDbMsgEvents(int convoId) = 0;
    // Lines for the conversation dump.
    virtual QStringList dump() const = 0;
};

class KorvoConvoRoomStateFactory
{
public:
    virtual ~KorvoConvoRoomStateFactory() = default;
    virtual std::unique_ptr<KorvoConvoRoomState> create(const QString &vGroupID) const = 0;
};

} // namespace KorvoCore
