#pragma once

#include <QByteArray>
#include <QString>

class MessageBody;
class MessageBody_KeyVerify;

// Identity-key verification between the two members of a one-to-one
// conversation. Presence of the fields, not only their values, decides the
// kind of a message.
namespace KeyVerification {

enum Kind : int {
    Invalid = 0,
    Request = 1,          // asks for verification
    Accepted = 2,         // the request was accepted
    MarkedVerified = 3,   // the user marked the other member as verified
    Declined = 4,         // the request was declined
    ManualState = 5,      // the user set the other member's state by hand
};

// Writes the fields of kind (key and videoHash present and empty where the
// kind carries them; verifiedKey only when non-empty, except for kind 5).
void write(MessageBody *body, Kind kind, const QByteArray &verifiedKey = QByteArray(),
           const QString &postponedIdHash = QString(), bool manuallyUnverified = true);

Kind classify(const MessageBody_KeyVerify &verify);

// Kinds 3 and 5 are addressed to the user's own devices only; a receiver
// must take them only from those devices, never from the other member.
bool ownDevicesOnly(Kind kind);

// Whether a received message of kind may be applied: a valid kind, and for
// the own-device kinds a sender that is the signed-in user.
bool acceptFrom(Kind kind, bool senderIsSelf);

// A verification applies only in a one-to-one conversation with exactly one
// other member.
bool appliesIn(const QString &vGroupID, int otherMembers);

// Kinds 2, 3 and 5 record verifiedKey as the other member's verified key.
bool recordsVerifiedKey(Kind kind);

} // namespace KeyVerification
