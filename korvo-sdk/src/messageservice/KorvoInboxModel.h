#pragma once

#include <QString>

namespace KorvoCore {

class KorvoMessage;
struct KorvoInboxFacts;

// What the incoming routing asks of the conversations, the messages and the
// signed-in user, and what it has done to them. Answered on the commit thread
// by the runtime's adapter over the messaging model; the routing itself only
// decides. Conversations are named by vGroupID.
class KorvoInboxModel
{
public:
    // Outcome of reading a recovered control message.
    enum class RecoveredControl { Unreadable, SelfNotMember, Fine };

    virtual ~KorvoInboxModel() = default;

    virtual KorvoInboxFacts factsFor(KorvoMessage *msg) = 0;

    // The signed-in user.
    virtual QString selfUserId() const = 0;
    virtual QString selfServerIdHash() const = 0;
    // The one-to-one identifier derived from the signed-in user and peer.
    virtual QString memberDerivedVGroupID(const QString &peerUserId) const = 0;
    // Application clock seconds, -1 without a clock.
    virtual qint64 nowSeconds() const = 0;
    virtual bool isConvoInTombstone(const QString &vGroupID) const = 0;
    virtual RecoveredControl readRecoveredControl(const KorvoInboxFacts &facts) const = 0;
    virtual QString bodyDebugText(const KorvoInboxFacts &facts) const = 0;

    // Conversations.
    virtual bool convoExists(const QString &vGroupID) const = 0;
    virtual bool isMlsConvo(const QString &vGroupID) const = 0;
    virtual bool isConvoDeleted(const QString &vGroupID) const = 0;
    // MLS, or at least one room-state event recorded.
    virtual bool hasRoomStateEvents(const QString &vGroupID) const = 0;
    virtual bool hasMember(const QString &vGroupID, const QString &serverIdHash) const = 0;
    virtual int memberCount(const QString &vGroupID) const = 0;
    virtual bool hasModerators(const QString &vGroupID) const = 0;
    virtual bool isModerator(const QString &vGroupID, const QString &userId) const = 0;
    virtual QString convoTitle(const QString &vGroupID) const = 0;
    virtual QString memberListText(const QString &vGroupID) const = 0;
    // The MLS conversation a legacy one was upgraded to, empty for none.
    virtual QString upgradedConvoFor(const QString &vGroupID) const = 0;
    virtual int changeState(const QString &vGroupID) const = 0;

    virtual void setChangeState(const QString &vGroupID, int state) = 0;
    virtual void clearRemovalFlags(const QString &vGroupID) = 0;
    virtual void deleteConvoLocally(const QString &vGroupID) = 0;
    // Creator: the sender; saved, dated from the message and announced.
    virtual void createConvo(const KorvoInboxFacts &facts) = 0;
    // The data-retention notice to members of other networks of a
    // conversation created here, stamped `moment`.
    virtual void announceRetentionPolicy(const QString &vGroupID, qint64 moment) = 0;
    virtual void addSenderAsMember(const QString &vGroupID, const KorvoInboxFacts &facts, qint64 now) = 0;
    virtual void refreshUserStatus(const QString &userId) = 0;
    virtual void attachToConvo(const KorvoInboxFacts &facts, const QString &vGroupID) = 0;
    // outboxCopy: the message's outbox copy rather than the message itself.
    virtual void addToConvo(const QString &vGroupID, const KorvoInboxFacts &facts, bool outboxCopy) = 0;
    virtual void lowerNextExpiry(const QString &vGroupID, const KorvoInboxFacts &facts) = 0;
    virtual void touchSender(const KorvoInboxFacts &facts, bool outboxCopy) = 0;
    // Builds a room recovery request for the conversation and sends it.
    virtual void sendRecoveryRequest(const QString &vGroupID) = 0;
    virtual void setLastRecoverTime(const QString &vGroupID, qint64 seconds) = 0;

    // Messages.
    virtual void removeMessage(const KorvoInboxFacts &facts) = 0;
    virtual void removeSelfOutbox(const KorvoInboxFacts &facts) = 0;
    // Hands the deleted outbox copy to the reaper and drops the reference.
    virtual void reapSelfOutbox(const KorvoInboxFacts &facts) = 0;
    virtual void reapMessage(const KorvoInboxFacts &facts) = 0;
};

} // namespace KorvoCore
