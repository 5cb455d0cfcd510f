#pragma once

#include <QString>

#include <optional>

class MessageBody;

// The envelope that every outgoing body shares, filled the same way by every
// writer: the sender, and for one-to-one conversations the other member.
namespace MessageEnvelope {

struct Party {
    QString userId;  // e-mail-like account name
    QString idHash;  // server id hash
};

// Sets senderUserName and, for a one-to-one conversation, appends the other
// member to targetUsers and targetUsersv2. A one-to-one conversation without
// a member leaves both lists empty and logs "<logPrefix> Error - empty all
// users for <vGroupID>"; the body is still built. Rooms and groups get no
// target lists. Returns false only in that logged case.
bool fill(MessageBody *body, const QString &senderUserId, const QString &vGroupID,
          const std::optional<Party> &otherMember,
          const QString &logPrefix = QStringLiteral("KORVO MESSAGE:"));

// The compose time in Unix seconds, set on every send and resend.
void stampSent(MessageBody *body, quint32 unixSeconds);

} // namespace MessageEnvelope
