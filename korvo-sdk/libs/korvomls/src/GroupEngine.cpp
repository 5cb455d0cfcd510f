#include "GroupEngine.h"

#include "ByteText.h"
#include "EcKey.h"
#include "GroupCrypto.h"
#include "SdkLogger.h"

#include <QCborValue>
#include <QUuid>
#include <QtEndian>

#include <algorithm>

namespace KorvoMlsSdk::detail {

namespace {

const std::string kTopic = "GROUP";
const QString kFileVault = QStringLiteral("FileVault");

QByteArray be64(std::uint64_t value)
{
    QByteArray out(8, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray chatSalt(const std::string &chatId)
{
    return QByteArray::fromStdString(chatId);
}

QByteArray commitKey(const QByteArray &secret, const std::string &chatId)
{
    return GroupCrypto::hkdf(secret, chatSalt(chatId), "korvomls commit", GroupCrypto::kKeyLength);
}

QByteArray confirmKey(const QByteArray &secret, const std::string &chatId)
{
    return GroupCrypto::hkdf(secret, chatSalt(chatId), "korvomls confirm", GroupCrypto::kKeyLength);
}

QByteArray wrapKey(const QByteArray &shared, const std::string &chatId, std::uint64_t epoch,
                   const std::string &clientId)
{
    return GroupCrypto::hkdf(shared, chatSalt(chatId),
                             "korvomls wrap" + be64(epoch) + QByteArray::fromStdString(clientId),
                             GroupCrypto::kKeyLength);
}

QByteArray welcomeKey(const QByteArray &shared, const std::string &chatId,
                      const std::string &clientId)
{
    return GroupCrypto::hkdf(shared, chatSalt(chatId),
                             "korvomls welcome" + QByteArray::fromStdString(clientId),
                             GroupCrypto::kKeyLength);
}

QByteArray messageAad(const Envelope &e)
{
    return QCborArray{toQ(e.chat_id), qint64(e.epoch), toQ(e.sender), qint64(e.sequence)}
        .toCborValue()
        .toCbor();
}

QByteArray messageKeyNonce(const QByteArray &secret, const Envelope &e)
{
    return GroupCrypto::hkdf(secret, chatSalt(e.chat_id),
                             "korvomls message" + QByteArray::fromStdString(e.sender)
                                 + be64(e.sequence),
                             GroupCrypto::kKeyLength + GroupCrypto::kNonceLength);
}

QByteArray welcomeSigned(const std::string &chatId, std::uint64_t epoch,
                         const std::string &clientId, const Bytes &ciphertext)
{
    return QCborArray{toQ(chatId), qint64(epoch), toQ(clientId), toQ(ciphertext)}
        .toCborValue()
        .toCbor();
}

std::optional<QCborMap> cborMap(const QByteArray &bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    return value.toMap();
}

QCborMap itemMap(const ChatMetadataItem &item)
{
    QCborArray lists;
    for (const std::string &l : item.lists)
        lists.append(toQ(l));
    QCborMap map;
    map[10] = toQ(item.key);
    map[11] = toQ(item.value);
    map[12] = lists;
    map[13] = qint64(item.kind);
    return map;
}

ChatMetadataItem itemFrom(const QCborMap &map)
{
    ChatMetadataItem item;
    item.key = text(map[10]);
    item.value = fromQ(map[11].toByteArray());
    for (const QCborValue &l : map[12].toArray())
        item.lists.push_back(text(l));
    item.kind = std::uint32_t(map[13].toInteger());
    return item;
}

std::string newEventId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Actions by role, as ChatAction indexes.
std::vector<int> actionIndexes(const ChatState &chat, std::uint32_t role)
{
    if (!chat.private_user.empty() || role == kRoleModerator)
        return {0, 1, 2, 3, 4, 5, 6, 7, 8};
    switch (role) {
    case kRoleRoomMember:
        return {3, 8};
    case kRoleGroupMember:
        return {0, 3, 5, 6, 7, 8};
    case kRoleOneToOnePeer:
        return {2, 6, 8};
    default:
        return {};
    }
}

int actionForKey(const std::string &key)
{
    if (key == "title" || key == "description")
        return 5;
    if (key == "ttl" || key == "bor")
        return 6;
    return 7;
}

} // namespace

GroupEngine::GroupEngine(ClientState &state) : m_state(state)
{
    if (!m_state.signing_private.isEmpty())
        m_signing = EcKey::fromPrivate(m_state.signing_private);
}

GroupEngine::~GroupEngine() = default;

void GroupEngine::createIdentity(const std::string &clientId, const std::string &userId,
                                 const std::string &domain)
{
    m_signing = EcKey::generate();
    m_state.client_id = clientId;
    m_state.user_id = userId;
    m_state.domain = domain;
    m_state.signing_private = m_signing ? m_signing->privateBytes() : QByteArray();
}

bool GroupEngine::hasUsableIdentity() const
{
    return m_signing != nullptr;
}

QByteArray GroupEngine::signingPublic() const
{
    return m_signing ? m_signing->publicBytes() : QByteArray();
}

QByteArray GroupEngine::sign(const QByteArray &data) const
{
    return m_signing ? m_signing->sign(data) : QByteArray();
}

const EcKey *GroupEngine::publicKey(const QByteArray &bytes) const
{
    auto it = m_publicKeys.find(bytes);
    if (it != m_publicKeys.end())
        return it->second.get();
    std::unique_ptr<EcKey> key = EcKey::fromPublic(bytes);
    if (!key)
        return nullptr;
    const EcKey *raw = key.get();
    m_publicKeys.emplace(bytes, std::move(key));
    return raw;
}

bool GroupEngine::verify(const QByteArray &publicBytes, const QByteArray &data,
                         const QByteArray &signature) const
{
    const EcKey *key = publicKey(publicBytes);
    return key && key->verify(data, signature);
}

// ---------------------------------------------------------------- key packages

QByteArray GroupEngine::newKeyPackage()
{
    std::unique_ptr<EcKey> init = EcKey::generate();
    if (!init || !m_signing)
        return {};
    const std::string id = GroupCrypto::random(12).toHex().toStdString();
    m_state.init_keys[id] = init->privateBytes();
    QCborMap body;
    body[1] = toQ(id);
    body[2] = toQ(m_state.client_id);
    body[3] = toQ(m_state.user_id);
    body[4] = toQ(m_state.domain);
    body[5] = m_signing->publicBytes();
    body[6] = init->publicBytes();
    const QByteArray bodyBytes = body.toCborValue().toCbor();
    QCborMap package;
    package[1] = bodyBytes;
    package[2] = m_signing->sign(bodyBytes);
    return package.toCborValue().toCbor();
}

std::optional<KeyPackage> GroupEngine::readKeyPackage(const QByteArray &bytes)
{
    const std::optional<QCborMap> package = cborMap(bytes);
    if (!package)
        return std::nullopt;
    const QByteArray bodyBytes = (*package)[1].toByteArray();
    const std::optional<QCborMap> body = cborMap(bodyBytes);
    if (!body)
        return std::nullopt;
    KeyPackage kp;
    kp.id = text((*body)[1]);
    kp.client_id = text((*body)[2]);
    kp.user_id = text((*body)[3]);
    kp.domain = text((*body)[4]);
    kp.signing_key = (*body)[5].toByteArray();
    kp.init_key = (*body)[6].toByteArray();
    std::unique_ptr<EcKey> signer = EcKey::fromPublic(kp.signing_key);
    std::unique_ptr<EcKey> init = EcKey::fromPublic(kp.init_key);
    if (!signer || !init || !signer->verify(bodyBytes, (*package)[2].toByteArray()))
        return std::nullopt;
    if (kp.id.empty() || kp.client_id.empty() || kp.user_id.empty())
        return std::nullopt;
    return kp;
}

// ---------------------------------------------------------------- changes

QCborMap GroupEngine::createChange(std::uint32_t policy, const std::string &privateUser,
                                   std::uint32_t creatorRole)
{
    QCborMap c;
    c[0] = kChangeCreate;
    c[1] = qint64(policy);
    c[2] = toQ(privateUser);
    c[3] = qint64(creatorRole);
    return c;
}

QCborMap GroupEngine::addChange(const KeyPackage &package, std::uint32_t role, int welcomeKind)
{
    Member m{package.client_id, package.user_id, package.domain, package.signing_key,
             package.init_key, role};
    QCborMap c;
    c[0] = kChangeAdd;
    c[1] = m.toCbor();
    c[2] = toQ(package.id);
    c[3] = welcomeKind;
    return c;
}

QCborMap GroupEngine::rekeyChange(const KeyPackage &package)
{
    Member m{package.client_id, package.user_id, package.domain, package.signing_key,
             package.init_key, 0};
    QCborMap c;
    c[0] = kChangeRekey;
    c[1] = m.toCbor();
    c[2] = toQ(package.id);
    c[3] = kWelcomeRecovered;
    return c;
}

QCborMap GroupEngine::removeChange(const std::string &clientId, std::uint32_t kind)
{
    QCborMap c;
    c[0] = kChangeRemove;
    c[1] = toQ(clientId);
    c[2] = qint64(kind);
    return c;
}

QCborMap GroupEngine::roleChange(const std::string &clientId, std::uint32_t role)
{
    QCborMap c;
    c[0] = kChangeRole;
    c[1] = toQ(clientId);
    c[2] = qint64(role);
    return c;
}

QCborMap GroupEngine::setMetadataChange(const ChatMetadataItem &item)
{
    QCborMap c = itemMap(item);
    c[0] = kChangeSetMetadata;
    return c;
}

QCborMap GroupEngine::deleteMetadataChange(const std::string &key)
{
    QCborMap c;
    c[0] = kChangeDeleteMetadata;
    c[1] = toQ(key);
    return c;
}

QCborMap GroupEngine::closeChange()
{
    QCborMap c;
    c[0] = kChangeClose;
    return c;
}

QCborMap GroupEngine::migrateChange(const std::string &newChatId, const std::string &protocol,
                                    const std::optional<std::string> &version)
{
    QCborMap c;
    c[0] = kChangeMigrate;
    c[1] = toQ(newChatId);
    c[2] = toQ(protocol);
    if (version)
        c[3] = toQ(*version);
    return c;
}

// ---------------------------------------------------------------- rights

bool GroupEngine::roleAllows(const ChatState &chat, std::uint32_t role, int action,
                             const std::vector<std::string> &lists) const
{
    const std::vector<int> allowed = actionIndexes(chat, role);
    if (std::find(allowed.begin(), allowed.end(), action) == allowed.end())
        return false;
    if (action != 7 || !chat.private_user.empty() || role == kRoleModerator)
        return true;
    // Feature metadata: only the items of the lists the role's policy names.
    for (const std::string &list : lists) {
        if (QString::fromStdString(list) != kFileVault)
            return false;
    }
    return true;
}

std::vector<ChatAction> GroupEngine::roleActions(const ChatState &chat, std::uint32_t role)
{
    std::vector<ChatAction> out;
    for (int index : actionIndexes(chat, role)) {
        switch (index) {
        case 0: out.push_back(ActionAddUser{}); break;
        case 1: out.push_back(ActionRemoveUser{}); break;
        case 2: out.push_back(ActionDeleteChat{}); break;
        case 3: out.push_back(ActionLeaveChat{}); break;
        case 4: out.push_back(ActionModifyUserRole{}); break;
        case 5: out.push_back(ActionModifyTitleDescription{}); break;
        case 6: out.push_back(ActionModifyEphemerality{}); break;
        case 7:
            out.push_back(ActionModifyFeatureMetadata{FeatureMetadataPolicy{0, {"FileVault"}}});
            break;
        default: out.push_back(ActionSendMessage{}); break;
        }
    }
    return out;
}

std::string GroupEngine::roleName(std::uint32_t role)
{
    switch (role) {
    case kRoleModerator: return "moderator";
    case kRoleRoomMember: return "roomMember";
    case kRoleGroupMember: return "groupMember";
    default: return "oneToOnePeer";
    }
}

std::optional<std::uint32_t> GroupEngine::roleFromName(const std::string &name)
{
    for (std::uint32_t role = 0; role <= kRoleOneToOnePeer; ++role) {
        if (roleName(role) == name)
            return role;
    }
    return std::nullopt;
}

bool GroupEngine::changeAllowed(const ChatState &base, const Member &committer,
                                const QCborMap &change, std::string *error) const
{
    if (!base.private_user.empty()) {
        // The own-devices chat holds one user only.
        if (committer.user_id != base.private_user) {
            *error = "not the owner";
            return false;
        }
        return true;
    }
    const int type = int(change[0].toInteger());
    int action = -1;
    std::vector<std::string> lists;
    switch (type) {
    case kChangeAdd: {
        const Member m = Member::fromCbor(change[1].toMap());
        // Another device of a member needs no right: it is the same person.
        action = base.hasUser(m.user_id) ? -1 : 0;
        break;
    }
    case kChangeRekey:
        action = -1;
        break;
    case kChangeRemove: {
        const Member *removed = base.member(text(change[1]));
        const std::uint32_t kind = std::uint32_t(change[2].toInteger());
        if (!removed || (kind == 1 && !base.server_removals.count(removed->client_id))) {
            *error = "removal refused";
            return false;
        }
        if (kind == 1) {
            action = -1; // the service decided it; any member carries it out
        } else if (kind == 2) {
            if (removed->user_id != committer.user_id) {
                *error = "leave for another user";
                return false;
            }
            action = 3;
        } else {
            action = 1;
        }
        break;
    }
    case kChangeRole:
        action = 4;
        break;
    case kChangeSetMetadata:
    case kChangeDeleteMetadata: {
        const std::string key = type == kChangeSetMetadata ? text(change[10]) : text(change[1]);
        if (!base.lock.empty() && key == base.lock) {
            *error = "frozen metadata item";
            return false;
        }
        action = actionForKey(key);
        if (type == kChangeSetMetadata)
            lists = itemFrom(change).lists;
        else if (auto it = base.metadata.find(key); it != base.metadata.end())
            lists = it->second.lists;
        break;
    }
    case kChangeClose:
        action = 2;
        break;
    case kChangeMigrate:
        action = -1;
        break;
    default:
        *error = "unknown change";
        return false;
    }
    if (action >= 0 && !roleAllows(base, committer.role, action, lists)) {
        *error = "committer lacks the right";
        return false;
    }
    return true;
}

bool GroupEngine::applyChanges(ChatState &next, const ChatState *base, const Member *committer,
                               const QCborArray &changes, std::string *error) const
{
    for (const QCborValue &value : changes) {
        const QCborMap change = value.toMap();
        const int type = int(change[0].toInteger());
        if (type == kChangeCreate) {
            if (base || !committer) {
                *error = "create on an existing chat";
                return false;
            }
            next.policy = std::uint32_t(change[1].toInteger());
            next.private_user = text(change[2]);
            next.roster.push_back(*committer);
            continue;
        }
        if (base && committer && !changeAllowed(*base, *committer, change, error))
            return false;
        switch (type) {
        case kChangeAdd: {
            const Member m = Member::fromCbor(change[1].toMap());
            if (next.member(m.client_id)) {
                *error = "already a member";
                return false;
            }
            next.roster.push_back(m);
            break;
        }
        case kChangeRekey: {
            const Member fresh = Member::fromCbor(change[1].toMap());
            auto it = std::find_if(next.roster.begin(), next.roster.end(),
                                   [&](const Member &m) { return m.client_id == fresh.client_id; });
            if (it == next.roster.end() || it->user_id != fresh.user_id) {
                *error = "rekey of a stranger";
                return false;
            }
            it->signing_key = fresh.signing_key;
            it->encryption_key = fresh.encryption_key;
            break;
        }
        case kChangeRemove: {
            const std::string client = text(change[1]);
            auto it = std::find_if(next.roster.begin(), next.roster.end(),
                                   [&](const Member &m) { return m.client_id == client; });
            if (it == next.roster.end()) {
                *error = "removal of a stranger";
                return false;
            }
            next.roster.erase(it);
            next.server_removals.erase(client);
            break;
        }
        case kChangeRole: {
            const std::string client = text(change[1]);
            auto it = std::find_if(next.roster.begin(), next.roster.end(),
                                   [&](const Member &m) { return m.client_id == client; });
            if (it == next.roster.end()) {
                *error = "role of a stranger";
                return false;
            }
            it->role = std::uint32_t(change[2].toInteger());
            break;
        }
        case kChangeSetMetadata: {
            const ChatMetadataItem item = itemFrom(change);
            if (!item.key.empty() && change.contains(14))
                next.lock = item.key; // the creator freezes this one
            next.metadata[item.key] = item;
            break;
        }
        case kChangeDeleteMetadata:
            next.metadata.erase(text(change[1]));
            break;
        case kChangeClose:
        case kChangeMigrate:
            break;
        default:
            *error = "unknown change";
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- building

std::optional<Envelope> GroupEngine::buildCommit(const std::string &chatId,
                                                 const QCborArray &changes,
                                                 const QByteArray &ownEncryption,
                                                 std::string *error)
{
    auto found = m_state.chats.find(chatId);
    const ChatState *base = found == m_state.chats.end() ? nullptr : &found->second;
    std::unique_ptr<EcKey> creatorEncryption;
    Member committer;
    if (base) {
        const Member *self = base->member(m_state.client_id);
        if (!self || base->keys.empty()) {
            *error = "not a member";
            return std::nullopt;
        }
        committer = *self;
    } else {
        creatorEncryption = EcKey::fromPrivate(ownEncryption);
        if (!creatorEncryption) {
            *error = "no creator key";
            return std::nullopt;
        }
        committer = Member{m_state.client_id, m_state.user_id, m_state.domain, signingPublic(),
                           creatorEncryption->publicBytes(), kRoleModerator};
        // The creator's role is the one the change list gives its user, if any.
        for (const QCborValue &v : changes) {
            if (v.toMap()[0].toInteger() == kChangeCreate && v.toMap().contains(3))
                committer.role = std::uint32_t(v.toMap()[3].toInteger());
        }
    }
    ChatState next = base ? *base : ChatState{};
    next.id = chatId;
    if (!applyChanges(next, base, &committer, changes, error))
        return std::nullopt;
    const std::uint64_t baseEpoch = base ? base->epoch : 0;
    next.epoch = baseEpoch + 1;

    QCborMap content;
    content[1] = toQ(m_state.client_id);
    content[2] = qint64(baseEpoch);
    content[3] = changes;
    content[4] = toQ(chatId);
    const QByteArray contentBytes = content.toCborValue().toCbor();
    next.transcript = GroupCrypto::sha256((base ? base->transcript : QByteArray()) + contentBytes);

    const QByteArray secret = GroupCrypto::random(GroupCrypto::kKeyLength);
    std::unique_ptr<EcKey> oneOff = EcKey::generate();
    if (!oneOff) {
        *error = "no key";
        return std::nullopt;
    }
    const QByteArray contentKey =
        commitKey(base ? base->keys.front().secret : secret, chatId);
    QCborArray wraps;
    for (const Member &m : next.roster) {
        const EcKey *peer = publicKey(m.encryption_key);
        const QByteArray shared = peer ? oneOff->sharedSecret(*peer) : QByteArray();
        if (shared.isEmpty()) {
            *error = "member key unusable";
            return std::nullopt;
        }
        wraps.append(QCborArray{
            toQ(m.client_id),
            GroupCrypto::sealWithNonce(wrapKey(shared, chatId, next.epoch, m.client_id),
                                       chatSalt(chatId) + QByteArray::fromStdString(m.client_id),
                                       secret)});
    }
    const QByteArray tag = GroupCrypto::hmac(confirmKey(secret, chatId), next.transcript);

    QCborMap body;
    body[1] = GroupCrypto::sealWithNonce(contentKey, chatSalt(chatId), contentBytes);
    body[2] = oneOff->publicBytes();
    body[3] = wraps;
    body[4] = tag;

    Envelope envelope;
    envelope.chat_id = chatId;
    envelope.epoch = baseEpoch;
    envelope.kind = EnvelopeKind::Commit;
    envelope.sender = m_state.client_id;
    envelope.sequence = nextSequence();
    envelope.ciphertext = fromQ(body.toCborValue().toCbor());
    envelope.private_user = next.private_user;
    for (const Member &m : next.roster)
        envelope.route.push_back({m.client_id, m.user_id});

    // Welcomes for the devices that join with this commit.
    ChatState snapshot = next;
    snapshot.keys.clear();
    snapshot.own_encryption_private.clear();
    snapshot.next_generation = 0;
    snapshot.out_of_sync = false;
    const QCborMap snapshotMap = snapshot.toCbor();
    for (const QCborValue &v : changes) {
        const QCborMap change = v.toMap();
        const int type = int(change[0].toInteger());
        if (type != kChangeAdd && type != kChangeRekey)
            continue;
        const Member joiner = Member::fromCbor(change[1].toMap());
        const EcKey *init = publicKey(joiner.encryption_key);
        const QByteArray shared = init ? oneOff->sharedSecret(*init) : QByteArray();
        if (shared.isEmpty()) {
            *error = "key package unusable";
            return std::nullopt;
        }
        QCborMap welcome;
        welcome[1] = snapshotMap;
        welcome[2] = secret;
        welcome[3] = change[3].toInteger();
        welcome[4] = toQ(m_state.client_id);
        welcome[5] = tag;
        QCborMap sealed;
        sealed[1] = change[2];
        sealed[2] = oneOff->publicBytes();
        sealed[3] = GroupCrypto::sealWithNonce(
            welcomeKey(shared, chatId, joiner.client_id),
            chatSalt(chatId) + QByteArray::fromStdString(joiner.client_id),
            welcome.toCborValue().toCbor());
        WelcomeSlot slot;
        slot.client_id = joiner.client_id;
        slot.ciphertext = fromQ(sealed.toCborValue().toCbor());
        slot.signature =
            fromQ(sign(welcomeSigned(chatId, next.epoch, joiner.client_id, slot.ciphertext)));
        envelope.welcomes.push_back(slot);
    }
    envelope.signature = fromQ(sign(toQ(envelope.signedPart())));
    return envelope;
}

std::optional<Envelope> GroupEngine::sealMessage(const std::string &chatId,
                                                 const std::string &uploadId,
                                                 const QByteArray &payload)
{
    auto it = m_state.chats.find(chatId);
    if (it == m_state.chats.end() || it->second.keys.empty())
        return std::nullopt;
    ChatState &chat = it->second;
    Envelope envelope;
    envelope.chat_id = chatId;
    envelope.epoch = chat.epoch;
    envelope.kind = EnvelopeKind::Application;
    envelope.sender = m_state.client_id;
    envelope.sequence = chat.next_generation++;
    QCborMap content;
    content[1] = toQ(uploadId);
    content[2] = payload;
    const QByteArray keyNonce = messageKeyNonce(chat.keys.front().secret, envelope);
    envelope.ciphertext =
        fromQ(GroupCrypto::seal(keyNonce.left(GroupCrypto::kKeyLength),
                                keyNonce.mid(GroupCrypto::kKeyLength), messageAad(envelope),
                                content.toCborValue().toCbor()));
    envelope.dedupe = GroupCrypto::sha256(chatSalt(chatId) + '|' + QByteArray::fromStdString(uploadId))
                          .toHex()
                          .left(32)
                          .toStdString();
    envelope.signature = fromQ(sign(toQ(envelope.signedPart())));
    return envelope;
}

Envelope GroupEngine::rejoinRequest(const std::string &chatId, const QByteArray &package)
{
    Envelope envelope;
    envelope.chat_id = chatId;
    envelope.kind = EnvelopeKind::RejoinRequest;
    envelope.sender = m_state.client_id;
    envelope.sequence = nextSequence();
    envelope.ciphertext = fromQ(package);
    envelope.private_user = m_state.user_id;
    envelope.signature = fromQ(sign(toQ(envelope.signedPart())));
    return envelope;
}

Envelope GroupEngine::keyPackagesEnvelope(const std::vector<QByteArray> &packages)
{
    QCborArray list;
    for (const QByteArray &p : packages)
        list.append(p);
    Envelope envelope;
    envelope.kind = EnvelopeKind::KeyPackages;
    envelope.sender = m_state.client_id;
    envelope.sequence = nextSequence();
    envelope.ciphertext = fromQ(list.toCborValue().toCbor());
    envelope.private_user = m_state.user_id;
    envelope.signature = fromQ(sign(toQ(envelope.signedPart())));
    return envelope;
}

// ---------------------------------------------------------------- descriptions

MlsUserDescription GroupEngine::describe(const Member &member)
{
    MlsUserDescription d;
    d.signature_public_key = fromQ(member.signing_key);
    d.user_id = member.user_id;
    d.user_type = 1;
    d.federation_domain = member.domain;
    d.client_id = member.client_id;
    return d;
}

ChatDescription GroupEngine::describeChat(const ChatState &chat)
{
    ChatDescription d;
    d.chat_type = std::uint16_t(chat.policy);
    std::vector<std::uint32_t> roles;
    switch (chat.policy) {
    case std::uint32_t(DefaultChatPolicyId::Room): roles = {kRoleModerator, kRoleRoomMember}; break;
    case std::uint32_t(DefaultChatPolicyId::OneToOne): roles = {kRoleOneToOnePeer}; break;
    default: roles = {kRoleGroupMember}; break;
    }
    for (std::uint32_t role : roles)
        d.policy_roles.push_back(PolicyRole{roleName(role), roleActions(chat, role), {}});
    std::vector<std::string> users;
    for (const Member &m : chat.roster) {
        if (std::find(users.begin(), users.end(), m.user_id) != users.end())
            continue;
        users.push_back(m.user_id);
        d.roster.push_back(RosterEntry{{roleName(m.role)}, describe(m)});
    }
    return d;
}

QByteArray GroupEngine::fingerprint(const std::string &userId, const std::string &domain,
                                    std::vector<QByteArray> keys)
{
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    QCborArray list;
    for (const QByteArray &k : keys)
        list.append(k);
    return GroupCrypto::sha256(
        QCborArray{toQ(userId), toQ(domain), list}.toCborValue().toCbor());
}

// ---------------------------------------------------------------- receiving

std::vector<Outcome> GroupEngine::receive(const Delivery &delivery, const Envelope &envelope,
                                          bool *stateChanged)
{
    *stateChanged = false;
    switch (envelope.kind) {
    case EnvelopeKind::Commit:
        return receiveCommit(delivery, envelope, stateChanged);
    case EnvelopeKind::Welcome:
        return receiveWelcome(delivery, envelope, stateChanged);
    case EnvelopeKind::Application:
        return receiveMessage(delivery, envelope, stateChanged);
    case EnvelopeKind::RejoinRequest:
        return receiveRejoin(envelope, stateChanged);
    case EnvelopeKind::ServerRemoval:
        return receiveServerRemoval(delivery, envelope, stateChanged);
    case EnvelopeKind::ServerVersion: {
        Outcome o;
        o.message.kind = ServerVersionChanged{std::uint32_t(envelope.epoch)};
        o.message.read_time_msn = ReadTimeMsn{delivery.time, delivery.msn};
        return {o};
    }
    default:
        return {};
    }
}

Outcome GroupEngine::chatOutcome(const ChatState &chat, const Delivery &delivery,
                                 MessageKind kind) const
{
    Outcome o;
    const ReadTimeMsn stamp{delivery.time, delivery.msn};
    if (!chat.private_user.empty()) {
        o.kind = Outcome::Kind::Private;
        o.private_message.read_time_msn = stamp;
        o.private_message.kind = std::move(kind);
    } else {
        o.message.chat_id = chat.id;
        o.message.read_time_msn = stamp;
        o.message.kind = std::move(kind);
    }
    return o;
}

std::vector<Outcome> GroupEngine::reportOwnCommit(const Envelope &envelope, bool ok,
                                                  const std::string &error)
{
    std::vector<Outcome> out;
    if (m_state.outbox.empty() || envelope.sender != m_state.client_id
        || m_state.outbox.front().sent_sequence != envelope.sequence)
        return out;
    const OutboxJob job = m_state.outbox.front();
    m_state.outbox.pop_front();
    if (job.upload_id.empty())
        return out;
    Outcome o;
    o.kind = ok ? Outcome::Kind::Completed : Outcome::Kind::Failed;
    o.upload_id = job.upload_id;
    o.failure = GeneralFailure{error};
    out.push_back(o);
    return out;
}

std::vector<Outcome> GroupEngine::receiveCommit(const Delivery &delivery,
                                                const Envelope &envelope, bool *stateChanged)
{
    const bool own = envelope.sender == m_state.client_id;
    auto found = m_state.chats.find(envelope.chat_id);
    const bool creating = found == m_state.chats.end();
    if (creating && !own)
        return {};
    const bool ownPending = own && !m_state.outbox.empty()
                            && m_state.outbox.front().sent_sequence == envelope.sequence;
    if (creating && !ownPending)
        return {};
    if (!creating && envelope.epoch < found->second.epoch)
        return {}; // already applied: a repeated delivery
    if (!creating && envelope.epoch > found->second.epoch) {
        ChatState &chat = found->second;
        SdkLogger::warning(kTopic, "commit for a later epoch, chat " + chat.id);
        if (chat.out_of_sync)
            return {};
        chat.out_of_sync = true;
        *stateChanged = true;
        return {chatOutcome(chat, delivery, OutOfSync{})};
    }

    const QByteArray ownEncryption =
        creating ? m_state.outbox.front().args[QStringLiteral("enc")].toByteArray()
                 : found->second.own_encryption_private;
    Member committer;
    if (creating) {
        std::unique_ptr<EcKey> enc = EcKey::fromPrivate(ownEncryption);
        if (!enc)
            return reportOwnCommit(envelope, false, "creator key lost");
        committer = Member{m_state.client_id, m_state.user_id, m_state.domain, signingPublic(),
                           enc->publicBytes(), kRoleModerator};
    } else {
        const Member *m = found->second.member(envelope.sender);
        if (!m) {
            SdkLogger::warning(kTopic, "commit from a non-member refused, chat " + envelope.chat_id);
            return {};
        }
        committer = *m;
    }
    auto refuse = [&](const std::string &why) {
        SdkLogger::warning(kTopic, "commit refused (" + why + "), chat " + envelope.chat_id);
        if (ownPending)
            return reportOwnCommit(envelope, false, why);
        return std::vector<Outcome>{};
    };
    if (!verify(committer.signing_key, toQ(envelope.signedPart()), toQ(envelope.signature)))
        return refuse("signature");
    const std::optional<QCborMap> body = cborMap(toQ(envelope.ciphertext));
    if (!body)
        return refuse("format");
    const QByteArray oneOffPublic = (*body)[2].toByteArray();

    // The new secret, when this device stays.
    std::unique_ptr<EcKey> ownKey = EcKey::fromPrivate(ownEncryption);
    const EcKey *oneOff = publicKey(oneOffPublic);
    std::optional<QByteArray> secret;
    for (const QCborValue &w : (*body)[3].toArray()) {
        if (text(w[0]) != m_state.client_id || !ownKey || !oneOff)
            continue;
        const QByteArray shared = ownKey->sharedSecret(*oneOff);
        secret = GroupCrypto::openWithNonce(
            wrapKey(shared, envelope.chat_id, envelope.epoch + 1, m_state.client_id),
            chatSalt(envelope.chat_id) + QByteArray::fromStdString(m_state.client_id),
            w[1].toByteArray());
        if (!secret)
            return refuse("wrap");
    }
    if (creating && !secret)
        return refuse("wrap");
    const QByteArray contentKey =
        commitKey(creating ? *secret : found->second.keys.front().secret, envelope.chat_id);
    const std::optional<QByteArray> contentBytes =
        GroupCrypto::openWithNonce(contentKey, chatSalt(envelope.chat_id), (*body)[1].toByteArray());
    if (!contentBytes)
        return refuse("content");
    const std::optional<QCborMap> content = cborMap(*contentBytes);
    if (!content || text((*content)[1]) != envelope.sender
        || quint64((*content)[2].toInteger()) != envelope.epoch
        || text((*content)[4]) != envelope.chat_id)
        return refuse("header");
    const QCborArray changes = (*content)[3].toArray();
    if (creating) {
        for (const QCborValue &v : changes) {
            if (v.toMap()[0].toInteger() == kChangeCreate && v.toMap().contains(3))
                committer.role = std::uint32_t(v.toMap()[3].toInteger());
        }
    }

    const ChatState *base = creating ? nullptr : &found->second;
    ChatState next = creating ? ChatState{} : *base;
    next.id = envelope.chat_id;
    std::string error;
    if (!applyChanges(next, base, &committer, changes, &error))
        return refuse(error);
    next.epoch = envelope.epoch + 1;
    next.transcript = GroupCrypto::sha256((base ? base->transcript : QByteArray()) + *contentBytes);
    const bool staying = next.member(m_state.client_id) != nullptr;
    bool closing = false;
    for (const QCborValue &v : changes) {
        const int type = int(v.toMap()[0].toInteger());
        closing = closing || type == kChangeClose || type == kChangeMigrate;
    }
    if (staying) {
        if (!secret || !GroupCrypto::hmacEquals(confirmKey(*secret, envelope.chat_id),
                                               next.transcript, (*body)[4].toByteArray()))
            return refuse("confirmation tag");
        next.own_encryption_private = ownEncryption;
        next.keys.push_front(EpochKeys{next.epoch, *secret, next.roster, {}});
        while (next.keys.size() > ChatState::kKeptEpochs)
            next.keys.pop_back(); // older secrets are gone for good
        next.next_generation = 0;
        next.out_of_sync = false;
    }

    std::vector<Outcome> out;
    if (creating) {
        if (next.private_user.empty()) {
            out.push_back(chatOutcome(next, delivery,
                                      Created{next.id, describe(committer), delivery.time,
                                              describeChat(next)}));
        }
    } else {
        out = stateUpdateOutcomes(*base, next, committer, changes, delivery, envelope, !staying);
    }
    if (creating && !next.private_user.empty()) {
        for (auto it = m_state.chats.begin(); it != m_state.chats.end();)
            it = it->second.private_user.empty() ? std::next(it) : m_state.chats.erase(it);
    }
    if (closing || !staying)
        m_state.chats.erase(envelope.chat_id);
    else
        m_state.chats[envelope.chat_id] = next;
    *stateChanged = true;
    if (ownPending) {
        std::vector<Outcome> done = reportOwnCommit(envelope, true, {});
        out.insert(out.end(), done.begin(), done.end());
    }
    return out;
}

std::vector<Outcome> GroupEngine::stateUpdateOutcomes(const ChatState &before,
                                                      const ChatState &after,
                                                      const Member &committer,
                                                      const QCborArray &changes,
                                                      const Delivery &delivery,
                                                      const Envelope &envelope, bool removedSelf)
{
    const ItemSender sender{describe(committer), committer.client_id, SenderKind::Member};
    StateUpdate update;
    update.committer = describe(committer);
    std::optional<std::size_t> addedAt, removedAt, rolesAt;
    std::vector<std::string> addedUsers, removedUsers, roleUsers;
    std::optional<ChatMigratedKind> migrated;
    auto once = [](std::vector<std::string> &seen, const std::string &user) {
        if (std::find(seen.begin(), seen.end(), user) != seen.end())
            return false;
        seen.push_back(user);
        return true;
    };
    for (const QCborValue &v : changes) {
        const QCborMap change = v.toMap();
        switch (int(change[0].toInteger())) {
        case kChangeAdd: {
            const Member m = Member::fromCbor(change[1].toMap());
            if (before.hasUser(m.user_id)) {
                update.items.push_back({sender, ClientAdded{describe(m)}});
                update.identities.push_back(KeyChanged{m.user_id, m.domain, fromQ(m.signing_key)});
                break;
            }
            if (!addedAt) {
                addedAt = update.items.size();
                update.items.push_back({sender, UsersAdded{}});
            }
            if (once(addedUsers, m.user_id))
                std::get<UsersAdded>(update.items[*addedAt].update).users.push_back(describe(m));
            break;
        }
        case kChangeRekey: {
            const Member m = Member::fromCbor(change[1].toMap());
            update.items.push_back({sender, UsersRekeyed{{describe(m)}}});
            update.identities.push_back(KeyChanged{m.user_id, m.domain, fromQ(m.signing_key)});
            break;
        }
        case kChangeRemove: {
            const Member *m = before.member(text(change[1]));
            if (!m)
                break;
            if (!removedAt) {
                removedAt = update.items.size();
                ItemSender by = sender;
                if (change[2].toInteger() == 1)
                    by.kind = SenderKind::Server;
                update.items.push_back({by, UsersRemoved{}});
            }
            if (once(removedUsers, m->user_id)) {
                std::get<UsersRemoved>(update.items[*removedAt].update)
                    .users.push_back(RemovedUser{describe(*m), std::uint32_t(change[2].toInteger())});
            }
            break;
        }
        case kChangeRole: {
            const Member *m = after.member(text(change[1]));
            if (!m)
                break;
            if (!rolesAt) {
                rolesAt = update.items.size();
                update.items.push_back({sender, UserRolesChanged{}});
            }
            if (once(roleUsers, m->user_id)) {
                std::get<UserRolesChanged>(update.items[*rolesAt].update)
                    .users.push_back(UserRoles{describe(*m), {roleName(m->role)}});
            }
            break;
        }
        case kChangeSetMetadata:
            update.items.push_back({sender, MetadataChanged{MetadataKeySet{text(change[10])}}});
            break;
        case kChangeDeleteMetadata:
            update.items.push_back({sender, MetadataChanged{MetadataKeyDeleted{text(change[1])}}});
            break;
        case kChangeClose:
            update.items.push_back({sender, ChatClosed{}});
            break;
        case kChangeMigrate:
            migrated = ChatMigratedKind{text(change[1]), text(change[2]),
                                        change.contains(3) ? std::optional<std::string>(text(change[3]))
                                                           : std::nullopt};
            break;
        default:
            break;
        }
    }
    std::vector<Outcome> out;
    if (!update.items.empty()) {
        std::optional<std::string> upload;
        if (envelope.sender == m_state.client_id && !m_state.outbox.empty()
            && m_state.outbox.front().sent_sequence == envelope.sequence
            && !m_state.outbox.front().upload_id.empty())
            upload = m_state.outbox.front().upload_id;
        out.push_back(chatOutcome(after, delivery,
                                  ChatEventNotice{newEventId(), upload, delivery.time, update}));
    }
    if (migrated)
        out.push_back(chatOutcome(after, delivery, ChatDeleted{*migrated}));
    else if (removedSelf && after.private_user.empty())
        out.push_back(chatOutcome(after, delivery, ChatDeleted{ChatDeletedKind{}}));
    return out;
}

std::vector<Outcome> GroupEngine::receiveWelcome(const Delivery &delivery,
                                                 const Envelope &envelope, bool *stateChanged)
{
    const std::optional<QCborMap> sealed = cborMap(toQ(envelope.ciphertext));
    if (!sealed)
        return {};
    const std::string packageId = text((*sealed)[1]);
    auto initIt = m_state.init_keys.find(packageId);
    if (initIt == m_state.init_keys.end())
        return {};
    const QByteArray initPrivate = initIt->second;
    std::unique_ptr<EcKey> init = EcKey::fromPrivate(initPrivate);
    const EcKey *oneOff = publicKey((*sealed)[2].toByteArray());
    if (!init || !oneOff)
        return {};
    const std::optional<QByteArray> plain = GroupCrypto::openWithNonce(
        welcomeKey(init->sharedSecret(*oneOff), envelope.chat_id, m_state.client_id),
        chatSalt(envelope.chat_id) + QByteArray::fromStdString(m_state.client_id),
        (*sealed)[3].toByteArray());
    const std::optional<QCborMap> welcome = plain ? cborMap(*plain) : std::nullopt;
    if (!welcome)
        return {};
    ChatState chat = ChatState::fromCbor((*welcome)[1].toMap());
    const QByteArray secret = (*welcome)[2].toByteArray();
    const Member *committer = chat.member(text((*welcome)[4]));
    const Member *self = chat.member(m_state.client_id);
    if (chat.id != envelope.chat_id || chat.epoch != envelope.epoch || !committer || !self
        || self->encryption_key != init->publicBytes()
        || !verify(committer->signing_key,
                   welcomeSigned(chat.id, chat.epoch, m_state.client_id, envelope.ciphertext),
                   toQ(envelope.signature))
        || !GroupCrypto::hmacEquals(confirmKey(secret, chat.id), chat.transcript,
                                   (*welcome)[5].toByteArray())) {
        SdkLogger::warning(kTopic, "welcome refused, chat " + envelope.chat_id);
        return {};
    }
    auto existing = m_state.chats.find(chat.id);
    if (existing != m_state.chats.end() && existing->second.epoch >= chat.epoch
        && !existing->second.out_of_sync)
        return {};
    const Member sender = *committer;
    chat.own_encryption_private = initPrivate;
    chat.keys = {EpochKeys{chat.epoch, secret, chat.roster, {}}};
    m_state.chats[chat.id] = chat;
    *stateChanged = true;
    if (!chat.private_user.empty())
        return {};
    switch (int((*welcome)[3].toInteger())) {
    case kWelcomeCreated:
        return {chatOutcome(chat, delivery,
                            Created{chat.id, describe(sender), delivery.time, describeChat(chat)})};
    case kWelcomeJoined:
        return {chatOutcome(chat, delivery,
                            Joined{newEventId(), describe(sender), delivery.time, describeChat(chat)})};
    default:
        return {chatOutcome(chat, delivery, Recovered{describeChat(chat)})};
    }
}

std::vector<Outcome> GroupEngine::receiveMessage(const Delivery &delivery,
                                                 const Envelope &envelope, bool *stateChanged)
{
    auto found = m_state.chats.find(envelope.chat_id);
    if (found == m_state.chats.end())
        return {};
    ChatState &chat = found->second;
    EpochKeys *keys = nullptr;
    for (EpochKeys &k : chat.keys) {
        if (k.epoch == envelope.epoch)
            keys = &k;
    }
    if (!keys)
        return {};
    const Member *sender = nullptr;
    for (const Member &m : keys->roster) {
        if (m.client_id == envelope.sender)
            sender = &m;
    }
    if (!sender || !verify(sender->signing_key, toQ(envelope.signedPart()), toQ(envelope.signature)))
        return {};
    const std::pair<std::string, std::uint64_t> slot{envelope.sender, envelope.sequence};
    if (keys->seen.count(slot))
        return {}; // a replay
    const QByteArray keyNonce = messageKeyNonce(keys->secret, envelope);
    const std::optional<QByteArray> plain =
        GroupCrypto::open(keyNonce.left(GroupCrypto::kKeyLength),
                          keyNonce.mid(GroupCrypto::kKeyLength), messageAad(envelope),
                          toQ(envelope.ciphertext));
    const std::optional<QCborMap> content = plain ? cborMap(*plain) : std::nullopt;
    if (!content)
        return {};
    keys->seen.insert(slot);
    *stateChanged = true;
    const ChatMessage message{describe(*sender), sender->client_id,
                              fromQ((*content)[2].toByteArray())};
    return {chatOutcome(chat, delivery,
                        ChatEventNotice{text((*content)[1]), std::nullopt, delivery.time, message})};
}

std::vector<Outcome> GroupEngine::receiveRejoin(const Envelope &envelope, bool *stateChanged)
{
    const std::optional<KeyPackage> package = readKeyPackage(toQ(envelope.ciphertext));
    if (!package || package->client_id != envelope.sender
        || package->user_id != envelope.private_user)
        return {};
    // A request for all of the user's chats reaches each chat with its id
    // filled in by the service; the device signed it without one.
    Envelope asSigned = envelope;
    asSigned.chat_id.clear();
    if (!verify(package->signing_key, toQ(envelope.signedPart()), toQ(envelope.signature))
        && !verify(package->signing_key, toQ(asSigned.signedPart()), toQ(envelope.signature)))
        return {};
    auto found = m_state.chats.find(envelope.chat_id);
    if (found == m_state.chats.end() || !found->second.hasUser(package->user_id))
        return {};
    const Member *current = found->second.member(package->client_id);
    if (current && current->signing_key == package->signing_key)
        return {};
    for (const OutboxJob &job : m_state.outbox) {
        if (job.kind == JobKind::Readd && job.chat_id == envelope.chat_id
            && job.args[QStringLiteral("package")].toByteArray() == toQ(envelope.ciphertext))
            return {};
    }
    OutboxJob job;
    job.kind = JobKind::Readd;
    job.chat_id = envelope.chat_id;
    job.args[QStringLiteral("package")] = toQ(envelope.ciphertext);
    m_state.outbox.push_back(job);
    *stateChanged = true;
    return {};
}

// The service took devices out of the chat. A removed device closes the
// chat at once; the others remember the removal so that the re-key commit
// of the first remaining device is accepted, and that device queues it.
std::vector<Outcome> GroupEngine::receiveServerRemoval(const Delivery &delivery,
                                                       const Envelope &envelope,
                                                       bool *stateChanged)
{
    if (m_serverKey.isEmpty()
        || !verify(m_serverKey, toQ(envelope.signedPart()), toQ(envelope.signature))) {
        SdkLogger::warning(kTopic, "server removal refused (signature), chat " + envelope.chat_id);
        return {};
    }
    auto found = m_state.chats.find(envelope.chat_id);
    if (found == m_state.chats.end() || !found->second.private_user.empty()
        || envelope.epoch != found->second.epoch)
        return {}; // unknown, own-devices or already past that epoch
    ChatState &chat = found->second;
    std::vector<const Member *> removed;
    for (const RouteEntry &r : envelope.route) {
        const Member *m = chat.member(r.client_id);
        if (m && !chat.server_removals.count(m->client_id))
            removed.push_back(m);
    }
    if (removed.empty())
        return {};
    const bool self = std::any_of(removed.begin(), removed.end(), [&](const Member *m) {
        return m->client_id == m_state.client_id;
    });
    *stateChanged = true;
    if (self) {
        UsersRemoved gone;
        for (const Member *m : removed)
            gone.users.push_back(RemovedUser{describe(*m), 1});
        StateUpdate update;
        ItemSender server;
        server.kind = SenderKind::Server;
        update.items.push_back({server, gone});
        std::vector<Outcome> out;
        out.push_back(chatOutcome(chat, delivery,
                                  ChatEventNotice{newEventId(), std::nullopt, delivery.time, update}));
        out.push_back(chatOutcome(chat, delivery, ChatDeleted{ChatDeletedKind{}}));
        m_state.chats.erase(found);
        return out;
    }
    for (const Member *m : removed)
        chat.server_removals.insert(m->client_id);
    std::string first;
    for (const Member &m : chat.roster) {
        if (!chat.server_removals.count(m.client_id) && (first.empty() || m.client_id < first))
            first = m.client_id;
    }
    const bool queued = std::any_of(m_state.outbox.begin(), m_state.outbox.end(), [&](const OutboxJob &j) {
        return j.kind == JobKind::ServerRemovals && j.chat_id == chat.id;
    });
    if (first == m_state.client_id && !queued) {
        OutboxJob job;
        job.kind = JobKind::ServerRemovals;
        job.chat_id = chat.id;
        m_state.outbox.push_back(job);
    }
    return {};
}

} // namespace KorvoMlsSdk::detail
