#pragma once

#include "ClientState.h"
#include "GroupEngine.h"
#include "KorvoMlsDelivery.h"
#include "KorvoMlsSdk.h"
#include "StateFile.h"


#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace KorvoMlsSdk::detail {

class WorkerThread;

// One device. Calls that change a chat queue a job in the sealed state and
// return; the worker thread sends the outbox while it is enabled. Payloads
// are applied on the caller's thread. Callbacks of one client never overlap:
// every path that reports takes the callback lock before the state lock.
class MlsClient : public KorvoSdkClient, public std::enable_shared_from_this<MlsClient>
{
public:
    MlsClient(const BootstrapOptions &options, const std::string &dataDirectory,
              const Bytes &keyBytes, const ServerApiConfiguration &configuration,
              std::shared_ptr<PostProcessor> postProcessor);
    ~MlsClient() override;

    // Loads or starts the state; throws StorageError for damaged or foreign state.
    void open();
    void start();

    CreateChatOutput create_chat(DefaultChatPolicyId policy,
                                 const std::vector<NewUserDescription> &users,
                                 const ChatDetails &details) override;
    CreateChatOutput create_chat_with_metadata_and_lock(DefaultChatPolicyId policy,
                                                        const std::vector<NewUserDescription> &users,
                                                        const ChatDetails &details,
                                                        const std::vector<ChatMetadataItem> &items,
                                                        const std::string &lock) override;
    std::string add_users(const std::string &chat_id,
                          const std::vector<NewUserDescription> &users) override;
    std::string remove_users(const std::string &chat_id,
                             const std::vector<UserDescription> &users) override;
    std::string set_user_role(const std::string &chat_id, const std::vector<UserDescription> &users,
                              const std::string &role) override;
    std::string update_chat_details(const std::string &chat_id,
                                    const ChatDetailsUpdate &update) override;
    std::string set_metadata(const std::string &chat_id, const std::vector<ChatMetadataItem> &items,
                             const std::optional<std::string> &peer) override;
    std::string delete_metadata(const std::string &chat_id, const std::vector<std::string> &keys,
                                const std::optional<std::string> &peer) override;
    std::string leave(const std::string &chat_id) override;
    std::string delete_chat(const std::string &chat_id) override;
    std::string set_private_metadata(const std::vector<ChatMetadataItem> &items) override;
    void send_message(const std::string &chat_id, const std::string &upload_id,
                      const Bytes &payload, const std::optional<std::string> &peer) override;
    void send_private_message(const std::string &upload_id, const Bytes &payload) override;
    void handle_switchboard_message(const Bytes &payload) override;
    std::optional<Bytes> get_metadata(const std::string &chat_id, const std::string &key) override;
    std::optional<ChatMetadataItem> get_metadata_item(const std::string &chat_id,
                                                      const std::string &key) override;
    std::optional<Bytes> get_private_metadata(const std::string &key) override;
    std::optional<std::string> sync_chat(const std::string &chat_id) override;
    void resync_chat(const std::string &chat_id) override;
    void migrate_chat(const std::string &chat_id, const std::string &new_chat_id,
                      const std::string &protocol_name,
                      const std::optional<std::string> &protocol_version) override;
    void recreate_private_chat() override;
    std::vector<ChatAction> allowed_chat_actions(const std::string &chat_id) override;
    std::string add_data_retention(const BotDescription &bot, const LegacyBackupKey &key) override;
    std::string remove_data_retention(const LegacyBackupKey &key) override;
    std::string check_data_retention_status(const std::string &bot_name,
                                            const std::optional<Bytes> &bot_key) override;
    Bytes local_user_fingerprint(const std::optional<Bytes> &identity) override;
    std::optional<Bytes> contact_fingerprint(const UserDescription &user,
                                             const std::optional<Bytes> &identity,
                                             std::shared_ptr<CancellationToken> token) override;
    bool verify_contact_fingerprint(const UserDescription &user, const Bytes &code,
                                    const std::optional<Bytes> &identity,
                                    std::shared_ptr<CancellationToken> token) override;
    void unverify_contact_fingerprint(const UserDescription &user) override;
    void enable_outbox_service() override;
    void disable_outbox_service() override;
    void reset_keypools() override;

    // For tests only: lets this device commit changes its role forbids, the
    // way a modified client could, so that the others' refusal can be shown.
    void skipRoleChecksForTesting(bool skip) { m_skipRoleChecks = skip; }
    // For tests only: the epoch secrets this device holds for a chat.
    std::vector<Bytes> epochSecretsForTesting(const std::string &chat_id);
    std::string clientId() const { return m_state.client_id; }
    // For tests only: jobs still queued, a sent commit waiting for its echo included.
    std::size_t outboxSizeForTesting() const;

private:
    struct Prepared;
    void drainOutbox();
    bool drainOne();
    void wake();
    void persist();
    void dispatch(const std::vector<Outcome> &outcomes);
    std::string queue(OutboxJob job);
    std::string newUploadId() const;
    ChatState &chatOrThrow(const std::string &chatId);
    void requireRight(const ChatState &chat, int action,
                      const std::vector<std::string> &lists = {});
    std::uint32_t ownRole(const ChatState &chat) const;
    std::vector<std::string> usersToClaim(const OutboxJob &job) const;
    std::variant<Envelope, std::vector<Outcome>> build(
        OutboxJob &job, const std::map<std::string, std::vector<KeyPackage>> &packages);
    std::vector<Outcome> finishSend(const Envelope &sent, const DeliveryResult &result);
    std::vector<Outcome> failFront(const FailureKind &kind);
    std::vector<QByteArray> keysOfUser(const std::string &userId, const std::string &domain) const;
    std::string queuePrivateItem(const ChatMetadataItem &item);

    BootstrapOptions m_options;
    std::string m_dataDirectory;
    ServerApiConfiguration m_configuration;
    std::shared_ptr<PostProcessor> m_post;
    StateFile m_file;

    std::recursive_mutex m_callbackMutex;
    mutable std::mutex m_mutex;
    ClientState m_state;
    std::unique_ptr<GroupEngine> m_engine;

    std::atomic<bool> m_outboxEnabled{false};
    std::atomic<bool> m_skipRoleChecks{false};
    std::unique_ptr<WorkerThread> m_worker; // sends what the outbox holds
};

} // namespace KorvoMlsSdk::detail
