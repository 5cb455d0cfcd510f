// Opening received packets: the sender's identity chain, this device's key
// pair named by the packet, the payload, and the bookkeeping around them.

#include "messaging/KorvoMessage.h"

#include "messaging/KorvoApp.h"
#include "messaging/KorvoMessageServices.h"
#include "messaging/KorvoMessageSession.h"
#include "messaging/KorvoUnlockAssist.h"
#include "messaging/KorvoUser.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoKeyObjects.h"
#include "crypto/CryptoOwned.h"
#include "crypto/CryptoSenderChainCache.h"
#include "packet.h"
#include "process/KorvoStartValues.h"
#include "session/KorvoKeyPair.h"

#include <QDebug>

#include <limits>
#include <utility>

namespace KorvoCore {

namespace {

constexpr qint32 kKeyInvalid = 3;
constexpr qint32 kKeyNotFound = 4;
constexpr qint32 kUnlockFailed = 5;
constexpr qint32 kPreviousUnlock = 7;
constexpr qint32 kCorruptPacket = 11;
constexpr qint32 kInvalidPayload = 14;
constexpr qint32 kInvalidUsers = 16;

struct ParsedDeleter {
    void operator()(parsed_packet *p) const { parsed_packet_destroy(&p); }
};
struct DecodedDeleter {
    void operator()(packet_decode_result *p) const { packet_decode_result_destroy(&p); }
};
struct PayloadDeleter {
    void operator()(payload *p) const { payload_destroy(&p); }
};
using Parsed = std::unique_ptr<parsed_packet, ParsedDeleter>;
using Decoded = std::unique_ptr<packet_decode_result, DecodedDeleter>;
using Payload = std::unique_ptr<payload, PayloadDeleter>;

KorvoDecodeResult result(qint32 status, qint32 kind)
{
    return KorvoMessage::makeDecodeResult(status, kind);
}

bool isClean(const KorvoDecodeResult &r)
{
    return r.status == 1 && r.reserved == 0 && r.errorKind == 0;
}

QByteArray bytesOf(const crypto_buffer *buffer)
{
    if (!buffer || !buffer->bytes)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(buffer->bytes), qsizetype(buffer->length));
}

QString hexOf(const crypto_buffer *buffer)
{
    return QString::fromLatin1(bytesOf(buffer).toHex());
}

// The decode errors of the crypto library as decode error kinds.
qint32 kindForDecodeError(const packet_decode_result *decoded)
{
    if (!decoded)
        return kUnlockFailed;
    switch (decoded->err) {
    case 1: return 9;
    case 2: return 10;
    case 3: return 11;
    case 4: return 12;
    case 5: return 13;
    default: return kUnlockFailed;
    }
}

// A payload number as a message field: never negative, never wrapped.
qint32 clampedSeconds(uint64_t value)
{
    return qint32(qMin<uint64_t>(value, uint64_t(std::numeric_limits<qint32>::max())));
}

const char *parseErrorName(int32_t err)
{
    switch (err) {
    case 0: return "E_SUCCESS";
    case 1: return "ERROR_INVALID_INPUT";
    case 2: return "ERROR_NODE_NOT_FOUND";
    case 3: return "ERROR_CORRUPT_PACKET";
    case 4: return "ERROR_KEY_EXCHANGE_FAILED";
    case 5: return "ERROR_MAC_INVALID";
    default: return "UNKNOWN";
    }
}

const char *signatureStatusName(int32_t status)
{
    switch (status) {
    case 0: return "PACKET_SIGNATURE_UNKNOWN";
    case 1: return "PACKET_SIGNATURE_VALID";
    default: return "PACKET_SIGNATURE_INVALID";
    }
}

// The stored key pair that a packet names: the oldest one with that id;
// null when there is none (the id of a packet may exceed any stored id).
std::shared_ptr<KorvoKeyPair> storedKeyPair(uint64_t keyId)
{
    if (keyId > uint64_t(std::numeric_limits<qint32>::max())) {
        KorvoKeyPair::fallbackRotationNeeded.store(true);
        return nullptr;
    }
    const auto load = [keyId]() -> std::shared_ptr<KorvoKeyPair> {
        // Younger duplicates of the id are dropped with the list.
        const QList<std::shared_ptr<KorvoKeyPair>> pairs = KorvoKeyPair::getKeyPairsWithID(qint32(keyId));
        if (pairs.isEmpty() || !pairs.first() || pairs.first()->isEmpty())
            return nullptr;
        return pairs.first();
    };
    if (KorvoUnlockAssist *assist = KorvoUnlockAssist::current())
        return assist->keyPair(qint32(keyId), load);
    return load();
}

// The prepared work of this packet when it was made against the same chain.
KorvoPreparedUnlock preparedFor(const KorvoMessage &message, const QByteArray &packet, const identity_chain *chain)
{
    KorvoUnlockAssist *assist = KorvoUnlockAssist::current();
    if (!assist)
        return {};
    KorvoPreparedUnlock prepared = assist->takePrepared(message, packet);
    if (prepared.chain.get() != chain)
        prepared.reset();
    return prepared;
}

// A payload opened ahead with the key pair's key; a failed one is opened
// again by the unlock so that its failure is handled in one place.
KorvoDecodeResult applyPreparedPayload(KorvoMessage &message, const packet_decode_result *decoded)
{
    CryptoOwned::Buffer serialized(cipher_key_serialize(decoded->message_key));
    if (!serialized || !message.applyDecryptedPayload(decoded->payload))
        return result(-23, kInvalidPayload);
    message.bodyKey = bytesOf(serialized.get());
    return message.checkDecodedPayload();
}

} // namespace

KorvoDecodeResult KorvoMessage::unlock(const QByteArray &packet)
{
    if (unlockDone)
        return result(unlockStatus, kPreviousUnlock);

    KorvoDecodeResult working = result(1, 0);
    auto *user = qobject_cast<KorvoUser *>(senderUser);
    auto *app = qobject_cast<KorvoApp *>(senderApp);
    if (!user)
        qCritical() << "UNLOCK FAIL: Sender user is null";
    if (!app)
        qCritical() << "UNLOCK FAIL: Sender app is null";

    std::shared_ptr<KorvoKeyPair> keyPair;
    if (!user || !app)
        working = result(-19, kInvalidUsers);
    else
        working = unlockPacket(packet, *user, *app, keyPair);

    if (KorvoStartValues::runtimeMode() != 2 && services())
        services()->reportDecryption(this, working, keyPair && keyPair->fallback);
    keyPair.reset();

    if (isClean(working)) {
        if (convo && destructTime != 0 && services())
            services()->lowerEarliestDestructTime(convo, destructTime);
        unlockStatus = 1;
        unlockDone = true;
        dirty = true;
        save();
    }
    return working;
}

KorvoDecodeResult KorvoMessage::unlockPacket(const QByteArray &packet, KorvoUser &user, KorvoApp &app,
                                             std::shared_ptr<KorvoKeyPair> &keyPair)
{
    const std::shared_ptr<const identity_chain> chain = CryptoSenderChainCache::instance().chain(
        user.serverIdHash(), app.appId(), user.signingKey(), app.signingKeySig(), app.publicKey2());
    const CryptoInterfaceContext *context = session ? session->cryptoContext() : nullptr;
    if (!context || !context->ctx)
        return result(-23, kInvalidPayload);
    const crypto_buffer bytes = CryptoOwned::view(packet);

    if (!bodyKey.isEmpty()) {
        // The body was opened before (a copy of our own message): the packet
        // must still be the sender's, but its key exchange is not needed.
        const Parsed parsed(crypto_ctx_parse_packet_no_exchange(context->ctx, &bytes, chain.get()));
        const packet_parse_result *parse = parsed ? parsed->parse_result : nullptr;
        if (!parse || parse->err != PACKET_OK) {
            qInfo() << "Message unlock error (no decode).  Unable to parse packet";
            return result(-26, kCorruptPacket);
        }
        if (parse->signature_status != PACKET_SIGNATURE_VALID) {
            qInfo() << "Message unlock error (no decode).  Unable to validate signature";
            return result(-26, kCorruptPacket);
        }
        keyPair = std::make_shared<KorvoKeyPair>(false, 0, 0, QByteArray(), QByteArray(), 0);
        return decodePayload(keyPair.get(), parsed.get(), context);
    }

    // The parse (and maybe the key exchange) may have been done ahead on
    // another thread with the same chain; the checks below are the same.
    KorvoPreparedUnlock prepared = preparedFor(*this, packet, chain.get());
    const Parsed parsed(prepared.parsed ? std::exchange(prepared.parsed, nullptr)
                                        : crypto_ctx_parse_packet(context->ctx, &bytes, chain.get()));
    const packet_parse_result *parse = parsed ? parsed->parse_result : nullptr;
    uint64_t keyId = 0;
    if (!parse)
        qInfo() << "Message unlock error.  Unable to parse packet";
    else if (parse->err != PACKET_OK)
        qInfo() << "Message unlock error.  Unable to validate signature";
    else if (parse->signature_status == PACKET_SIGNATURE_VALID && parse->own_exchange)
        keyId = parse->own_exchange->key_id;
    if (keyId == 0) {
        qCritical().noquote() << "UNLOCK FAIL: Invalid key id found: 0";
        KorvoKeyPair::fallbackRotationNeeded.store(true);
        return result(-19, kKeyInvalid);
    }

    keyPair = storedKeyPair(keyId);
    if (!keyPair) {
        KorvoKeyPair::logKeyPairs(false, qint32(qMin<uint64_t>(keyId, uint64_t(std::numeric_limits<qint32>::max()))));
        qCritical().noquote() << "UNLOCK FAIL: Key not found" + QString::number(keyId) + QLatin1Char(' ')
                                     + logDescription();
        KorvoKeyPair::fallbackRotationNeeded.store(true);
        return result(-16, kKeyNotFound);
    }
    if (!keyPair->fallback && keyPair->expireTime != 0) {
        qWarning().noquote() << "UNLOCK DUPLICATE KEY USE: keyID = " + QString::number(keyId) + ", Expiration = "
                                    + QString::number(keyPair->expireTime) + QLatin1Char(' ') + logDescription();
    }
    KorvoDecodeResult decoded;
    if (prepared.decoded && prepared.decoded->err == PACKET_OK && prepared.decoded->message_key
        && prepared.decoded->payload && prepared.sealedKey == keyPair->privateKey) {
        const Decoded opened(std::exchange(prepared.decoded, nullptr));
        decoded = applyPreparedPayload(*this, opened.get());
    } else {
        prepared.reset();
        decoded = decodePayload(keyPair.get(), parsed.get(), context);
    }
    // The key was used whatever became of the payload.
    KorvoSessionAccount *account = session ? session->keyPairAccount() : nullptr;
    KorvoUnlockAssist *assist = KorvoUnlockAssist::current();
    if (!assist || !assist->deferConsume(keyPair, account))
        keyPair->consume(account);
    return decoded;
}

namespace {

// The key pair's private key opened from its locally sealed form. A fallback
// key pair opens many messages: its opened key is kept with the session.
std::shared_ptr<const ec_key> openPrivateKey(const KorvoKeyPair &keyPair, const CryptoInterfaceContext *context)
{
    const quint32 keyId = quint32(keyPair.identifier);
    if (keyPair.fallback) {
        if (std::shared_ptr<const ec_key> kept = context->fallbackKeys.find(keyId, keyPair.privateKey))
            return kept;
    }
    const crypto_engine engine = cryptoEngine();
    QByteArray privateKey = ctxDecryptLocalData(keyPair.privateKey, context);
    const crypto_buffer privateView = CryptoOwned::view(privateKey);
    ec_key *opened = privateKey.isEmpty() ? nullptr : engine.ec_import(&privateView, true);
    CryptoOwned::wipe(privateKey);
    if (!opened)
        return nullptr;
    std::shared_ptr<const ec_key> key(opened, [](const ec_key *k) {
        ec_key *owned = const_cast<ec_key *>(k);
        ec_key_destroy(&owned);
    });
    if (keyPair.fallback)
        context->fallbackKeys.keep(keyId, keyPair.privateKey, key);
    return key;
}

} // namespace

KorvoDecodeResult KorvoMessage::decodePayload(KorvoKeyPair *keyPair, const parsed_packet *parsed,
                                              const CryptoInterfaceContext *context)
{
    if (!keyPair || !parsed || !context || !context->ctx)
        return result(-23, kInvalidPayload);

    const crypto_engine engine = cryptoEngine();
    Decoded decoded;
    QString failureText;
    if (bodyKey.isEmpty()) {
        const std::shared_ptr<const ec_key> key = openPrivateKey(*keyPair, context);
        if (!key)
            return result(-23, kInvalidPayload);
        decoded.reset(crypto_packet_decode(context->ctx, parsed, key.get()));
        if (!decoded || decoded->err != PACKET_OK)
            failureText = decodeResultsText(context->ctx, parsed, key.get());
    } else {
        const crypto_buffer keyView = CryptoOwned::view(bodyKey);
        CryptoOwned::CipherKey key(cipher_key_from_buffer(&keyView));
        if (key) {
            const cipher_result *sealed = parsed->parse_result ? parsed->parse_result->enc_payload : nullptr;
            Payload opened(sealed ? payload_decrypt(&engine, sealed, key.get()) : nullptr);
            if (!opened)
                return result(-26, kPreviousUnlock);
            decoded.reset(packet_decode_result_create(opened.get(), key.get()));
            if (decoded) {
                opened.release();
                key.release();
            }
        }
        if (!decoded)
            failureText = decodeResultsText(context->ctx, parsed, nullptr);
    }

    if (decoded && decoded->err == PACKET_OK && decoded->message_key && decoded->payload) {
        CryptoOwned::Buffer serialized(cipher_key_serialize(decoded->message_key));
        if (!serialized || !applyDecryptedPayload(decoded->payload))
            return result(-23, kInvalidPayload);
        bodyKey = bytesOf(serialized.get());
    } else {
        const qint32 kind = kindForDecodeError(decoded.get());
        KorvoDecodeResult failure = result(-26, kind);
        failure.text = failureText;
        const std::optional<KeyRecord> record =
            keyPair->isEmpty() ? std::nullopt : std::optional<KeyRecord>(KeyRecord{quint64(keyPair->identifier),
                                                                                    keyPair->fallback});
        if (KorvoStartValues::runtimeMode() == 2 || !makeDecryptionErrorPlaceholder(record, decodeErrorText(kind)))
            return failure;
    }
    return checkDecodedPayload();
}

bool KorvoMessage::applyDecryptedPayload(const payload *decrypted)
{
    if (!decrypted || !decrypted->meta || !decrypted->body) {
        qCritical() << "Message is missing required information";
        return false;
    }
    type = decrypted->meta->content_type;
    msgClass = msgClassForType(type);
    ttl = clampedSeconds(decrypted->meta->ttl);
    bor = clampedSeconds(decrypted->meta->bor);
    destructTime = ttl != 0 ? qint32(qMin<qint64>(qint64(timestamp) + ttl, std::numeric_limits<qint32>::max())) : 0;
    vGroupID = QString::fromUtf8(bytesOf(decrypted->meta->channel_tag));
    bodyData = bytesOf(decrypted->body);
    isSyncedOutbox = isSelfSent();
    initializeFromCachedData(true, false);
    return true;
}

QString KorvoMessage::decodeResultsText(const crypto_ctx *context, const parsed_packet *parsed, const ec_key *key)
{
    const identity_chain *chain = parsed ? parsed->sender_chain : nullptr;
    const identity *root = chain ? chain->root : nullptr;
    const identity *node = chain ? chain->node : nullptr;
    const packet_parse_result *parse = parsed ? parsed->parse_result : nullptr;
    qint64 packetSize = 0;
    if (parsed && parsed->packet) {
        CryptoOwned::Buffer wire(packet_serialize(parsed->packet));
        packetSize = wire ? qint64(wire->length) : 0;
    }
    const QStringList items = {
        QStringLiteral("\n\tctx : ") + (context ? QStringLiteral("valid") : QStringLiteral("null")),
        QStringLiteral("\n\tpkt_size : ") + QString::number(packetSize),
        QStringLiteral("\n\tpkt_sender_root_id : ") + (root ? hexOf(root->identifier) : QString()),
        QStringLiteral("\n\tpkt_sender_root_sig_pub : ")
            + (root && root->sig_key ? hexOf(root->sig_key->pub_data) : QString()),
        QStringLiteral("\n\tpkt_sender_node_id : ") + (node ? hexOf(node->identifier) : QString()),
        QStringLiteral("\n\tpkt_sender_node_sig_pub : ")
            + (node && node->sig_key ? hexOf(node->sig_key->pub_data) : QString()),
        QStringLiteral("\n\tpkt_parse_result_err : ")
            + (parse ? QString::fromLatin1(parseErrorName(parse->err)) : QString()),
        QStringLiteral("\n\tpkt_parse_result_sig_status : ")
            + (parse ? QString::fromLatin1(signatureStatusName(parse->signature_status)) : QString()),
        QStringLiteral("\n\tpkt_parse_result_key_id : ")
            + (parse && parse->own_exchange ? QString::number(parse->own_exchange->key_id) : QStringLiteral("-1")),
        QStringLiteral("\n\tec_keypair : ") + (key ? QStringLiteral("valid") : QStringLiteral("null")),
    };
    return QStringLiteral("DecodeResults = { ") + items.join(QStringLiteral(", ")) + QStringLiteral("\n  }");
}

} // namespace KorvoCore
