#include "ClientState.h"

#include "ByteText.h"

#include <QCborArray>
#include <QCborValue>

namespace KorvoMlsSdk::detail {

namespace {

QCborArray rosterToCbor(const std::vector<Member> &roster)
{
    QCborArray out;
    for (const Member &m : roster)
        out.append(m.toCbor());
    return out;
}

std::vector<Member> rosterFromCbor(const QCborArray &array)
{
    std::vector<Member> out;
    for (const QCborValue &v : array)
        out.push_back(Member::fromCbor(v.toMap()));
    return out;
}

QCborMap epochToCbor(const EpochKeys &keys)
{
    QCborArray seen;
    for (const auto &s : keys.seen)
        seen.append(QCborArray{toQ(s.first), qint64(s.second)});
    QCborMap map;
    map[1] = qint64(keys.epoch);
    map[2] = keys.secret;
    map[3] = rosterToCbor(keys.roster);
    map[4] = seen;
    return map;
}

EpochKeys epochFromCbor(const QCborMap &map)
{
    EpochKeys keys;
    keys.epoch = quint64(map[1].toInteger());
    keys.secret = map[2].toByteArray();
    keys.roster = rosterFromCbor(map[3].toArray());
    for (const QCborValue &s : map[4].toArray())
        keys.seen.insert({text(s[0]), quint64(s[1].toInteger())});
    return keys;
}

} // namespace

QCborMap ChatState::toCbor() const
{
    const ChatState &chat = *this;
    QCborArray metadata;
    for (const auto &entry : chat.metadata)
        metadata.append(itemToCbor(entry.second));
    QCborArray keys;
    for (const EpochKeys &k : chat.keys)
        keys.append(epochToCbor(k));
    QCborMap map;
    map[1] = toQ(chat.id);
    map[2] = qint64(chat.policy);
    map[3] = toQ(chat.private_user);
    map[4] = qint64(chat.epoch);
    map[5] = chat.transcript;
    map[6] = rosterToCbor(chat.roster);
    map[7] = metadata;
    map[8] = toQ(chat.lock);
    map[9] = chat.own_encryption_private;
    map[10] = keys;
    map[11] = qint64(chat.next_generation);
    map[12] = chat.out_of_sync;
    if (!chat.server_removals.empty()) {
        QCborArray removals;
        for (const std::string &client : chat.server_removals)
            removals.append(toQ(client));
        map[13] = removals;
    }
    return map;
}

ChatState ChatState::fromCbor(const QCborMap &map)
{
    ChatState chat;
    chat.id = text(map[1]);
    chat.policy = std::uint32_t(map[2].toInteger());
    chat.private_user = text(map[3]);
    chat.epoch = quint64(map[4].toInteger());
    chat.transcript = map[5].toByteArray();
    chat.roster = rosterFromCbor(map[6].toArray());
    for (const QCborValue &v : map[7].toArray()) {
        ChatMetadataItem item = itemFromCbor(v.toMap());
        chat.metadata[item.key] = item;
    }
    chat.lock = text(map[8]);
    chat.own_encryption_private = map[9].toByteArray();
    for (const QCborValue &v : map[10].toArray())
        chat.keys.push_back(epochFromCbor(v.toMap()));
    chat.next_generation = quint64(map[11].toInteger());
    chat.out_of_sync = map[12].toBool();
    for (const QCborValue &v : map[13].toArray())
        chat.server_removals.insert(text(v));
    return chat;
}

QCborMap Member::toCbor() const
{
    QCborMap map;
    map[1] = toQ(client_id);
    map[2] = toQ(user_id);
    map[3] = toQ(domain);
    map[4] = signing_key;
    map[5] = encryption_key;
    map[6] = qint64(role);
    return map;
}

Member Member::fromCbor(const QCborMap &map)
{
    Member m;
    m.client_id = text(map[1]);
    m.user_id = text(map[2]);
    m.domain = text(map[3]);
    m.signing_key = map[4].toByteArray();
    m.encryption_key = map[5].toByteArray();
    m.role = std::uint32_t(map[6].toInteger());
    return m;
}

const Member *ChatState::member(const std::string &client_id) const
{
    for (const Member &m : roster) {
        if (m.client_id == client_id)
            return &m;
    }
    return nullptr;
}

const EpochKeys *ChatState::keysFor(std::uint64_t wanted) const
{
    for (const EpochKeys &k : keys) {
        if (k.epoch == wanted)
            return &k;
    }
    return nullptr;
}

bool ChatState::hasUser(const std::string &user_id) const
{
    for (const Member &m : roster) {
        if (m.user_id == user_id)
            return true;
    }
    return false;
}

QCborMap OutboxJob::toCbor() const
{
    QCborMap map;
    map[1] = qint64(kind);
    map[2] = toQ(upload_id);
    map[3] = toQ(chat_id);
    map[4] = args;
    map[5] = qint64(losses);
    map[6] = qint64(sent_sequence);
    map[7] = qint64(wait_epoch);
    return map;
}

OutboxJob OutboxJob::fromCbor(const QCborMap &map)
{
    OutboxJob job;
    job.kind = JobKind(map[1].toInteger());
    job.upload_id = text(map[2]);
    job.chat_id = text(map[3]);
    job.args = map[4].toMap();
    job.losses = std::uint32_t(map[5].toInteger());
    job.sent_sequence = quint64(map[6].toInteger());
    job.wait_epoch = quint64(map[7].toInteger());
    return job;
}

const ChatState *ClientState::privateChat() const
{
    for (const auto &entry : chats) {
        if (!entry.second.private_user.empty())
            return &entry.second;
    }
    return nullptr;
}

ChatState *ClientState::privateChat()
{
    for (auto &entry : chats) {
        if (!entry.second.private_user.empty())
            return &entry.second;
    }
    return nullptr;
}

QByteArray ClientState::encode() const
{
    QCborMap initKeys;
    for (const auto &entry : init_keys)
        initKeys[toQ(entry.first)] = entry.second;
    QCborArray chatList;
    for (const auto &entry : chats)
        chatList.append(entry.second.toCbor());
    QCborArray jobs;
    for (const OutboxJob &job : outbox)
        jobs.append(job.toCbor());
    QCborMap map;
    map[0] = QStringLiteral("korvomls-state-1");
    map[1] = toQ(client_id);
    map[2] = toQ(user_id);
    map[3] = toQ(domain);
    map[4] = signing_private;
    map[5] = initKeys;
    map[6] = chatList;
    map[7] = jobs;
    map[8] = qint64(sequence);
    return map.toCborValue().toCbor();
}

std::optional<ClientState> ClientState::decode(const QByteArray &bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    if (map[0].toString() != QStringLiteral("korvomls-state-1"))
        return std::nullopt;
    ClientState state;
    state.client_id = text(map[1]);
    state.user_id = text(map[2]);
    state.domain = text(map[3]);
    state.signing_private = map[4].toByteArray();
    const QCborMap initKeys = map[5].toMap();
    for (auto it = initKeys.begin(); it != initKeys.end(); ++it)
        state.init_keys[it.key().toString().toStdString()] = it.value().toByteArray();
    for (const QCborValue &v : map[6].toArray()) {
        ChatState chat = ChatState::fromCbor(v.toMap());
        state.chats[chat.id] = chat;
    }
    for (const QCborValue &v : map[7].toArray())
        state.outbox.push_back(OutboxJob::fromCbor(v.toMap()));
    state.sequence = quint64(map[8].toInteger());
    if (state.client_id.empty() || state.signing_private.isEmpty())
        return std::nullopt;
    return state;
}

} // namespace KorvoMlsSdk::detail
