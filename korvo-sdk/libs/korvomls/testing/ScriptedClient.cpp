#include "ScriptedClient.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

namespace KorvoMlsSdk::testing {

namespace {

std::string hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string opt(const std::optional<std::string> &text)
{
    return text ? *text : "-";
}

std::string usersText(const std::vector<NewUserDescription> &users)
{
    std::string out = "[";
    for (std::size_t i = 0; i < users.size(); ++i) {
        out += (i ? ", " : "") + users[i].user_id;
        if (users[i].roles) {
            out += "(";
            for (std::size_t r = 0; r < users[i].roles->size(); ++r)
                out += (r ? "," : "") + std::to_string((*users[i].roles)[r].index());
            out += ")";
        }
    }
    return out + "]";
}

std::string usersText(const std::vector<UserDescription> &users)
{
    std::string out = "[";
    for (std::size_t i = 0; i < users.size(); ++i)
        out += (i ? ", " : "") + users[i].user_id + "#" + users[i].domain;
    return out + "]";
}

std::string detailsText(const ChatDetails &d)
{
    return "{title=" + opt(d.title) + ", description=" + opt(d.description)
           + ", ttl=" + std::to_string(d.ttl)
           + ", bor=" + (d.bor ? std::to_string(*d.bor) : std::string("-")) + "}";
}

std::string itemsText(const std::vector<ChatMetadataItem> &items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i ? ", " : "") + items[i].key + "=" + hex(items[i].value) + " kind="
               + std::to_string(items[i].kind) + " lists=";
        for (std::size_t l = 0; l < items[i].lists.size(); ++l)
            out += (l ? "|" : "") + items[i].lists[l];
    }
    return out + "]";
}

std::string keysText(const std::vector<std::string> &keys)
{
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i)
        out += (i ? ", " : "") + keys[i];
    return out + "]";
}

} // namespace

ScriptedCallback ScriptedCallback::completed(bool ownThread)
{
    ScriptedCallback c;
    c.kind = Kind::Completed;
    c.from_own_thread = ownThread;
    return c;
}

ScriptedCallback ScriptedCallback::failed(FailureKind kind, bool ownThread)
{
    ScriptedCallback c;
    c.kind = Kind::Failed;
    c.failure = std::move(kind);
    c.from_own_thread = ownThread;
    return c;
}

ScriptedCallback ScriptedCallback::withMessage(Message message, bool ownThread)
{
    ScriptedCallback c;
    c.kind = Kind::Message;
    c.message = std::move(message);
    c.from_own_thread = ownThread;
    return c;
}

ScriptedCallback ScriptedCallback::withPrivateMessage(PrivateMessage message, bool ownThread)
{
    ScriptedCallback c;
    c.kind = Kind::PrivateMessage;
    c.private_message = std::move(message);
    c.from_own_thread = ownThread;
    return c;
}

ScriptedClient::ScriptedClient(std::shared_ptr<PostProcessor> postProcessor,
                               std::optional<std::string> sessionIdTag)
    : m_post(std::move(postProcessor)), m_tag(std::move(sessionIdTag))
{
    m_worker = std::thread([this] { workerLoop(); });
}

ScriptedClient::~ScriptedClient()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void ScriptedClient::scriptResult(const std::string &operation, std::any value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results[operation].push_back(std::move(value));
}

void ScriptedClient::scriptThrow(const std::string &operation, const std::string &what, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_throws[operation] = {what, times};
}

void ScriptedClient::scriptCallback(const std::string &operation, ScriptedCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks[operation].push_back(std::move(callback));
}

std::vector<std::string> ScriptedClient::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void ScriptedClient::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

bool ScriptedClient::waitForCallbacks(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_pending.empty() && !m_running; });
}

void ScriptedClient::record(const std::string &operation, const std::string &arguments)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(operation + "(" + arguments + ")");
    auto it = m_throws.find(operation);
    if (it != m_throws.end() && it->second.second > 0) {
        --it->second.second;
        throw std::runtime_error(it->second.first);
    }
}

template <typename T> T ScriptedClient::answer(const std::string &operation, T fallback)
{
    std::any value;
    return take(operation, value) ? std::any_cast<T>(value) : fallback;
}

bool ScriptedClient::take(const std::string &operation, std::any &value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_results.find(operation);
    if (it == m_results.end() || it->second.empty())
        return false;
    value = it->second.front();
    it->second.pop_front();
    return true;
}

std::string ScriptedClient::nextUpload()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return "upload-" + std::to_string(++m_uploadCounter);
}

CreateChatOutput ScriptedClient::nextChat()
{
    CreateChatOutput out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        out.chat_id = "chat-" + std::to_string(++m_chatCounter);
    }
    out.upload_id = nextUpload();
    return out;
}

void ScriptedClient::after(const std::string &operation, const std::string &uploadId)
{
    std::vector<ScriptedCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_callbacks.find(operation);
        if (it != m_callbacks.end())
            callbacks = it->second;
    }
    for (const ScriptedCallback &c : callbacks) {
        if (!c.from_own_thread) {
            run(c, uploadId);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back([this, c, uploadId] { run(c, uploadId); });
        }
        m_wake.notify_all();
    }
}

void ScriptedClient::run(const ScriptedCallback &c, const std::string &uploadId)
{
    std::lock_guard<std::recursive_mutex> serial(m_callbackMutex);
    switch (c.kind) {
    case ScriptedCallback::Kind::Completed:
        m_post->action_completed("outbox", uploadId, std::nullopt);
        break;
    case ScriptedCallback::Kind::Failed:
        m_post->action_failed("outbox", uploadId, c.failure, std::nullopt, std::nullopt);
        break;
    case ScriptedCallback::Kind::Message:
        m_post->post_process_message(c.message, m_tag);
        break;
    case ScriptedCallback::Kind::PrivateMessage:
        m_post->post_process_private_message(c.private_message, m_tag);
        break;
    }
}

void ScriptedClient::workerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_pending.empty())
            return;
        std::function<void()> job = std::move(m_pending.front());
        m_pending.pop_front();
        m_running = true;
        lock.unlock();
        job();
        lock.lock();
        m_running = false;
        m_wake.notify_all();
    }
}

// ---------------------------------------------------------------- operations

CreateChatOutput ScriptedClient::create_chat(DefaultChatPolicyId policy,
                                             const std::vector<NewUserDescription> &users,
                                             const ChatDetails &details)
{
    record("create_chat", std::to_string(int(policy)) + ", " + usersText(users) + ", "
                              + detailsText(details));
    std::any scripted;
    const CreateChatOutput out = take("create_chat", scripted)
                                     ? std::any_cast<CreateChatOutput>(scripted)
                                     : nextChat();
    after("create_chat", out.chat_id);
    return out;
}

CreateChatOutput ScriptedClient::create_chat_with_metadata_and_lock(
    DefaultChatPolicyId policy, const std::vector<NewUserDescription> &users,
    const ChatDetails &details, const std::vector<ChatMetadataItem> &items, const std::string &lock)
{
    record("create_chat_with_metadata_and_lock",
           std::to_string(int(policy)) + ", " + usersText(users) + ", " + detailsText(details)
               + ", " + itemsText(items) + ", " + lock);
    std::any scripted;
    const CreateChatOutput out = take("create_chat_with_metadata_and_lock", scripted)
                                     ? std::any_cast<CreateChatOutput>(scripted)
                                     : nextChat();
    after("create_chat_with_metadata_and_lock", out.chat_id);
    return out;
}

#define KORVO_SCRIPTED_UPLOAD(op, args)                                                            \
    record(op, args);                                                                          \
    std::any scripted;                                                                         \
    const std::string id =                                                                     \
        take(op, scripted) ? std::any_cast<std::string>(scripted) : nextUpload();              \
    after(op, id);                                                                             \
    return id

std::string ScriptedClient::add_users(const std::string &chat_id,
                                      const std::vector<NewUserDescription> &users)
{
    KORVO_SCRIPTED_UPLOAD("add_users", chat_id + ", " + usersText(users));
}

std::string ScriptedClient::remove_users(const std::string &chat_id,
                                         const std::vector<UserDescription> &users)
{
    KORVO_SCRIPTED_UPLOAD("remove_users", chat_id + ", " + usersText(users));
}

std::string ScriptedClient::set_user_role(const std::string &chat_id,
                                          const std::vector<UserDescription> &users,
                                          const std::string &role)
{
    KORVO_SCRIPTED_UPLOAD("set_user_role", chat_id + ", " + usersText(users) + ", " + role);
}

std::string ScriptedClient::update_chat_details(const std::string &chat_id,
                                                const ChatDetailsUpdate &u)
{
    KORVO_SCRIPTED_UPLOAD("update_chat_details",
                          chat_id + ", {title=" + opt(u.title) + ", description="
                              + opt(u.description)
                              + ", ttl=" + (u.ttl ? std::to_string(*u.ttl) : std::string("-"))
                              + ", bor=" + (u.bor ? std::to_string(*u.bor) : std::string("-"))
                              + "}");
}

std::string ScriptedClient::set_metadata(const std::string &chat_id,
                                         const std::vector<ChatMetadataItem> &items,
                                         const std::optional<std::string> &peer)
{
    KORVO_SCRIPTED_UPLOAD("set_metadata", chat_id + ", " + itemsText(items) + ", " + opt(peer));
}

std::string ScriptedClient::delete_metadata(const std::string &chat_id,
                                            const std::vector<std::string> &keys,
                                            const std::optional<std::string> &peer)
{
    KORVO_SCRIPTED_UPLOAD("delete_metadata", chat_id + ", " + keysText(keys) + ", " + opt(peer));
}

std::string ScriptedClient::leave(const std::string &chat_id)
{
    KORVO_SCRIPTED_UPLOAD("leave", chat_id);
}

std::string ScriptedClient::delete_chat(const std::string &chat_id)
{
    KORVO_SCRIPTED_UPLOAD("delete_chat", chat_id);
}

std::string ScriptedClient::set_private_metadata(const std::vector<ChatMetadataItem> &items)
{
    KORVO_SCRIPTED_UPLOAD("set_private_metadata", itemsText(items));
}

#undef KORVO_SCRIPTED_UPLOAD

void ScriptedClient::send_message(const std::string &chat_id, const std::string &upload_id,
                                  const Bytes &payload, const std::optional<std::string> &peer)
{
    record("send_message", chat_id + ", " + upload_id + ", " + hex(payload) + ", " + opt(peer));
    after("send_message", upload_id);
}

void ScriptedClient::send_private_message(const std::string &upload_id, const Bytes &payload)
{
    record("send_private_message", upload_id + ", " + hex(payload));
    after("send_private_message", upload_id);
}

void ScriptedClient::handle_switchboard_message(const Bytes &payload)
{
    record("handle_switchboard_message", hex(payload));
    after("handle_switchboard_message", {});
}

std::optional<Bytes> ScriptedClient::get_metadata(const std::string &chat_id, const std::string &key)
{
    record("get_metadata", chat_id + ", " + key);
    return answer<std::optional<Bytes>>("get_metadata", std::nullopt);
}

std::optional<ChatMetadataItem> ScriptedClient::get_metadata_item(const std::string &chat_id,
                                                                  const std::string &key)
{
    record("get_metadata_item", chat_id + ", " + key);
    return answer<std::optional<ChatMetadataItem>>("get_metadata_item", std::nullopt);
}

std::optional<Bytes> ScriptedClient::get_private_metadata(const std::string &key)
{
    record("get_private_metadata", key);
    return answer<std::optional<Bytes>>("get_private_metadata", std::nullopt);
}

std::optional<std::string> ScriptedClient::sync_chat(const std::string &chat_id)
{
    record("sync_chat", chat_id);
    return answer<std::optional<std::string>>("sync_chat", std::nullopt);
}

void ScriptedClient::resync_chat(const std::string &chat_id)
{
    record("resync_chat", chat_id);
    after("resync_chat", {});
}

void ScriptedClient::migrate_chat(const std::string &chat_id, const std::string &new_chat_id,
                                  const std::string &protocol_name,
                                  const std::optional<std::string> &protocol_version)
{
    record("migrate_chat",
           chat_id + ", " + new_chat_id + ", " + protocol_name + ", " + opt(protocol_version));
    after("migrate_chat", {});
}

void ScriptedClient::recreate_private_chat()
{
    record("recreate_private_chat", {});
    after("recreate_private_chat", {});
}

std::vector<ChatAction> ScriptedClient::allowed_chat_actions(const std::string &chat_id)
{
    record("allowed_chat_actions", chat_id);
    return answer<std::vector<ChatAction>>("allowed_chat_actions", {});
}

std::string ScriptedClient::add_data_retention(const BotDescription &bot, const LegacyBackupKey &)
{
    // The backup key is a secret: only its length is recorded.
    record("add_data_retention", bot.bot.user_id);
    return answer<std::string>("add_data_retention", {});
}

std::string ScriptedClient::remove_data_retention(const LegacyBackupKey &key)
{
    record("remove_data_retention", "key(" + std::to_string(key.key.size()) + ")");
    return answer<std::string>("remove_data_retention", {});
}

std::string ScriptedClient::check_data_retention_status(const std::string &bot_name,
                                                        const std::optional<Bytes> &bot_key)
{
    record("check_data_retention_status",
           bot_name + ", key(" + std::to_string(bot_key ? bot_key->size() : 0) + ")");
    return answer<std::string>("check_data_retention_status", {});
}

Bytes ScriptedClient::local_user_fingerprint(const std::optional<Bytes> &identity)
{
    record("local_user_fingerprint", identity ? hex(*identity) : "-");
    return answer<Bytes>("local_user_fingerprint", {});
}

std::optional<Bytes> ScriptedClient::contact_fingerprint(const UserDescription &user,
                                                         const std::optional<Bytes> &identity,
                                                         std::shared_ptr<CancellationToken>)
{
    record("contact_fingerprint",
           user.user_id + "#" + user.domain + ", " + (identity ? hex(*identity) : "-"));
    return answer<std::optional<Bytes>>("contact_fingerprint", std::nullopt);
}

bool ScriptedClient::verify_contact_fingerprint(const UserDescription &user, const Bytes &code,
                                                const std::optional<Bytes> &identity,
                                                std::shared_ptr<CancellationToken>)
{
    record("verify_contact_fingerprint", user.user_id + "#" + user.domain + ", " + hex(code)
                                             + ", " + (identity ? hex(*identity) : "-"));
    return answer<bool>("verify_contact_fingerprint", false);
}

void ScriptedClient::unverify_contact_fingerprint(const UserDescription &user)
{
    record("unverify_contact_fingerprint", user.user_id + "#" + user.domain);
}

void ScriptedClient::enable_outbox_service()
{
    record("enable_outbox_service", {});
}

void ScriptedClient::disable_outbox_service()
{
    record("disable_outbox_service", {});
}

void ScriptedClient::reset_keypools()
{
    record("reset_keypools", {});
}

} // namespace KorvoMlsSdk::testing
