#pragma once

#include <QString>

namespace KorvoCore {

class KorvoConvo;
class KorvoOutbox;
class KorvoSendContext;
class KorvoSession;

// The receivers of confirmed sends, answered by the runtime: the edit
// manager's and the room and one-to-one managers' completions, the typing
// manager's activity, the resubmission of a send and the commit worker's
// sequence numbers. Called on the commit worker's thread.
class KorvoSendCompletions
{
public:
    // Completions of a confirmed send context, by message kind.
    enum class Done {
        Text,
        File,
        Location,
        EditLocation,
        LinkPreview,
        EditReaction,
        MessageAttributes,
        ModifyPrivateProperties,
        ModifyNotificationInfo,
        DeleteMessage,
        Resend,
        CreateRoom,
        EditRoom,
        LeaveRoom,
        EditRoomConfig,
        DeleteRoomConvo,     // on the secure room manager
        DeleteOneToOneConvo, // on the one-to-one manager
        RecoveryRequest,
        RecoveryResponse,
    };
    // Completions of a confirmed outbox record (the MLS road).
    enum class OutboxDone { Text, Location, EditLocation, LinkPreview, EditReaction };
    // What a 9000 outbox record edits.
    struct EditInfo
    {
        int kind = 0; // 1 live location, 2 content
        bool isLinkPreview = false;
    };

    virtual ~KorvoSendCompletions() = default;

    virtual void complete(Done kind, KorvoSendContext *context) = 0;
    virtual void completeOutbox(OutboxDone kind, KorvoOutbox *outbox) = 0;
    virtual EditInfo editInfo(KorvoOutbox *outbox) const = 0;
    // A sent control message applied locally: by the secure room manager for
    // rooms and groups, else by the one-to-one manager.
    virtual void processSentControlMessage(KorvoOutbox *outbox, bool roomOrGroup) = 0;
    virtual void convoActivity(KorvoSession *session, const QString &vGroupID, bool removed) = 0;
    // A request context queued on the conversation by an MLS downgrade.
    virtual KorvoSendContext *takePendingRequest(KorvoConvo *convo) = 0;
    virtual void submitSendContext(KorvoSendContext *context) = 0;
    // The server confirmed an item with this sequence number. The commit
    // worker moves the account's last sequence number to it only once every
    // item below it is stored or deliberately dropped.
    virtual void confirmedServerMsn(qint64 msn) = 0;
    // Deletes the conversation and its messages locally.
    virtual void deleteConvoLocally(KorvoConvo *convo) = 0;
};

} // namespace KorvoCore
