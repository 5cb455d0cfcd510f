#include "runtime/KorvoRuntimeReadPositions.h"

#include "messaging/KorvoConvo.h"

namespace KorvoCore {

namespace {

// A conversation still in the list; a deleted one counts as gone.
KorvoConvo *liveConvo(const QString &vGroupID)
{
    KorvoConvo *convo = KorvoConvo::convoForVGroupID(vGroupID).data();
    return convo && !convo->deleted ? convo : nullptr;
}

} // namespace

KorvoRuntimeReadPositions &KorvoRuntimeReadPositions::instance()
{
    static KorvoRuntimeReadPositions positions;
    return positions;
}

int KorvoRuntimeReadPositions::convoType(const QString &vGroupID) const
{
    const KorvoConvo *convo = liveConvo(vGroupID);
    return convo ? convo->convoType : -1;
}

bool KorvoRuntimeReadPositions::setLastRead(const QString &vGroupID, quint64 viewTime, quint64 readTimeUs)
{
    // The marks are atomic and the unread recount takes the database mutex
    // itself; marking the cached messages is queued to the database thread.
    KorvoConvo *convo = liveConvo(vGroupID);
    return !convo || convo->setLastRead(qint64(viewTime), qint64(readTimeUs));
}

bool KorvoRuntimeReadPositions::lastRead(const QString &vGroupID, quint64 *viewTime, quint64 *readTimeUs) const
{
    const KorvoConvo *convo = liveConvo(vGroupID);
    if (!convo)
        return false;
    // Without an application clock a view time is -1: no view time to send.
    if (viewTime)
        *viewTime = quint64(qMax<qint64>(0, convo->lastViewTimestamp.load()));
    if (readTimeUs)
        *readTimeUs = quint64(convo->lastReadTimestamp.load());
    return true;
}

int KorvoRuntimeReadPositions::totalUnreadMessages() const
{
    return KorvoConvo::totalUnreadMessages();
}

} // namespace KorvoCore
