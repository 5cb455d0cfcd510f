#pragma once

// A KorvoSdkClient for tests of the program: it records every call with its
// arguments as text, answers from a script (or with defaults "chat-1",
// "upload-1", ...), throws where told to, and runs scripted callbacks after a
// call, either inside the call or later from a thread of its own.

#include "KorvoMlsSdk.h"

#include <any>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KorvoMlsSdk::testing {

struct ScriptedCallback
{
    enum class Kind { Completed, Failed, Message, PrivateMessage };
    Kind kind = Kind::Completed;
    FailureKind failure;       // Failed
    Message message;           // Message
    PrivateMessage private_message; // PrivateMessage
    bool from_own_thread = false;

    static ScriptedCallback completed(bool ownThread = false);
    static ScriptedCallback failed(FailureKind kind, bool ownThread = false);
    static ScriptedCallback withMessage(Message message, bool ownThread = false);
    static ScriptedCallback withPrivateMessage(PrivateMessage message, bool ownThread = false);
};

class ScriptedClient : public KorvoSdkClient
{
public:
    ScriptedClient(std::shared_ptr<PostProcessor> postProcessor,
                   std::optional<std::string> sessionIdTag);
    ~ScriptedClient() override;

    // The next call of `operation` answers `value` (of the operation's result type).
    void scriptResult(const std::string &operation, std::any value);
    // The next `times` calls of `operation` throw std::runtime_error(what).
    void scriptThrow(const std::string &operation, const std::string &what, int times = 1);
    // After each later call of `operation`, in the order scripted.
    void scriptCallback(const std::string &operation, ScriptedCallback callback);

    std::vector<std::string> calls() const;
    void clearCalls();
    // True once callbacks queued for the own thread have all run.
    bool waitForCallbacks(int timeoutMs = 5000);
    std::thread::id callbackThreadId() const { return m_worker.get_id(); }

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

private:
    void record(const std::string &operation, const std::string &arguments);
    template <typename T> T answer(const std::string &operation, T fallback);
    bool take(const std::string &operation, std::any &value);
    CreateChatOutput nextChat();
    void after(const std::string &operation, const std::string &uploadId);
    void run(const ScriptedCallback &callback, const std::string &uploadId);
    void workerLoop();
    std::string nextUpload();

    std::shared_ptr<PostProcessor> m_post;
    std::optional<std::string> m_tag;
    mutable std::mutex m_mutex;
    std::recursive_mutex m_callbackMutex;
    std::vector<std::string> m_calls;
    std::map<std::string, std::deque<std::any>> m_results;
    std::map<std::string, std::pair<std::string, int>> m_throws;
    std::map<std::string, std::vector<ScriptedCallback>> m_callbacks;
    int m_chatCounter = 0;
    int m_uploadCounter = 0;

    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pending;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace KorvoMlsSdk::testing
