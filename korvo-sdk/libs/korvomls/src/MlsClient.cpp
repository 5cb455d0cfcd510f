#include "MlsClient.h"

#include "ByteText.h"
#include "EcKey.h"
#include "GroupCrypto.h"
#include "WorkerThread.h"
#include "SdkLogger.h"

#include "crypto_engine.h"

#include <QCborArray>
#include <QCborValue>
#include <QDir>
#include <QUuid>

#include <algorithm>
#include <set>

namespace KorvoMlsSdk {

namespace detail {

namespace {

const std::string kTopic = "CLIENT";
const std::string kQueueId = "outbox";
constexpr int kKeyPackageCount = 5;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

ChatMetadataItem textItem(const std::string &name, const std::string &value)
{
    return ChatMetadataItem{name, bytesOf(value), {}, 0};
}

QCborArray usersToCbor(const std::vector<NewUserDescription> &users)
{
    QCborArray out;
    for (const NewUserDescription &u : users) {
        QCborMap entry;
        entry[1] = toQ(u.user_id);
        if (u.roles && !u.roles->empty())
            entry[2] = qint64(u.roles->front().index());
        out.append(entry);
    }
    return out;
}

std::uint32_t defaultRole(std::uint32_t policy)
{
    switch (policy) {
    case std::uint32_t(DefaultChatPolicyId::Room): return kRoleRoomMember;
    case std::uint32_t(DefaultChatPolicyId::OneToOne): return kRoleOneToOnePeer;
    default: return kRoleGroupMember;
    }
}

int actionForKey(const std::string &name)
{
    if (name == "title" || name == "description")
        return 5;
    if (name == "ttl" || name == "bor")
        return 6;
    return 7;
}

} // namespace

MlsClient::MlsClient(const BootstrapOptions &options, const std::string &dataDirectory,
                     const Bytes &keyBytes, const ServerApiConfiguration &configuration,
                     std::shared_ptr<PostProcessor> postProcessor)
    : m_options(options), m_dataDirectory(dataDirectory), m_configuration(configuration),
      m_post(std::move(postProcessor)),
      m_file(QString::fromStdString(dataDirectory), toQ(keyBytes))
{
}

MlsClient::~MlsClient()
{
    m_worker.reset(); // joins: no drain runs past this point
}

void MlsClient::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (m_file.load(m_state)) {
    case StateFile::Status::Damaged:
        SdkLogger::error(kTopic, "state cannot be opened");
        throw StorageError("stored state is damaged or sealed under other key bytes");
    case StateFile::Status::Loaded:
        m_engine = std::make_unique<GroupEngine>(m_state);
        m_engine->setServerKey(toQ(m_configuration.server_key));
        if (!m_engine->hasUsableIdentity())
            throw StorageError("stored state holds no usable identity");
        SdkLogger::info(kTopic, "state opened, chats " + std::to_string(m_state.chats.size()));
        return;
    case StateFile::Status::Missing:
        break;
    }
    // A device without state: a new identity, key packages, and a request to
    // be put back into whatever chats its user is in.
    m_engine = std::make_unique<GroupEngine>(m_state);
    m_engine->setServerKey(toQ(m_configuration.server_key));
    const std::string clientId = m_options.app_id.empty()
                                     ? QUuid::createUuid().toString(QUuid::Id128).toStdString()
                                     : m_options.app_id;
    m_engine->createIdentity(clientId, m_options.user_id, m_configuration.host);
    if (!m_engine->hasUsableIdentity())
        throw StorageError("no identity key could be made");
    OutboxJob publish;
    publish.kind = JobKind::PublishKeyPackages;
    m_state.outbox.push_back(publish);
    OutboxJob rejoin;
    rejoin.kind = JobKind::Rejoin;
    rejoin.args[key("all")] = true;
    m_state.outbox.push_back(rejoin);
    if (!m_file.save(m_state))
        throw StorageError("state cannot be written");
    SdkLogger::info(kTopic, "new device state started");
}

void MlsClient::start()
{
    m_worker = std::make_unique<WorkerThread>([this] { drainOutbox(); });
    if (std::shared_ptr<DeliveryService> delivery = find_delivery(m_configuration.host))
        delivery->attach(m_state.client_id, weak_from_this());
}

// ---------------------------------------------------------------- small helpers

void MlsClient::persist()
{
    if (!m_file.save(m_state))
        SdkLogger::error(kTopic, "state could not be written");
}

void MlsClient::wake()
{
    if (m_worker)
        m_worker->wake();
}

std::string MlsClient::newUploadId() const
{
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

std::string MlsClient::queue(OutboxJob job)
{
    std::string id = job.upload_id;
    m_state.outbox.push_back(std::move(job));
    persist();
    wake();
    return id;
}

ChatState &MlsClient::chatOrThrow(const std::string &chatId)
{
    auto it = m_state.chats.find(chatId);
    if (it == m_state.chats.end() || !it->second.private_user.empty())
        throw UsageError("unknown chat");
    return it->second;
}

std::uint32_t MlsClient::ownRole(const ChatState &chat) const
{
    const Member *self = chat.member(m_state.client_id);
    return self ? self->role : kRoleRoomMember;
}

void MlsClient::requireRight(const ChatState &chat, int action,
                             const std::vector<std::string> &lists)
{
    if (!m_skipRoleChecks && !m_engine->roleAllows(chat, ownRole(chat), action, lists))
        throw UsageError("the member's role does not allow this change");
}

void MlsClient::dispatch(const std::vector<Outcome> &outcomes)
{
    const std::optional<std::string> &tag = m_options.session_id_tag;
    for (const Outcome &o : outcomes) {
        switch (o.kind) {
        case Outcome::Kind::Public:
            m_post->post_process_message(o.message, tag);
            break;
        case Outcome::Kind::Private:
            m_post->post_process_private_message(o.private_message, tag);
            break;
        case Outcome::Kind::Completed:
            m_post->action_completed(kQueueId, o.upload_id, std::nullopt);
            break;
        case Outcome::Kind::Failed:
            m_post->action_failed(kQueueId, o.upload_id, o.failure, std::nullopt, std::nullopt);
            break;
        }
    }
}

// ---------------------------------------------------------------- chat operations

CreateChatOutput MlsClient::create_chat(DefaultChatPolicyId policy,
                                        const std::vector<NewUserDescription> &users,
                                        const ChatDetails &details)
{
    return create_chat_with_metadata_and_lock(policy, users, details, {}, {});
}

CreateChatOutput MlsClient::create_chat_with_metadata_and_lock(
    DefaultChatPolicyId policy, const std::vector<NewUserDescription> &users,
    const ChatDetails &details, const std::vector<ChatMetadataItem> &items, const std::string &lock)
{
    if (policy != DefaultChatPolicyId::OneToOne && policy != DefaultChatPolicyId::Room
        && policy != DefaultChatPolicyId::Group)
        throw UsageError("unknown chat policy");
    std::vector<ChatMetadataItem> all;
    if (details.title)
        all.push_back(textItem("title", *details.title));
    if (details.description)
        all.push_back(textItem("description", *details.description));
    all.push_back(textItem("ttl", std::to_string(details.ttl)));
    if (details.bor)
        all.push_back(textItem("bor", std::to_string(*details.bor)));
    all.insert(all.end(), items.begin(), items.end());
    QCborArray itemList;
    for (const ChatMetadataItem &item : all)
        itemList.append(itemToCbor(item, !lock.empty() && item.key == lock));

    const std::string chatId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    OutboxJob job;
    job.kind = JobKind::CreateChat;
    job.upload_id = chatId;
    job.chat_id = chatId;
    job.args[key("policy")] = qint64(policy);
    job.args[key("users")] = usersToCbor(users);
    job.args[key("items")] = itemList;
    job.args[key("lock")] = toQ(lock);
    std::lock_guard<std::mutex> guard(m_mutex);
    queue(std::move(job));
    return CreateChatOutput{chatId, chatId};
}

std::string MlsClient::add_users(const std::string &chat_id,
                                 const std::vector<NewUserDescription> &users)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    requireRight(chatOrThrow(chat_id), 0);
    OutboxJob job{JobKind::AddUsers, newUploadId(), chat_id, {}, 0, 0, 0};
    job.args[key("users")] = usersToCbor(users);
    return queue(std::move(job));
}

std::string MlsClient::remove_users(const std::string &chat_id,
                                    const std::vector<UserDescription> &users)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    requireRight(chatOrThrow(chat_id), 1);
    QCborArray list;
    for (const UserDescription &u : users) {
        if (u.user_id == m_state.user_id)
            throw UsageError("a member leaves instead of removing itself");
        list.append(toQ(u.user_id));
    }
    OutboxJob job{JobKind::RemoveUsers, newUploadId(), chat_id, {}, 0, 0, 0};
    job.args[key("users")] = list;
    return queue(std::move(job));
}

std::string MlsClient::set_user_role(const std::string &chat_id,
                                     const std::vector<UserDescription> &users,
                                     const std::string &role)
{
    const std::optional<std::uint32_t> number = GroupEngine::roleFromName(role);
    std::lock_guard<std::mutex> guard(m_mutex);
    ChatState &chat = chatOrThrow(chat_id);
    if (!number || defaultRole(chat.policy) == kRoleGroupMember
        || defaultRole(chat.policy) == kRoleOneToOnePeer)
        throw UsageError("role not available in this chat");
    requireRight(chat, 4);
    QCborArray list;
    for (const UserDescription &u : users)
        list.append(toQ(u.user_id));
    OutboxJob job{JobKind::SetRole, newUploadId(), chat_id, {}, 0, 0, 0};
    job.args[key("users")] = list;
    job.args[key("role")] = qint64(*number);
    return queue(std::move(job));
}

std::string MlsClient::update_chat_details(const std::string &chat_id,
                                           const ChatDetailsUpdate &update)
{
    std::vector<ChatMetadataItem> items;
    if (update.title)
        items.push_back(textItem("title", *update.title));
    if (update.description)
        items.push_back(textItem("description", *update.description));
    if (update.ttl)
        items.push_back(textItem("ttl", std::to_string(*update.ttl)));
    if (update.bor)
        items.push_back(textItem("bor", std::to_string(*update.bor)));
    if (items.empty())
        throw UsageError("nothing to update");
    return set_metadata(chat_id, items, std::nullopt);
}

std::string MlsClient::set_metadata(const std::string &chat_id,
                                    const std::vector<ChatMetadataItem> &items,
                                    const std::optional<std::string> &)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ChatState &chat = chatOrThrow(chat_id);
    QCborArray list;
    for (const ChatMetadataItem &item : items) {
        if (!chat.lock.empty() && item.key == chat.lock)
            throw UsageError("metadata item is frozen");
        requireRight(chat, actionForKey(item.key), item.lists);
        list.append(itemToCbor(item));
    }
    OutboxJob job{JobKind::SetMetadata, newUploadId(), chat_id, {}, 0, 0, 0};
    job.args[key("items")] = list;
    return queue(std::move(job));
}

std::string MlsClient::delete_metadata(const std::string &chat_id,
                                       const std::vector<std::string> &keys,
                                       const std::optional<std::string> &)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ChatState &chat = chatOrThrow(chat_id);
    QCborArray list;
    for (const std::string &name : keys) {
        if (!chat.lock.empty() && name == chat.lock)
            throw UsageError("metadata item is frozen");
        requireRight(chat, actionForKey(name));
        list.append(toQ(name));
    }
    OutboxJob job{JobKind::DeleteMetadata, newUploadId(), chat_id, {}, 0, 0, 0};
    job.args[key("keys")] = list;
    return queue(std::move(job));
}

std::string MlsClient::leave(const std::string &chat_id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    requireRight(chatOrThrow(chat_id), 3);
    return queue(OutboxJob{JobKind::Leave, newUploadId(), chat_id, {}, 0, 0, 0});
}

std::string MlsClient::delete_chat(const std::string &chat_id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    requireRight(chatOrThrow(chat_id), 2);
    return queue(OutboxJob{JobKind::DeleteChat, newUploadId(), chat_id, {}, 0, 0, 0});
}

std::string MlsClient::set_private_metadata(const std::vector<ChatMetadataItem> &items)
{
    QCborArray list;
    for (const ChatMetadataItem &item : items)
        list.append(itemToCbor(item));
    std::lock_guard<std::mutex> guard(m_mutex);
    OutboxJob job{JobKind::SetMetadata, newUploadId(), {}, {}, 0, 0, 0};
    job.args[key("items")] = list;
    return queue(std::move(job));
}

void MlsClient::send_message(const std::string &chat_id, const std::string &upload_id,
                             const Bytes &payload, const std::optional<std::string> &)
{
    if (upload_id.empty() || payload.empty())
        throw UsageError("a message needs an upload id and a payload");
    std::lock_guard<std::mutex> guard(m_mutex);
    requireRight(chatOrThrow(chat_id), 8);
    OutboxJob job{JobKind::SendMessage, upload_id, chat_id, {}, 0, 0, 0};
    job.args[key("payload")] = toQ(payload);
    queue(std::move(job));
}

void MlsClient::send_private_message(const std::string &upload_id, const Bytes &payload)
{
    if (upload_id.empty() || payload.empty())
        throw UsageError("a message needs an upload id and a payload");
    std::lock_guard<std::mutex> guard(m_mutex);
    OutboxJob job{JobKind::SendMessage, upload_id, {}, {}, 0, 0, 0};
    job.args[key("payload")] = toQ(payload);
    queue(std::move(job));
}

void MlsClient::migrate_chat(const std::string &chat_id, const std::string &new_chat_id,
                             const std::string &protocol_name,
                             const std::optional<std::string> &protocol_version)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    chatOrThrow(chat_id);
    OutboxJob job{JobKind::Migrate, newUploadId(), chat_id, {}, 0, 0, 0};
    job.args[key("new")] = toQ(new_chat_id);
    job.args[key("protocol")] = toQ(protocol_name);
    if (protocol_version)
        job.args[key("version")] = toQ(*protocol_version);
    queue(std::move(job));
}

void MlsClient::resync_chat(const std::string &chat_id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    OutboxJob job{JobKind::Rejoin, {}, chat_id, {}, 0, 0, 0};
    queue(std::move(job));
}

void MlsClient::recreate_private_chat()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    queue(OutboxJob{JobKind::CreatePrivateChat, {}, {}, {}, 0, 0, 0});
}

// ---------------------------------------------------------------- queries

std::optional<Bytes> MlsClient::get_metadata(const std::string &chat_id, const std::string &name)
{
    const std::optional<ChatMetadataItem> item = get_metadata_item(chat_id, name);
    return item ? std::optional<Bytes>(item->value) : std::nullopt;
}

std::optional<ChatMetadataItem> MlsClient::get_metadata_item(const std::string &chat_id,
                                                             const std::string &name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto chat = m_state.chats.find(chat_id);
    if (chat == m_state.chats.end())
        return std::nullopt;
    auto item = chat->second.metadata.find(name);
    if (item == chat->second.metadata.end())
        return std::nullopt;
    return item->second;
}

std::optional<Bytes> MlsClient::get_private_metadata(const std::string &name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const ChatState *chat = m_state.privateChat();
    if (!chat)
        return std::nullopt;
    auto item = chat->metadata.find(name);
    if (item == chat->metadata.end())
        return std::nullopt;
    return item->second.value;
}

std::optional<std::string> MlsClient::sync_chat(const std::string &chat_id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto chat = m_state.chats.find(chat_id);
    if (chat == m_state.chats.end())
        return std::nullopt;
    return "epoch " + std::to_string(chat->second.epoch) + " transcript "
           + chat->second.transcript.toHex().toStdString()
           + (chat->second.out_of_sync ? " out-of-sync" : "");
}

std::vector<ChatAction> MlsClient::allowed_chat_actions(const std::string &chat_id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto chat = m_state.chats.find(chat_id);
    if (chat == m_state.chats.end() || chat->second.out_of_sync)
        return {};
    return GroupEngine::roleActions(chat->second, ownRole(chat->second));
}

std::vector<Bytes> MlsClient::epochSecretsForTesting(const std::string &chat_id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<Bytes> out;
    auto chat = m_state.chats.find(chat_id);
    if (chat != m_state.chats.end()) {
        for (const EpochKeys &k : chat->second.keys)
            out.push_back(fromQ(k.secret));
    }
    return out;
}

std::size_t MlsClient::outboxSizeForTesting() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_state.outbox.size();
}

// ---------------------------------------------------------------- retention: not provided

std::string MlsClient::add_data_retention(const BotDescription &, const LegacyBackupKey &)
{
    return "unsupported";
}

std::string MlsClient::remove_data_retention(const LegacyBackupKey &)
{
    return "unsupported";
}

std::string MlsClient::check_data_retention_status(const std::string &, const std::optional<Bytes> &)
{
    return "unsupported";
}

// ---------------------------------------------------------------- fingerprints

std::vector<QByteArray> MlsClient::keysOfUser(const std::string &userId,
                                              const std::string &domain) const
{
    std::vector<QByteArray> keys;
    for (const auto &entry : m_state.chats) {
        for (const Member &m : entry.second.roster) {
            if (m.user_id == userId && m.domain == domain)
                keys.push_back(m.signing_key);
        }
    }
    return keys;
}

Bytes MlsClient::local_user_fingerprint(const std::optional<Bytes> &)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<QByteArray> keys = keysOfUser(m_state.user_id, m_state.domain);
    keys.push_back(m_engine->signingPublic());
    return fromQ(GroupEngine::fingerprint(m_state.user_id, m_state.domain, keys));
}

std::optional<Bytes> MlsClient::contact_fingerprint(const UserDescription &user,
                                                    const std::optional<Bytes> &,
                                                    std::shared_ptr<CancellationToken> token)
{
    std::vector<QByteArray> keys;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        keys = keysOfUser(user.user_id, user.domain);
    }
    if (keys.empty()) {
        // Not in any shared chat: the published packages, each checked.
        std::shared_ptr<DeliveryService> delivery = find_delivery(m_configuration.host);
        if (!delivery || (token && token->is_cancelled()))
            return std::nullopt;
        for (const Bytes &bytes : delivery->keyPackages(user.user_id)) {
            const std::optional<KeyPackage> kp = GroupEngine::readKeyPackage(toQ(bytes));
            if (kp && kp->user_id == user.user_id && kp->domain == user.domain)
                keys.push_back(kp->signing_key);
        }
    }
    if (keys.empty())
        return std::nullopt;
    return fromQ(GroupEngine::fingerprint(user.user_id, user.domain, keys));
}

bool MlsClient::verify_contact_fingerprint(const UserDescription &user, const Bytes &code,
                                           const std::optional<Bytes> &identity,
                                           std::shared_ptr<CancellationToken> token)
{
    const std::optional<Bytes> expected = contact_fingerprint(user, identity, token);
    if (!expected || *expected != code)
        return false;
    QCborMap status;
    status[key("verification_status")] = key("verified");
    queuePrivateItem(ChatMetadataItem{"2:" + user.user_id + "#" + user.domain,
                                      fromQ(status.toCborValue().toCbor()), {}, 2});
    return true;
}

void MlsClient::unverify_contact_fingerprint(const UserDescription &user)
{
    QCborMap status;
    status[key("verification_status")] = key("unverified");
    queuePrivateItem(ChatMetadataItem{"2:" + user.user_id + "#" + user.domain,
                                      fromQ(status.toCborValue().toCbor()), {}, 2});
}

std::string MlsClient::queuePrivateItem(const ChatMetadataItem &item)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    OutboxJob job{JobKind::SetMetadata, {}, {}, {}, 0, 0, 0};
    job.args[key("items")] = QCborArray{itemToCbor(item)};
    return queue(std::move(job));
}

// ---------------------------------------------------------------- outbox switch

void MlsClient::enable_outbox_service()
{
    m_outboxEnabled = true;
    wake();
}

void MlsClient::disable_outbox_service()
{
    m_outboxEnabled = false;
}

void MlsClient::reset_keypools()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_state.init_keys.clear();
    OutboxJob job{JobKind::PublishKeyPackages, {}, {}, {}, 0, 0, 0};
    queue(std::move(job));
}

// ---------------------------------------------------------------- inbound

void MlsClient::handle_switchboard_message(const Bytes &payload)
{
    std::lock_guard<std::recursive_mutex> callbacks(m_callbackMutex);
    const std::optional<Delivery> delivery = Delivery::decode(payload);
    const std::optional<Envelope> envelope =
        delivery ? Envelope::decode(delivery->envelope) : std::nullopt;
    if (!envelope) {
        SdkLogger::warning(kTopic, "payload not understood");
        return;
    }
    std::vector<Outcome> outcomes;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        outcomes = m_engine->receive(*delivery, *envelope, &changed);
        if (changed)
            persist();
    }
    dispatch(outcomes);
    m_post->save_msn(delivery->msn, m_options.session_id_tag);
    if (changed)
        wake();
}

// ---------------------------------------------------------------- outbound

void MlsClient::drainOutbox()
{
    while (m_outboxEnabled && drainOne()) {
    }
}

std::vector<std::string> MlsClient::usersToClaim(const OutboxJob &job) const
{
    std::vector<std::string> users;
    if (job.kind == JobKind::CreateChat || job.kind == JobKind::AddUsers) {
        const ChatState *chat = nullptr;
        if (auto it = m_state.chats.find(job.chat_id); it != m_state.chats.end())
            chat = &it->second;
        for (const QCborValue &u : job.args[key("users")].toArray()) {
            const std::string user = text(u.toMap()[1]);
            if (!chat || !chat->hasUser(user))
                users.push_back(user);
        }
    }
    if (job.kind == JobKind::CreateChat || job.kind == JobKind::CreatePrivateChat)
        users.push_back(m_state.user_id); // the user's other devices come along
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    return users;
}

bool MlsClient::drainOne()
{
    OutboxJob job;
    std::vector<std::string> claim;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_state.outbox.empty())
            return false;
        job = m_state.outbox.front();
        if (job.sent_sequence != 0)
            return false; // a commit waits for its echo
        if (job.wait_epoch != 0) {
            auto chat = m_state.chats.find(job.chat_id);
            if (chat != m_state.chats.end() && chat->second.epoch < job.wait_epoch)
                return false; // the commit that won is still on its way
        }
        claim = usersToClaim(job);
    }
    std::shared_ptr<DeliveryService> delivery = find_delivery(m_configuration.host);
    std::map<std::string, std::vector<KeyPackage>> packages;
    if (delivery) {
        for (const std::string &user : claim) {
            for (const Bytes &bytes : delivery->claimKeyPackages(user)) {
                std::optional<KeyPackage> kp = GroupEngine::readKeyPackage(toQ(bytes));
                if (kp && kp->user_id == user && kp->client_id != m_state.client_id)
                    packages[user].push_back(*kp);
            }
        }
    }

    std::variant<Envelope, std::vector<Outcome>> built;
    {
        std::lock_guard<std::recursive_mutex> callbacks(m_callbackMutex);
        std::vector<Outcome> outcomes;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_state.outbox.empty() || m_state.outbox.front().kind != job.kind
                || m_state.outbox.front().upload_id != job.upload_id)
                return true; // the head changed meanwhile: look again
            if (!delivery) {
                outcomes = failFront(NoDelivery{});
            } else {
                built = build(m_state.outbox.front(), packages);
                if (auto *done = std::get_if<std::vector<Outcome>>(&built))
                    outcomes = *done;
            }
            persist();
        }
        if (!delivery || std::holds_alternative<std::vector<Outcome>>(built)) {
            dispatch(outcomes);
            return true;
        }
    }

    const Envelope &envelope = std::get<Envelope>(built);
    const DeliveryResult result = delivery->send(envelope);
    std::lock_guard<std::recursive_mutex> callbacks(m_callbackMutex);
    std::vector<Outcome> outcomes;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        outcomes = finishSend(envelope, result);
        persist();
    }
    dispatch(outcomes);
    return true;
}

std::vector<Outcome> MlsClient::failFront(const FailureKind &kind)
{
    const OutboxJob job = m_state.outbox.front();
    m_state.outbox.pop_front();
    SdkLogger::warning(kTopic, "queued action failed, kind " + std::to_string(kind.index()));
    if (job.upload_id.empty())
        return {};
    Outcome o;
    o.kind = Outcome::Kind::Failed;
    o.upload_id = job.upload_id;
    o.failure = kind;
    return {o};
}

std::variant<Envelope, std::vector<Outcome>> MlsClient::build(
    OutboxJob &job, const std::map<std::string, std::vector<KeyPackage>> &packages)
{
    auto noPackages = [&](const std::string &user) {
        auto it = packages.find(user);
        return it == packages.end() || it->second.empty();
    };
    const std::string chatId =
        job.chat_id.empty() && m_state.privateChat() ? m_state.privateChat()->id : job.chat_id;
    auto chatIt = m_state.chats.find(chatId);
    ChatState *chat = chatIt == m_state.chats.end() ? nullptr : &chatIt->second;
    QCborArray changes;
    QByteArray ownEncryption;

    switch (job.kind) {
    case JobKind::PublishKeyPackages: {
        std::vector<QByteArray> list;
        for (int i = 0; i < kKeyPackageCount; ++i)
            list.push_back(m_engine->newKeyPackage());
        return m_engine->keyPackagesEnvelope(list);
    }
    case JobKind::Rejoin:
        return m_engine->rejoinRequest(job.chat_id, m_engine->newKeyPackage());
    case JobKind::SendMessage: {
        if (!chat)
            return failFront(GeneralFailure{"unknown chat"});
        std::optional<Envelope> e =
            m_engine->sealMessage(chatId, job.upload_id, job.args[key("payload")].toByteArray());
        if (!e)
            return failFront(GeneralFailure{"message could not be sealed"});
        return *e;
    }
    case JobKind::CreateChat:
    case JobKind::CreatePrivateChat: {
        const bool isPrivate = job.kind == JobKind::CreatePrivateChat;
        const std::uint32_t policy =
            isPrivate ? std::uint32_t(DefaultChatPolicyId::Group)
                      : std::uint32_t(job.args[key("policy")].toInteger());
        if (isPrivate && job.chat_id.empty()) {
            job.chat_id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        }
        std::vector<std::string> missing;
        std::map<std::string, std::uint32_t> roles;
        for (const QCborValue &u : job.args[key("users")].toArray()) {
            const std::string user = text(u.toMap()[1]);
            roles[user] = u.toMap().contains(2) ? std::uint32_t(u.toMap()[2].toInteger())
                                                : defaultRole(policy);
            if (user != m_state.user_id && noPackages(user))
                missing.push_back(user);
        }
        if (!missing.empty()) {
            if (policy == std::uint32_t(DefaultChatPolicyId::OneToOne))
                return failFront(OneToOnePeerWithoutKeyPackages{missing.front()});
            return failFront(UsersWithoutKeyPackages{missing});
        }
        const std::string lock = text(job.args[key("lock")]);
        bool lockFound = lock.empty();
        for (const QCborValue &v : job.args[key("items")].toArray())
            lockFound = lockFound || text(v.toMap()[1]) == lock;
        if (!lockFound)
            return failFront(MissingRequiredItem{lock});
        std::uint32_t creatorRole = isPrivate ? kRoleModerator : defaultRole(policy);
        if (!isPrivate && policy == std::uint32_t(DefaultChatPolicyId::Room))
            creatorRole = kRoleModerator;
        if (auto own = roles.find(m_state.user_id); own != roles.end())
            creatorRole = own->second;
        roles[m_state.user_id] = creatorRole;
        changes.append(GroupEngine::createChange(policy, isPrivate ? m_state.user_id : "",
                                                 creatorRole));
        for (const auto &entry : packages) {
            for (const KeyPackage &kp : entry.second) {
                const std::uint32_t role =
                    roles.count(kp.user_id) ? roles[kp.user_id] : defaultRole(policy);
                changes.append(GroupEngine::addChange(kp, isPrivate ? kRoleModerator : role,
                                                      kWelcomeCreated));
            }
        }
        for (const QCborValue &v : job.args[key("items")].toArray()) {
            QCborMap change = GroupEngine::setMetadataChange(itemFromCbor(v.toMap()));
            if (v.toMap().contains(5))
                change[14] = true;
            changes.append(change);
        }
        std::unique_ptr<EcKey> enc = EcKey::generate();
        ownEncryption = enc ? enc->privateBytes() : QByteArray();
        job.args[key("enc")] = ownEncryption;
        chat = nullptr;
        break;
    }
    case JobKind::AddUsers: {
        if (!chat)
            return failFront(GeneralFailure{"unknown chat"});
        std::vector<std::string> missing;
        for (const QCborValue &u : job.args[key("users")].toArray()) {
            const std::string user = text(u.toMap()[1]);
            if (chat->hasUser(user))
                continue;
            if (noPackages(user)) {
                missing.push_back(user);
                continue;
            }
            const std::uint32_t role = u.toMap().contains(2)
                                           ? std::uint32_t(u.toMap()[2].toInteger())
                                           : defaultRole(chat->policy);
            for (const KeyPackage &kp : packages.at(user))
                changes.append(GroupEngine::addChange(kp, role, kWelcomeJoined));
        }
        if (!missing.empty())
            return failFront(UsersWithoutKeyPackages{missing});
        break;
    }
    case JobKind::RemoveUsers:
    case JobKind::SetRole:
    case JobKind::Leave: {
        if (!chat)
            return failFront(GeneralFailure{"unknown chat"});
        std::set<std::string> users;
        for (const QCborValue &u : job.args[key("users")].toArray())
            users.insert(text(u));
        if (job.kind == JobKind::Leave)
            users = {m_state.user_id};
        for (const Member &m : chat->roster) {
            if (!users.count(m.user_id))
                continue;
            if (job.kind == JobKind::SetRole)
                changes.append(GroupEngine::roleChange(
                    m.client_id, std::uint32_t(job.args[key("role")].toInteger())));
            else
                changes.append(GroupEngine::removeChange(m.client_id,
                                                         job.kind == JobKind::Leave ? 2 : 0));
        }
        break;
    }
    case JobKind::SetMetadata:
        if (!chat)
            return failFront(GeneralFailure{"unknown chat"});
        for (const QCborValue &v : job.args[key("items")].toArray())
            changes.append(GroupEngine::setMetadataChange(itemFromCbor(v.toMap())));
        break;
    case JobKind::DeleteMetadata:
        if (!chat)
            return failFront(GeneralFailure{"unknown chat"});
        for (const QCborValue &v : job.args[key("keys")].toArray())
            changes.append(GroupEngine::deleteMetadataChange(text(v)));
        break;
    case JobKind::DeleteChat:
        if (!chat)
            return failFront(GeneralFailure{"unknown chat"});
        changes.append(GroupEngine::closeChange());
        break;
    case JobKind::Migrate: {
        if (!chat)
            return failFront(GeneralFailure{"unknown chat"});
        const QCborValue version = job.args[key("version")];
        changes.append(GroupEngine::migrateChange(
            text(job.args[key("new")]), text(job.args[key("protocol")]),
            version.isString() ? std::optional<std::string>(text(version)) : std::nullopt));
        break;
    }
    case JobKind::ServerRemovals:
        if (!chat)
            return failFront(GeneralFailure{"unknown chat"});
        for (const std::string &client : chat->server_removals) {
            if (chat->member(client))
                changes.append(GroupEngine::removeChange(client, 1));
        }
        break;
    case JobKind::Readd: {
        const std::optional<KeyPackage> kp =
            GroupEngine::readKeyPackage(job.args[key("package")].toByteArray());
        if (!chat || !kp || !chat->hasUser(kp->user_id))
            return failFront(GeneralFailure{"nothing to re-add"});
        const Member *current = chat->member(kp->client_id);
        if (current && current->signing_key == kp->signing_key)
            return failFront(GeneralFailure{"already current"});
        std::uint32_t role = defaultRole(chat->policy);
        for (const Member &m : chat->roster) {
            if (m.user_id == kp->user_id)
                role = m.role;
        }
        changes.append(current ? GroupEngine::rekeyChange(*kp)
                               : GroupEngine::addChange(*kp, role, kWelcomeJoined));
        break;
    }
    }

    if (changes.isEmpty()) {
        // Nothing left to change (say, every user is already a member).
        const std::string upload = job.upload_id;
        m_state.outbox.pop_front();
        if (upload.empty())
            return std::vector<Outcome>{};
        Outcome o;
        o.kind = Outcome::Kind::Completed;
        o.upload_id = upload;
        return std::vector<Outcome>{o};
    }
    std::string error;
    const std::string target = chat ? chat->id : job.chat_id;
    std::optional<Envelope> envelope =
        m_engine->buildCommit(target, changes, ownEncryption, &error);
    if (!envelope)
        return failFront(GeneralFailure{error});
    // Set before sending: the echo can arrive before the send returns.
    job.sent_sequence = envelope->sequence;
    return *envelope;
}

std::vector<Outcome> MlsClient::finishSend(const Envelope &sent, const DeliveryResult &result)
{
    using Status = DeliveryResult::Status;
    const bool headIsThis = !m_state.outbox.empty()
                            && (sent.kind != EnvelopeKind::Commit
                                || m_state.outbox.front().sent_sequence == sent.sequence);
    if (!headIsThis)
        return {}; // the echo already finished it
    OutboxJob &job = m_state.outbox.front();
    switch (result.status) {
    case Status::Accepted:
        break;
    case Status::Lost:
        job.sent_sequence = 0;
        if (job.kind == JobKind::CreatePrivateChat) {
            // The user already has an own-devices chat: ask to be put into it.
            job = OutboxJob{JobKind::Rejoin, {}, {}, {}, 0, 0, 0};
            return {};
        }
        if (++job.losses >= 2)
            return failFront(RequiredCommitFailed{});
        job.wait_epoch = result.epoch;
        SdkLogger::info(kTopic, "commit lost, retrying, chat " + sent.chat_id);
        return {};
    case Status::Duplicate:
        return failFront(DuplicateUpload{});
    case Status::RateLimited:
        return failFront(RateLimited{});
    case Status::Unreachable:
        return failFront(NoDelivery{});
    case Status::Refused:
        return failFront(GeneralFailure{result.detail});
    }
    if (sent.kind == EnvelopeKind::Commit)
        return {}; // finished when its echo is applied
    const OutboxJob done = job;
    m_state.outbox.pop_front();
    if (sent.kind == EnvelopeKind::RejoinRequest && done.args[key("all")].toBool()
        && !result.private_chat_known && !m_state.privateChat())
        m_state.outbox.push_front(OutboxJob{JobKind::CreatePrivateChat, {}, {}, {}, 0, 0, 0});
    if (sent.kind != EnvelopeKind::Application)
        return {};
    Outcome o;
    const Confirmation confirmation{done.upload_id, done.upload_id, result.time};
    const bool isPrivate = done.chat_id.empty();
    o.kind = isPrivate ? Outcome::Kind::Private : Outcome::Kind::Public;
    if (isPrivate) {
        o.private_message.kind = confirmation;
    } else {
        o.message.chat_id = done.chat_id;
        o.message.kind = confirmation;
    }
    return {o};
}

} // namespace detail

std::shared_ptr<KorvoSdkClient> KorvoSdkClient::bootstrap(
    const BootstrapOptions &options, const std::string &data_directory, const Bytes &key_bytes,
    const ServerApiConfiguration &configuration, std::shared_ptr<PostProcessor> post_processor,
    const std::optional<std::string> &, bool)
{
    static const bool ready = openssl_crypto_init() || true;
    (void)ready;
    if (key_bytes.size() < 16)
        throw UsageError("bootstrap needs at least 16 key bytes");
    if (!post_processor)
        throw UsageError("bootstrap needs a post processor");
    if (options.user_id.empty() || data_directory.empty())
        throw UsageError("bootstrap needs a user id and a data directory");
    if (!QDir().mkpath(QString::fromStdString(data_directory)))
        throw StorageError("data directory cannot be made");
    auto client = std::make_shared<detail::MlsClient>(options, data_directory, key_bytes,
                                                      configuration, std::move(post_processor));
    client->open();
    client->start();
    return client;
}

} // namespace KorvoMlsSdk
