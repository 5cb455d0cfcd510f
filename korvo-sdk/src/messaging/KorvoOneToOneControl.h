#pragma once

#include <QByteArray>
#include <QString>

class MessageBody;

namespace KorvoCore {

class KorvoOneToOneControlTarget;
class KorvoUser;
class KorvoUserSession;

// Applies the control messages of one-to-one conversations: those received
// from the commit worker and the user's own ones once the server confirmed
// them. It builds the control message object, checks that its sender may
// send that kind into the conversation, and hands it to the target.
//
// Who may send what: deleting the conversation and the user's own settings
// (starred flags, pinned, notifications) come only from the signed-in user's
// devices; a message deletion or recall comes from the user or the other
// party (whose recall of a message it does not own the receive handler
// refuses). Anything from a third user, or from no known user, is refused.
class KorvoOneToOneControl
{
public:
    // One control message as stored: its class (8 when not known yet, then
    // taken from its type), its parsed body, or, for a record whose body is
    // not parsed yet, its stored body bytes.
    struct Message
    {
        int msgClass = 8;
        int msgType = 0;
        QString vGroupID;
        const MessageBody *body = nullptr;
        QByteArray bodyData;
        KorvoUser *sender = nullptr;
    };

    KorvoOneToOneControl(const KorvoUserSession *session, KorvoOneToOneControlTarget *target);

    // Whether the one-to-one manager claims a message type in a conversation
    // type (the sender's device does not matter).
    static bool claims(int convoType, int msgType);

    // A received control message. False only when no control message object
    // can be made of the body; a refused sender and every other class give
    // true and change nothing.
    bool processInbox(const Message &message);
    // The user's own control message after the server confirmed it; the
    // sender is the signed-in user whatever the record says.
    bool processSentControlMessage(const Message &message);

private:
    bool apply(const Message &message, KorvoUser *sender);
    bool senderMayApply(int ctlMsgType, const QString &vGroupID, KorvoUser *sender) const;

    const KorvoUserSession *m_session;
    KorvoOneToOneControlTarget *m_target;
};

} // namespace KorvoCore
