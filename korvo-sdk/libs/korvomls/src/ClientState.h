#pragma once

// Everything a device keeps between runs: its keys, its chats and its queued
// outbound work. Held in memory under the client's lock and written whole,
// sealed, after every change.

#include "KorvoMlsSdk.h"

#include <QByteArray>
#include <QCborMap>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KorvoMlsSdk::detail {

// Role numbers, as the interface's Role alternatives.
enum RoleNumber : std::uint32_t {
    kRoleModerator = 0,
    kRoleRoomMember = 1,
    kRoleGroupMember = 2,
    kRoleOneToOnePeer = 3,
};

struct Member
{
    std::string client_id;
    std::string user_id;
    std::string domain;
    QByteArray signing_key;    // public, serialised
    QByteArray encryption_key; // public, serialised; the epoch secret is wrapped to it
    std::uint32_t role = kRoleGroupMember;

    QCborMap toCbor() const;
    static Member fromCbor(const QCborMap &map);
};

// The secret of one epoch, its members, and the messages already read in it.
struct EpochKeys
{
    std::uint64_t epoch = 0;
    QByteArray secret;
    std::vector<Member> roster;
    std::set<std::pair<std::string, std::uint64_t>> seen; // (device, generation)
};

struct ChatState
{
    std::string id;
    std::uint32_t policy = 0;  // DefaultChatPolicyId
    std::string private_user;  // set for the user's own-devices chat
    std::uint64_t epoch = 0;
    QByteArray transcript;     // SHA-256 chain over every applied commit
    std::vector<Member> roster;
    std::map<std::string, ChatMetadataItem> metadata;
    std::string lock;          // a metadata key frozen at creation
    QByteArray own_encryption_private;
    std::deque<EpochKeys> keys; // newest first: the current epoch and two past ones
    std::uint64_t next_generation = 0;
    bool out_of_sync = false;
    std::set<std::string> server_removals; // devices the service took out, not yet re-keyed away

    const Member *member(const std::string &client_id) const;
    const EpochKeys *keysFor(std::uint64_t epoch) const;
    bool hasUser(const std::string &user_id) const;
    QCborMap toCbor() const;
    static ChatState fromCbor(const QCborMap &map);
    static constexpr std::size_t kKeptEpochs = 3;
};

enum class JobKind : std::uint32_t {
    CreateChat = 1,
    AddUsers,
    RemoveUsers,
    SetRole,
    SetMetadata,    // items (chat details arrive as items too)
    DeleteMetadata,
    Leave,
    DeleteChat,
    Migrate,
    SendMessage,
    PublishKeyPackages,
    Rejoin,         // ask members to re-add this device
    Readd,          // re-add a device that asked
    CreatePrivateChat,
    ServerRemovals, // re-key a chat without the devices the service took out
};

struct OutboxJob
{
    JobKind kind = JobKind::SendMessage;
    std::string upload_id; // empty for the library's own work
    std::string chat_id;   // empty: the own-devices chat
    QCborMap args;
    std::uint32_t losses = 0;
    std::uint64_t sent_sequence = 0; // a sent commit waits for its echo
    std::uint64_t wait_epoch = 0;    // a lost commit waits for the chat to reach this epoch

    QCborMap toCbor() const;
    static OutboxJob fromCbor(const QCborMap &map);
};

struct ClientState
{
    std::string client_id;
    std::string user_id;
    std::string domain;
    QByteArray signing_private;
    std::map<std::string, QByteArray> init_keys; // package id -> private key
    std::map<std::string, ChatState> chats;
    std::deque<OutboxJob> outbox;
    std::uint64_t sequence = 0;

    const ChatState *privateChat() const;
    ChatState *privateChat();

    QByteArray encode() const;
    static std::optional<ClientState> decode(const QByteArray &bytes);
};

} // namespace KorvoMlsSdk::detail
