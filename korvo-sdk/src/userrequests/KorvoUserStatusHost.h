#pragma once

#include <QString>
#include <QtGlobal>

namespace KorvoCore {

class KorvoConvo;
class KorvoSession;

// What the user status requests and their refresh manager need of the
// runtime and of services above them (clock and policy values, the edit
// and message services, the database service). Installed once by the
// runtime through setInstalled; each query has the fallback written beside
// it, used when none is installed.
class KorvoUserStatusHost
{
public:
    virtual ~KorvoUserStatusHost() = default;

    // The application clock in Unix seconds. Fallback: -1 (no clock, nothing due).
    virtual qint64 applicationSeconds() const { return -1; }
    // Seconds between two status refreshes of a user or a conversation.
    virtual qint64 statusRefreshInterval() const { return 1800; }
    // The database service found the database corrupt. Fallback: not corrupt.
    virtual bool databaseCorrupt() const { return false; }
    // The presence setting of the signed-in user. Fallback: off.
    virtual bool presenceOn() const { return false; }
    // A government edition, whose servers report the cross-boundary flag.
    virtual bool governmentEdition() const { return false; }
    // The network policy's MLS service state: 0 enabled, 1 and 2 resets.
    virtual int mlsServiceState() const { return 0; }

    // The runtime's current session. Fallback: none.
    virtual KorvoSession *currentSession() const { return nullptr; }

    // The first member from another network joined a conversation: send
    // its data-retention policy message. Fallback: nothing sent.
    virtual void sendDataRetentionPolicy(KorvoConvo *convo, qint64 now) { Q_UNUSED(convo) Q_UNUSED(now) }
    // Takes a member back out of the conversation's other-network set.
    // Fallback: the set keeps it.
    virtual void removeOtherNetworkMember(KorvoConvo *convo, const QString &serverIdHash)
    {
        Q_UNUSED(convo) Q_UNUSED(serverIdHash)
    }
    // Starts a membership edit removing one user from a moderated room.
    // Fallback: nothing edited.
    virtual void removeFromRoom(const QString &vGroupID, const QString &serverIdHash)
    {
        Q_UNUSED(vGroupID) Q_UNUSED(serverIdHash)
    }
    // Asks the message service for an MLS chat sync. Fallback: none.
    virtual void mlsChatSync(const QString &vGroupID) { Q_UNUSED(vGroupID) }
    // Tells the contact manager that a contact backup is needed.
    virtual void markContactBackupNeeded() {}

    static void setInstalled(KorvoUserStatusHost *host);
    // The installed host, or one answering every fallback.
    static KorvoUserStatusHost &current();
};

} // namespace KorvoCore
