#pragma once

#include "switchboard/KorvoReadPositions.h"

namespace KorvoCore {

// The switchboard's device sync over the process-wide conversation list. It
// is asked on the switchboard thread, so it touches only what the
// conversations share across threads: the list (its own lock), the type and
// id fixed at construction, and the atomic read marks and unread counts. A
// conversation taken out of the list lives on in the reaper for a while, so
// one looked up here stays valid for the call. Read receipts stay off: this
// client has no read receipt manager.
class KorvoRuntimeReadPositions : public KorvoReadPositions
{
public:
    // The one the runtime hands to the switchboard; stateless, so it
    // outlives every switchboard.
    static KorvoRuntimeReadPositions &instance();

    int convoType(const QString &vGroupID) const override;
    bool setLastRead(const QString &vGroupID, quint64 viewTime, quint64 readTimeUs) override;
    bool lastRead(const QString &vGroupID, quint64 *viewTime, quint64 *readTimeUs) const override;
    int totalUnreadMessages() const override;
};

} // namespace KorvoCore
