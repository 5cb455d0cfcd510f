#include "messaging/KorvoComposeCtx.h"

#include "messaging/KorvoComposeEnvironment.h"
#include "messaging/KorvoOutbox.h"

#include <atomic>

namespace KorvoCore {

namespace {
std::atomic<const KorvoComposeEnvironment *> g_environment{nullptr};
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
}

KorvoComposeCtx::~KorvoComposeCtx() = default;

std::unique_ptr<KorvoComposeCtx> KorvoComposeCtx::forMessage(KorvoSession *, KorvoMessage *, const QString &,
                                                            bool, qint64, qint64)
{
    return nullptr;
}

void KorvoComposeCtx::setTimestampNow() {}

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

KorvoOutbox *KorvoComposeCtx::createOutbox(const QByteArray &, bool)
{
    return outbox;
}

int KorvoComposeCtx::addRecipient(KorvoUser *, const QList<KorvoApp *> &)
{
    return -1;
}

bool KorvoComposeCtx::isSelfOnlyMessage() const
{
    return msgType == 4012 || msgType == 4014;
}

bool KorvoComposeCtx::encode(const QList<Recipient> &)
{
    return false;
}

void KorvoComposeCtx::serializeBody(MessageBody &) {}

void KorvoComposeCtx::addMessageToConvo() {}

void KorvoComposeCtx::setServerInfo(const QString &, quint64) {}

void KorvoComposeCtx::downgradeToLegacy(const QString &) {}

} // namespace KorvoCore
