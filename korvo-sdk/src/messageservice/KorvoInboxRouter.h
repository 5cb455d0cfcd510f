#pragma once

#include <QString>

namespace KorvoCore {

class KorvoInboxModel;
class KorvoMsgSubscriberMgr;
struct KorvoInboxFacts;

// Validation and routing of one committed incoming message, on the commit
// thread: checks the message against its conversation, creates a missing
// conversation, asks for a room recovery when the local room state is missing,
// offers the message to the registered managers that claim it, and removes
// what must not stay. Keeps no state between messages.
class KorvoInboxRouter
{
public:
    struct Options
    {
        int runtimeMode = 1;        // 2: no validation and no routing
        bool editsDisabled = false; // the initialisation flag that leaves out edits
    };

    KorvoInboxRouter(KorvoMsgSubscriberMgr &registry, KorvoInboxModel &model, Options options);

    // Always true.
    bool processInbox(KorvoInboxFacts &facts);
    bool validateInboxMessage(KorvoInboxFacts &facts);
    // false when it stopped before offering the message.
    bool dispatchInbox(KorvoInboxFacts &facts);
    void finishInbox(KorvoInboxFacts &facts);

    // Types a conversation lists; the set shrinks when edits are disabled.
    static bool isVisibleType(int msgType, bool editsDisabled);

private:
    enum class Verdict { Accept, Drop, GoOn };

    Verdict checkMlsAndTransport(const KorvoInboxFacts &facts, bool convoExists) const;
    Verdict checkRecoveredControl(const KorvoInboxFacts &facts, bool convoExists);
    Verdict checkMissingConvo(KorvoInboxFacts &facts) const;
    Verdict checkMissingOneToOne(const KorvoInboxFacts &facts) const;
    Verdict checkByClass(KorvoInboxFacts &facts, bool nonMemberVerification);
    Verdict checkVerificationFromNonMember(const KorvoInboxFacts &facts);
    // Everything that lets room state in or keeps it out: the membership of
    // rooms and groups and the control types. Room-state requests from the
    // server will tighten the unsynced-room cases; they are kept together so
    // that change stays in one place.
    Verdict checkRoomRules(const KorvoInboxFacts &facts, bool senderTrusted) const;
    bool isRoomStateSynced(const QString &vGroupID, int convoType) const;

    // Steps of the dispatch.
    bool resolveConvo(KorvoInboxFacts &facts, QString &convoId, bool &created, qint64 &moment);
    void addToConvo(const KorvoInboxFacts &facts, const QString &convoId);
    void requestRoomRecovery(const KorvoInboxFacts &facts, const QString &convoId);
    void offerToManagers(const KorvoInboxFacts &facts);

    void removeMessage(KorvoInboxFacts &facts);
    void removeSelfOutbox(KorvoInboxFacts &facts);

    KorvoMsgSubscriberMgr &m_registry;
    KorvoInboxModel &m_model;
    Options m_options;
};

} // namespace KorvoCore
