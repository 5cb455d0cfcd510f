#pragma once

#include "messaging/KorvoConvoRoomState.h"

#include <QList>
#include <QReadWriteLock>

#include <memory>
#include <vector>

namespace KorvoCore {

// The room state kept in memory only: accepts events of kinds 1 to 4 and
// remembers them; nothing is stored. Used until a room-state service is
// installed.
class KorvoConvoRoomEvents : public KorvoConvoRoomState
{
public:
    int hasEvents() const override;
    bool applyEvent(std::unique_ptr<KorvoRoomStateEvent> &event) override;
    bool allEventsComplete() const override;
    void loadAllDbMsgEvents(int) override {}
    void saveAllDbMsgEvents(int) override {}
    QStringList dump() const override;

private:
    mutable QReadWriteLock m_lock;
    std::vector<std::unique_ptr<KorvoRoomStateEvent>> m_events;
};

} // namespace KorvoCore
