#include "messaging/KorvoComposeCtx.h"

#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoComposeEnvironment.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"

#include "MessageBody.pb.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

namespace KorvoCore {

namespace {

std::atomic<const KorvoComposeEnvironment *> g_environment{nullptr};

constexpr char kUploadTopic[] = "KORVO COMPOSE UPLOAD: ";

// Types whose outbox record is parsed from its body, and how.
enum class ParseMode { None, Compose, Plain };

ParseMode parseModeFor(int type)
{
    switch (type) {
    case 1000:
    case 4012:
    case 4999:
    case 6000:
    case 8000:
    case 9000:
    case 9100:
        return ParseMode::Compose;
    case 4011:
    case 4014:
    case 4017:
        return ParseMode::Plain;
    default:
        return ParseMode::None;
    }
}

// Types the data-retention bot never receives: room recovery, room keys and
// the data-retention policy itself.
bool isRetentionBotExcludedType(int type)
{
    return type == 4006 || type == 4007 || type == 4015 || type == 4016 || type == 4999;
}

// The process-wide data-retention bot, or a bot the validation made for it.
bool isRetentionBot(KorvoUser *user)
{
    return user == KorvoUser::dataRetentionBot() || (user->isBotLocal && user->isSystemUser);
}

bool isEditType(int type)
{
    return type == 9000 || type == 9100;
}

QString newMessageId()
{
    return QString::fromLatin1(getDataHash(cryptoRandomBytes(256)).toHex());
}

} // namespace

void KorvoComposeCtx::setEnvironment(const KorvoComposeEnvironment *environment)
{
    g_environment.store(environment);
}

const KorvoComposeEnvironment *KorvoComposeCtx::environment()
{
    return g_environment.load();
}

KorvoComposeCtx::KorvoComposeCtx(KorvoSession *session, int msgType, const QString &vGroupID, bool isMls,
                                 qint64 ttl, qint64 bor)
    : session(session)
    , msgType(msgType)
    , vGroupID(vGroupID)
    , isMls(isMls)
    , ttl(ttl)
    , bor(bor)
{
    const KorvoComposeEnvironment *env = environment();
    if (!env)
        return;
    if (KorvoUser *self = env->selfUser())
        senderUsernameHash = self->serverIdHash();
    senderAppId = env->senderAppId();
    correlationId = env->correlationId();
    hasCryptoContext = env->hasCryptoContext();
    if (hasCryptoContext)
        senderDeviceId = env->senderDeviceIdHex();
}

KorvoComposeCtx::~KorvoComposeCtx() = default;

std::unique_ptr<KorvoComposeCtx> KorvoComposeCtx::forMessage(KorvoSession *session, KorvoMessage *msg,
                                                            const QString &vGroupID, bool isMls, qint64 ttl,
                                                            qint64 bor)
{
    if (!msg)
        return nullptr;
    auto *stored = qobject_cast<KorvoOutbox *>(msg);
    std::unique_ptr<KorvoComposeCtx> ctx;
    if (stored) {
        ctx = std::make_unique<KorvoComposeCtx>(session, msg->type, vGroupID, isMls, 0, 0);
    } else {
        ctx = std::make_unique<KorvoComposeCtx>(session, msg->type, vGroupID, isMls, ttl, bor);
        ctx->setBody(msg->bodyData);
    }
    // A resend keeps the message's own time and its record.
    ctx->timestampSecs = msg->timestamp;
    ctx->timestampUsecs = msg->usec;
    if (stored) {
        ctx->body = msg->bodyData;
        ctx->setStatus(msg->bodyData.isEmpty() ? -1 : 1);
        ctx->outbox = stored;
    }
    ctx->setTtl(msg->ttl);
    ctx->setBor(msg->bor);
    ctx->addedToConvo = true;
    return ctx;
}

void KorvoComposeCtx::setTimestampNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    timestampUsecs = int(micros % 1000000);
    const KorvoComposeEnvironment *env = environment();
    const qint64 clock = env ? env->appClockSeconds() : -1;
    timestampSecs = int(clock >= 0 ? clock : micros / 1000000);
}

int KorvoComposeCtx::setBody(const QByteArray &bytes)
{
    body = bytes;
    setStatus(bytes.isEmpty() ? -1 : 1);
    return status();
}

int KorvoComposeCtx::setTtl(qint64 value)
{
    if (status() == 1)
        ttl = value;
    return status();
}

int KorvoComposeCtx::setBor(qint64 value)
{
    if (status() == 1)
        bor = value;
    return status();
}

KorvoOutbox *KorvoComposeCtx::createOutbox(const QByteArray &bytes, bool isHidden)
{
    if (outbox)
        return outbox;
    if (timestampSecs == 0 && timestampUsecs == 0)
        setTimestampNow();
    const KorvoComposeEnvironment *env = environment();
    QString senderUserHash;
    QString senderAppHash;
    if (env && env->hasCryptoContext()) {
        senderUserHash = env->cryptoIdHash(senderUsernameHash);
        senderAppHash = env->cryptoIdHash(senderAppId);
    } else {
        qWarning() << "COMPOSE OUTBOX: crypto context torn down (session closing), sender hashes will be empty.";
    }
    outbox = new KorvoOutbox(KorvoMessage::Unsent, timestampSecs, timestampUsecs, msgType, QByteArray(),
                             newMessageId(), qint32(ttl), qint32(bor), senderUserHash, senderAppHash, 0,
                             env ? env->messageSession() : nullptr);
    outbox->isHidden = isHidden;
    outbox->dirty = true;
    if (status() != 1)
        return outbox;
    if (!bytes.isEmpty()) {
        outbox->bodyData = bytes;
        outbox->dirty = true;
        const ParseMode mode = parseModeFor(msgType);
        if (mode != ParseMode::None)
            outbox->initializeFromCachedData(false, mode == ParseMode::Compose);
    }
    if (!KorvoMessage::isRoomControlMsgType(msgType, false) && !addedToConvo) {
        if (KorvoConvo *convo = KorvoConvo::convoForVGroupID(vGroupID))
            attachToConvo(convo);
        addedToConvo = true;
    }
    return outbox;
}

void KorvoComposeCtx::attachToConvo(KorvoConvo *convo)
{
    if (isEditType(msgType)) {
        // Edits and reactions change a listed message; they are not listed.
        outbox->vGroupID = convo->vGroupID;
        outbox->dirty = true;
        return;
    }
    const KorvoComposeEnvironment *env = environment();
    if (env && KorvoConvo::isListedMessage(outbox))
        env->addToConvo(convo, outbox);
}

int KorvoComposeCtx::addRecipient(KorvoUser *user, const QList<KorvoApp *> &apps)
{
    if (!user)
        return -1;
    if (outbox && isRetentionBotExcludedType(msgType) && isRetentionBot(user))
        return 1;
    // The switchboard names devices by their app ids; the local hashes mean
    // nothing to it.
    for (KorvoApp *app : apps) {
        if (app && !app->appId().isEmpty())
            recipientAppIds.insert(app->appId());
    }
    if (apps.isEmpty())
        return resultNoDevices;
    recipients.append(user);
    return 1;
}

bool KorvoComposeCtx::isSelfOnlyMessage() const
{
    return msgType == 4012 || msgType == 4014;
}

QString KorvoComposeCtx::packetVGroupID() const
{
    if (isMls && isSelfOnlyMessage() && (vGroupID.startsWith(QLatin1Char('S')) || vGroupID.startsWith(QLatin1Char('G'))))
        return vGroupID.mid(1);
    return vGroupID;
}

bool KorvoComposeCtx::failEncode(const QString &text)
{
    errorText = text;
    qCritical().noquote() << kUploadTopic + errorText;
    encoded = true;
    return false;
}

bool KorvoComposeCtx::encode(const QList<Recipient> &records)
{
    if (encoded) {
        if (errorText.isEmpty())
            return true;
        qCritical().noquote() << kUploadTopic + errorText;
        return false;
    }
    // Devices of apps that were not added are skipped where the nodes are
    // gathered; the records stay shared with the caller, not copied.
    int counted = 0;
    for (const Recipient &record : records) {
        for (const Device &device : record.devices) {
            if (recipientAppIds.contains(device.appId))
                ++counted;
        }
    }
    if (counted == 0) {
        noNodes = true;
        return failEncode(QStringLiteral("No nodes found."));
    }

    KorvoComposeEnvironment::PacketInput in;
    in.ttl = quint64(ttl);
    in.bor = quint64(bor);
    in.channelTag = packetVGroupID().toLocal8Bit();
    in.contentType = quint16(msgType);
    in.body = body;
    KorvoUser *self = nullptr;
    const KorvoComposeEnvironment *env = environment();
    if (env)
        self = env->selfUser();
    for (const Recipient &record : records) {
        if (!record.user || record.devices.isEmpty())
            continue;
        for (const Device &device : record.devices) {
            if (device.skip || device.appId.isEmpty() || !recipientAppIds.contains(device.appId))
                continue;
            if (record.user == self) {
                outboxTargets.append({device.appId, record.user->userIdDomain()});
            } else {
                const QString domain = record.user->federationDomain.isEmpty() ? record.user->userIdDomain()
                                                                               : record.user->federationDomain;
                recipientTargets.append({device.appId, domain});
            }
            in.nodes.append(device.keyRecord);
        }
    }
    KorvoComposeEnvironment::PacketOutput out;
    if (!env || !env->encodePacket(in, out) || out.packet.isEmpty())
        return failEncode(QStringLiteral("Error encoding the message"));
    packet = out.packet;
    messageHash = QString::fromLatin1(getDataHash(packet).toHex());
    if (outbox) {
        outbox->bodyKey = out.messageKey;
        outbox->dirty = true;
    }
    encoded = true;
    return true;
}

void KorvoComposeCtx::serializeBody(MessageBody &message)
{
    setTimestampNow();
    message.set_senttimestamp(quint64(timestampSecs));
    std::string bytes;
    if (!message.SerializeToString(&bytes)) {
        qCritical().noquote() << QStringLiteral("SEND CONTEXT: Error - Failed to Serialize Message:\n")
                                     + (KorvoLog::redactUserData()
                                            ? QStringLiteral("<redacted>")
                                            : QString::fromStdString(message.DebugString()));
    }
    const QByteArray serialized(bytes.data(), qsizetype(bytes.size()));
    // The plain body must not linger in freed memory.
    std::fill(bytes.begin(), bytes.end(), '\0');
    createOutbox(serialized, message.ishidden());
}

void KorvoComposeCtx::addMessageToConvo()
{
    if (addedToConvo || !outbox)
        return;
    KorvoConvo *convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo)
        return;
    attachToConvo(convo);
    addedToConvo = true;
}

void KorvoComposeCtx::setServerInfo(const QString &serverMsgId, quint64 serverTimeUsecs)
{
    if (!outbox)
        return;
    outbox->applyServerId(serverMsgId, qint64(serverTimeUsecs), false);
    const KorvoComposeEnvironment *env = environment();
    const qint64 clock = env ? env->appClockSeconds() : -1;
    if (env)
        env->startBurnOnRead(outbox, clock);
}

void KorvoComposeCtx::downgradeToLegacy(const QString &legacyVGroupID)
{
    if (!isMls)
        return;
    if (outbox && !outbox->deleted)
        outbox->removeMessage(true);
    outbox = nullptr;
    addedToConvo = false;
    isMls = false;
    vGroupID = legacyVGroupID;
}

} // namespace KorvoCore
