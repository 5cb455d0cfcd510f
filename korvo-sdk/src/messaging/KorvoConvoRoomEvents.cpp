#include "messaging/KorvoConvoRoomEvents.h"

namespace KorvoCore {

int KorvoConvoRoomEvents::hasEvents() const
{
    QReadLocker lock(&m_lock);
    return int(m_events.size());
}

bool KorvoConvoRoomEvents::applyEvent(std::unique_ptr<KorvoRoomStateEvent> &event)
{
    if (!event || event->kind < 1 || event->kind > 4)
        return false;
    QWriteLocker lock(&m_lock);
    m_events.push_back(std::move(event));
    return true;
}

bool KorvoConvoRoomEvents::allEventsComplete() const
{
    QReadLocker lock(&m_lock);
    if (m_events.empty())
        return false;
    for (const auto &event : m_events) {
        if (!event->isComplete())
            return false;
    }
    return true;
}

QStringList KorvoConvoRoomEvents::dump() const
{
    QReadLocker lock(&m_lock);
    QStringList lines;
    for (const auto &event : m_events)
        lines.append(QStringLiteral("        ROOM STATE EVENT: kind %1, type %2").arg(event->kind).arg(event->type));
    return lines;
}

} // namespace KorvoCore
