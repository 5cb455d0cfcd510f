#pragma once

// The group-messaging library's interface: records, the client, the callbacks
// the program implements and the logger hook. Standard types only, so that a
// caller compiles against it without any of the library's own dependencies.
//
// Every std::variant below lists its alternatives in the order of their
// numbers: the index of an alternative is the number callers switch on.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace KorvoMlsSdk {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- errors

// The local state cannot be read: damaged, truncated, or sealed under other
// key bytes. The only bootstrap failure after which wiping the state helps.
class StorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The delivery service could not be reached or refused a request.
class DeliveryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A call the library refuses: unknown chat, missing right, bad argument.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- users and roles

// A user as the program names it when it asks something of the library.
struct UserDescription
{
    std::string user_id;
    std::string domain;
};

// Roles a member can hold. 0 and 1 are the room roles, 2 every member of a
// group, 3 each side of a one-to-one chat.
struct RoleModerator {};   // "moderator"
struct RoleRoomMember {};  // "roomMember"
struct RoleGroupMember {}; // "groupMember"
struct RoleOneToOnePeer {}; // "oneToOnePeer"
using Role = std::variant<RoleModerator, RoleRoomMember, RoleGroupMember, RoleOneToOnePeer>;

// A user to put into a chat; without roles the policy's default role applies.
struct NewUserDescription
{
    std::string user_id;
    std::optional<std::vector<Role>> roles;
};

// A user as the library describes it in events and rosters.
struct MlsUserDescription
{
    Bytes signature_public_key;
    std::string user_id;
    Bytes server_signature_public_key;
    std::uint32_t user_type = 1; // 1 regular, 2 retention bot, 3 local user, 4 bot
    std::string federation_domain;
    std::string client_id;
};

// ---------------------------------------------------------------- chat policy

enum class DefaultChatPolicyId : std::uint16_t {
    OneToOne = 1,
    Room = 2,
    Group = 3,
};

// Which metadata keys action 7 may change: kind 0 lists the allowed keys,
// kind 1 the excluded ones; any other kind is invalid.
struct FeatureMetadataPolicy
{
    std::uint32_t kind = 0;
    std::vector<std::string> keys;
};

struct ActionAddUser {};
struct ActionRemoveUser {};
struct ActionDeleteChat {};
struct ActionLeaveChat {};
struct ActionModifyUserRole {};
struct ActionModifyTitleDescription {};
struct ActionModifyEphemerality {};
struct ActionModifyFeatureMetadata
{
    std::optional<FeatureMetadataPolicy> policy;
};
struct ActionSendMessage {};
using ChatAction = std::variant<ActionAddUser, ActionRemoveUser, ActionDeleteChat, ActionLeaveChat,
                                ActionModifyUserRole, ActionModifyTitleDescription,
                                ActionModifyEphemerality, ActionModifyFeatureMetadata,
                                ActionSendMessage>;

struct PolicyRole
{
    std::string name;
    std::vector<ChatAction> actions;
    std::vector<std::string> policies;
};

struct RosterEntry
{
    std::vector<std::string> roles;
    MlsUserDescription user;
};

// A chat as described to a member that gets it: 2 room, 3 group, 1 one-to-one.
struct ChatDescription
{
    std::uint16_t chat_type = 0;
    std::vector<PolicyRole> policy_roles;
    std::vector<RosterEntry> roster;
};

// ---------------------------------------------------------------- chat details and metadata

struct ChatDetails
{
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::uint32_t ttl = 0;
    std::optional<std::uint32_t> bor;
};

struct ChatDetailsUpdate
{
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::uint32_t> ttl;
    std::optional<std::uint32_t> bor;
};

struct ChatMetadataItem
{
    std::string key;
    Bytes value;
    std::vector<std::string> lists;
    std::uint32_t kind = 0;
};

struct CreateChatOutput
{
    std::string chat_id;
    std::string upload_id;
};

// ---------------------------------------------------------------- events

struct ReadTimeMsn
{
    std::uint64_t read_time = 0; // microseconds
    std::uint64_t msn = 0;
};

struct ChatMessage
{
    MlsUserDescription sender;
    std::string sender_client_id;
    Bytes message;
};

enum class SenderKind : std::uint32_t { Member = 0, Server = 1, External = 2 };

struct ItemSender
{
    MlsUserDescription member;
    std::string client_id;
    SenderKind kind = SenderKind::Member;
};

struct RemovedUser
{
    MlsUserDescription user;
    std::uint32_t removal_kind = 0; // 0 removed by a member, 1 by the server, 2 left
};

struct UserRoles
{
    MlsUserDescription user;
    std::vector<std::string> roles;
};

struct MetadataKeySet { std::string key; };
struct MetadataKeyDeleted { std::string key; };
struct MetadataRawBytes { Bytes bytes; };
using MetadataChange = std::variant<MetadataKeySet, MetadataKeyDeleted, MetadataRawBytes>;

struct UsersAdded { std::vector<MlsUserDescription> users; };
struct UsersRemoved { std::vector<RemovedUser> users; };
struct UsersUpdated { std::vector<MlsUserDescription> users; };
struct UsersRekeyed { std::vector<MlsUserDescription> users; };
struct UserRolesChanged { std::vector<UserRoles> users; };
struct ClientAdded { MlsUserDescription user; };
struct ClientRemoved { MlsUserDescription user; };
struct ServersUpdated {};
struct MetadataChanged { MetadataChange change; };
struct MetadataRekeyed {};
struct ChatClosed {};
struct RoleDefinitionsChanged {};
struct RolePoliciesChanged {};
using UpdateVariant = std::variant<UsersAdded, UsersRemoved, UsersUpdated, UsersRekeyed,
                                   UserRolesChanged, ClientAdded, ClientRemoved, ServersUpdated,
                                   MetadataChanged, MetadataRekeyed, ChatClosed,
                                   RoleDefinitionsChanged, RolePoliciesChanged>;

struct UpdateItem
{
    ItemSender sender;
    UpdateVariant update;
};

struct KeyChanged
{
    std::string user_id;
    std::string domain;
    Bytes key;
};
struct OtherIdentity
{
    std::string text;
    Bytes bytes;
};
using IdentityEntry = std::variant<KeyChanged, OtherIdentity>;

struct StateUpdate
{
    MlsUserDescription committer;
    std::vector<UpdateItem> items;
    std::vector<IdentityEntry> identities;
};

struct StateProposal
{
    MlsUserDescription proposer;
    std::vector<UpdateItem> items;
};

using ChatEvent = std::variant<ChatMessage, StateUpdate, StateProposal>;

// The kinds of a chat's removal.
struct ChatDeletedKind {};
struct ChatClosedKind {};
struct ChatMigratedKind
{
    std::string new_chat_id;
    std::string protocol_name;
    std::optional<std::string> protocol_version;
};
using ChatDeleteEvent = std::variant<ChatDeletedKind, ChatClosedKind, ChatMigratedKind>;

// Event kinds, in their numbers: kChatCreated 0 .. kServerVersionChanged 7.
struct Created
{
    std::string id; // the chat id, a dashed UUID
    MlsUserDescription sender;
    std::uint64_t time = 0; // microseconds since the epoch
    ChatDescription description;
};
struct Joined
{
    std::string id;
    MlsUserDescription sender;
    std::uint64_t time = 0;
    ChatDescription description;
};
struct Recovered
{
    ChatDescription description;
};
struct ChatEventNotice
{
    std::string id;
    std::optional<std::string> upload_id;
    std::uint64_t time = 0;
    ChatEvent event;
};
struct Confirmation
{
    std::string upload_id;
    std::string message_id;
    std::uint64_t time = 0;
};
struct ChatDeleted
{
    ChatDeleteEvent event;
};
struct OutOfSync {};
struct ServerVersionChanged
{
    std::uint32_t version = 0;
};
using MessageKind = std::variant<Created, Joined, Recovered, ChatEventNotice, Confirmation,
                                 ChatDeleted, OutOfSync, ServerVersionChanged>;

struct Message
{
    std::string chat_id;
    std::optional<ReadTimeMsn> read_time_msn;
    MessageKind kind;
};

// Traffic of the user's own devices; only the chat event and confirmation
// kinds occur.
struct PrivateMessage
{
    std::optional<ReadTimeMsn> read_time_msn;
    MessageKind kind;
};

// Why a queued action failed, in the numbers callers map to statuses.
struct UsersWithoutKeyPackages { std::vector<std::string> users; };
struct OneToOnePeerWithoutKeyPackages { std::string user; };
struct RequiredCommitFailed {};
struct DuplicateUpload {};
struct MissingRequiredItem { std::string key; };
struct NoDelivery {};
struct RateLimited {};
struct GeneralFailure { std::string text; };
using FailureKind = std::variant<UsersWithoutKeyPackages, OneToOnePeerWithoutKeyPackages,
                                 RequiredCommitFailed, DuplicateUpload, MissingRequiredItem,
                                 NoDelivery, RateLimited, GeneralFailure>;

// ---------------------------------------------------------------- retention (not provided here)

struct BotDescription
{
    MlsUserDescription bot;
};
struct LegacyBackupKey
{
    Bytes key;
};

// ---------------------------------------------------------------- bootstrap

struct StandInSuite {};
using SuiteSelector = std::variant<StandInSuite>;

struct BootstrapOptions
{
    std::string user_id;
    std::string app_id; // names this device; stays the same when its state is wiped
    Bytes legacy_backup_key;
    SuiteSelector selector;
    bool identity_only = false;
    std::optional<std::string> session_id_tag; // handed back with every callback
    std::optional<std::uint32_t> start_kind;   // 2 at login, 1 otherwise
    std::optional<std::string> reserved;
};

struct ServerApiConfiguration
{
    std::string app_id;
    std::string host; // selects the delivery service, and the domain of this user
    Bytes server_key;
    std::optional<std::uint16_t> socks_port;
    std::optional<std::string> reserved1;
    std::optional<std::string> reserved2;
};

// ---------------------------------------------------------------- callbacks

// Implemented by the program. A client never runs two of its callbacks at
// once. Callbacks caused by handle_switchboard_message run on the thread that
// called it, before it returns; all others run on the client's worker thread.
class PostProcessor
{
public:
    virtual ~PostProcessor() = default;
    virtual void post_process_message(const Message &message,
                                      const std::optional<std::string> &session_id_tag) = 0;
    virtual void post_process_private_message(const PrivateMessage &message,
                                              const std::optional<std::string> &session_id_tag) = 0;
    virtual void handle_unsupported_message(const std::string &chat_id, const Bytes &payload) = 0;
    virtual void action_completed(const std::string &queue_id, const std::string &upload_id,
                                  const std::optional<std::string> &text) = 0;
    virtual void action_failed(const std::string &queue_id, const std::string &upload_id,
                               const FailureKind &kind, const std::optional<std::string> &text,
                               const std::optional<std::string> &detail) = 0;
    virtual void outbox_queue_running(const std::string &queue_id, std::uint64_t pending) = 0;
    virtual void outbox_queue_idle(const std::string &queue_id, std::uint64_t pending) = 0;
    virtual void save_msn(std::uint64_t msn, const std::optional<std::string> &session_id_tag) = 0;
    virtual void data_retention_ready(const std::vector<BotDescription> &identities,
                                      const std::optional<Bytes> &bytes,
                                      const std::optional<std::string> &text) = 0;
    virtual void switchboard_state_changed(const std::string &state, const std::string &detail) = 0;
};

// Levels of the library's log records: 1 error, 2 warning, 3 info, 4 debug.
enum class KorvoSdkLogLevel : std::uint32_t { Off = 0, Error = 1, Warning = 2, Info = 3, Debug = 4 };

// Receives the library's records: a topic and a text. Never a key, secret,
// message text or title.
class KorvoSdkLog
{
public:
    virtual ~KorvoSdkLog() = default;
    virtual void log(KorvoSdkLogLevel level, const std::string &topic, const std::string &text) = 0;
};

// Records up to `level` go to `logger`; an empty logger silences the library.
void install_logger(std::shared_ptr<KorvoSdkLog> logger, KorvoSdkLogLevel level);

// Handed to the slow identity calls; cancelling makes them give up.
class CancellationToken
{
public:
    static std::shared_ptr<CancellationToken> init();
    void cancel();
    bool is_cancelled() const;

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

// ---------------------------------------------------------------- the client

class KorvoSdkClient;
using BootstrapFunction = std::function<std::shared_ptr<KorvoSdkClient>(
    const BootstrapOptions &, const std::string &data_directory, const Bytes &key_bytes,
    const ServerApiConfiguration &, std::shared_ptr<PostProcessor>,
    const std::optional<std::string> &, bool)>;

// One device of a user. Operations that change a chat are queued and return
// their upload id at once; the outcome arrives through action_completed or
// action_failed on the worker thread once the outbox is enabled.
class KorvoSdkClient
{
public:
    // Opens (or starts) the state in data_directory, sealed under key_bytes.
    // Needs no network. Throws StorageError for damaged or foreign state and
    // UsageError for unusable arguments.
    static std::shared_ptr<KorvoSdkClient> bootstrap(const BootstrapOptions &options,
                                                     const std::string &data_directory,
                                                     const Bytes &key_bytes,
                                                     const ServerApiConfiguration &configuration,
                                                     std::shared_ptr<PostProcessor> post_processor,
                                                     const std::optional<std::string> &text,
                                                     bool flag);

    virtual ~KorvoSdkClient() = default;

    virtual CreateChatOutput create_chat(DefaultChatPolicyId policy,
                                         const std::vector<NewUserDescription> &users,
                                         const ChatDetails &details) = 0;
    virtual CreateChatOutput create_chat_with_metadata_and_lock(
        DefaultChatPolicyId policy, const std::vector<NewUserDescription> &users,
        const ChatDetails &details, const std::vector<ChatMetadataItem> &items,
        const std::string &lock) = 0;
    virtual std::string add_users(const std::string &chat_id,
                                  const std::vector<NewUserDescription> &users) = 0;
    virtual std::string remove_users(const std::string &chat_id,
                                     const std::vector<UserDescription> &users) = 0;
    virtual std::string set_user_role(const std::string &chat_id,
                                      const std::vector<UserDescription> &users,
                                      const std::string &role) = 0;
    virtual std::string update_chat_details(const std::string &chat_id,
                                            const ChatDetailsUpdate &update) = 0;
    virtual std::string set_metadata(const std::string &chat_id,
                                     const std::vector<ChatMetadataItem> &items,
                                     const std::optional<std::string> &peer) = 0;
    virtual std::string delete_metadata(const std::string &chat_id,
                                        const std::vector<std::string> &keys,
                                        const std::optional<std::string> &peer) = 0;
    virtual std::string leave(const std::string &chat_id) = 0;
    virtual std::string delete_chat(const std::string &chat_id) = 0;
    virtual std::string set_private_metadata(const std::vector<ChatMetadataItem> &items) = 0;

    virtual void send_message(const std::string &chat_id, const std::string &upload_id,
                              const Bytes &payload, const std::optional<std::string> &peer) = 0;
    virtual void send_private_message(const std::string &upload_id, const Bytes &payload) = 0;
    virtual void handle_switchboard_message(const Bytes &payload) = 0;

    virtual std::optional<Bytes> get_metadata(const std::string &chat_id, const std::string &key) = 0;
    virtual std::optional<ChatMetadataItem> get_metadata_item(const std::string &chat_id,
                                                              const std::string &key) = 0;
    virtual std::optional<Bytes> get_private_metadata(const std::string &key) = 0;
    virtual std::optional<std::string> sync_chat(const std::string &chat_id) = 0;
    virtual void resync_chat(const std::string &chat_id) = 0;
    virtual void migrate_chat(const std::string &chat_id, const std::string &new_chat_id,
                              const std::string &protocol_name,
                              const std::optional<std::string> &protocol_version) = 0;
    virtual void recreate_private_chat() = 0;
    virtual std::vector<ChatAction> allowed_chat_actions(const std::string &chat_id) = 0;

    virtual std::string add_data_retention(const BotDescription &bot, const LegacyBackupKey &key) = 0;
    virtual std::string remove_data_retention(const LegacyBackupKey &key) = 0;
    virtual std::string check_data_retention_status(const std::string &bot_name,
                                                    const std::optional<Bytes> &bot_key) = 0;

    virtual Bytes local_user_fingerprint(const std::optional<Bytes> &identity) = 0;
    virtual std::optional<Bytes> contact_fingerprint(const UserDescription &user,
                                                     const std::optional<Bytes> &identity,
                                                     std::shared_ptr<CancellationToken> token) = 0;
    virtual bool verify_contact_fingerprint(const UserDescription &user, const Bytes &code,
                                            const std::optional<Bytes> &identity,
                                            std::shared_ptr<CancellationToken> token) = 0;
    virtual void unverify_contact_fingerprint(const UserDescription &user) = 0;

    virtual void enable_outbox_service() = 0;
    virtual void disable_outbox_service() = 0;
    virtual void reset_keypools() = 0;
};

} // namespace KorvoMlsSdk
