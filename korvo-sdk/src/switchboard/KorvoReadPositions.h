#pragma once

#include <QString>

namespace KorvoCore {

// What the device sync of the link asks of the conversations and the read
// receipt manager: the conversation's type and read position, the total
// unread count, and whether a report may carry a read receipt. The runtime
// hands in the real answers; the fallback knows no conversation, counts
// nothing unread and sends no read receipts.
class KorvoReadPositions
{
public:
    virtual ~KorvoReadPositions() = default;

    // The conversation's type (0 one-to-one, 1 room, 2 group); -1 when
    // there is no such conversation.
    virtual int convoType(const QString &vGroupID) const;
    // Stores a read position (view time, read time in microseconds); false
    // when the conversation refuses it as older than its own.
    virtual bool setLastRead(const QString &vGroupID, quint64 viewTime, quint64 readTimeUs);
    // The conversation's own position; false when there is no such
    // conversation.
    virtual bool lastRead(const QString &vGroupID, quint64 *viewTime, quint64 *readTimeUs) const;
    // The sum of the unread counts of all cached conversations.
    virtual int totalUnreadMessages() const;
    // A read receipt manager exists and read receipts are on.
    virtual bool readReceiptsEnabled() const;
    // The user of this server id hash is a bot (false when unknown).
    virtual bool isBotUser(const QString &serverIdHash) const;
};

} // namespace KorvoCore
