#pragma once

#include "formats/RoomChangeSet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class MessageBody;
class MessageBody_Control_FileMgtAction;
class MessageBody_Control_State;

// The room-state bodies ("create room", "edit room members", "edit room
// settings"): always built from the room's whole current state.
namespace RoomStateBody {

struct Member {
    QString idHash;
    QString userId;
    QByteArray pubkey;
    bool moderator = false;
};

struct VaultRef {
    QString guid;
    QByteArray key;
    QString fileHash;
    QString domain;
};

// The room as the sender holds it.
struct Room {
    QVector<Member> members;       // in the room's member order
    QStringList moderators;        // server id hashes, compared case-sensitively
    quint64 ttl = 0;
    quint64 bor = 0;
    QString title;
    QString desc;
    std::optional<VaultRef> vault;
    QStringList tdfTags;
};

struct MemberChange {
    QStringList added;
    QStringList deleted;
    bool reAdded = false;
};

// Fills the update action for kind (ControlKinds 1, 2 or 4) and writes
// isHidden. pendingVaultAction is appended only when changes announce a file
// vault change and the room has a vault.
void write(MessageBody *body, int kind, const Room &room, const RoomChangeSet &changes,
           const MemberChange &memberChange = {},
           const MessageBody_Control_FileMgtAction *pendingVaultAction = nullptr, bool hidden = false);

// The check before sending: at least one moderator and a ttl that is not
// negative as a signed 32-bit value; members changes need a non-empty list,
// settings changes at least one change bit. Logs the refusal.
bool checkBeforeSend(const MessageBody &body, int kind, const RoomChangeSet &changes);

// What a receiver takes from an update.
struct Received {
    QVector<Member> members;
    QStringList moderators;  // in member order
    std::optional<qint32> ttl;
    std::optional<qint32> bor;  // a negative value reads as 0
    std::optional<QString> title;
    std::optional<QString> desc;
    QStringList added;    // duplicates removed, first kept
    QStringList deleted;  // duplicates removed, first kept
    bool reAdded = false;
    RoomChangeSet changes;
    std::optional<VaultRef> vault;  // the fields that are present
    QStringList tdfTags;
};

Received read(const MessageBody_Control_State &state);

} // namespace RoomStateBody
