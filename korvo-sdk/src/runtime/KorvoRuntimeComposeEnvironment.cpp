#include "runtime/KorvoRuntimeComposeEnvironment.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContext.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoComposePacketEncoder.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoAppClock.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "userrequests/KorvoUserValidationBase.h"

using KorvoCore::KorvoSessionState;

KorvoCore::KorvoUser *KorvoRuntimeComposeEnvironment::selfUser() const
{
    return KorvoCore::KorvoUser::selfUser(KorvoCore::KorvoUserValidationBase::userSession());
}

QString KorvoRuntimeComposeEnvironment::senderAppId() const
{
    return KorvoSessionState::activeAppId();
}

QString KorvoRuntimeComposeEnvironment::senderDeviceIdHex() const
{
    const std::shared_ptr<const CryptoInterfaceContext> context = KorvoSessionState::activeCryptoContext();
    if (!context || !context->ctx || !context->ctx->dev_info || !context->ctx->dev_info->msg_device_id)
        return {};
    const crypto_buffer *id = context->ctx->dev_info->msg_device_id;
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(id->bytes), qsizetype(id->length)).toHex());
}

QString KorvoRuntimeComposeEnvironment::correlationId() const
{
    return KorvoCore::KorvoSession::correlationId();
}

bool KorvoRuntimeComposeEnvironment::hasCryptoContext() const
{
    return KorvoSessionState::hasActiveCryptoContext();
}

QString KorvoRuntimeComposeEnvironment::cryptoIdHash(const QString &text) const
{
    const std::shared_ptr<const CryptoInterfaceContext> context = KorvoSessionState::activeCryptoContext();
    return context ? ctxLocalHmacHex(context.get(), text) : QString();
}

const KorvoCore::KorvoMessageSession *KorvoRuntimeComposeEnvironment::messageSession() const
{
    // The outgoing message seals its stored text under the session's keys.
    return KorvoCore::KorvoConvo::messageSession();
}

qint64 KorvoRuntimeComposeEnvironment::appClockSeconds() const
{
    return KorvoAppClock::currentTimeOrNone();
}

// The sender's own message belongs to its conversation's history like a
// received one.
void KorvoRuntimeComposeEnvironment::addToConvo(KorvoCore::KorvoConvo *convo, KorvoCore::KorvoMessage *record) const
{
    if (convo && record)
        convo->addMessage(record);
}

void KorvoRuntimeComposeEnvironment::startBurnOnRead(KorvoCore::KorvoMessage *, qint64) const {}

bool KorvoRuntimeComposeEnvironment::encodePacket(const PacketInput &in, PacketOutput &out) const
{
    // Held for the whole encoding: a closing session cannot take it away.
    const std::shared_ptr<const CryptoInterfaceContext> context = KorvoSessionState::activeCryptoContext();
    return context && KorvoCore::KorvoComposePacketEncoder::encode(context->ctx, in, out);
}

void KorvoRuntimeComposeEnvironment::install()
{
    KorvoCore::KorvoComposeCtx::setEnvironment(this);
}

void KorvoRuntimeComposeEnvironment::uninstall()
{
    KorvoCore::KorvoComposeCtx::setEnvironment(nullptr);
}
