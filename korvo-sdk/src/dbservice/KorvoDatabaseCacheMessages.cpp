#include "dbservice/KorvoDatabaseCacheMessages.h"

#include "messaging/KorvoConvo.h"

namespace KorvoCore {

KorvoDatabaseCacheMessages::KorvoDatabaseCacheMessages(const QString &msgId, const QString &vGroupID, int mode,
                                                       KorvoSession *session)
    : KorvoRequestContext(type, 0, session, 0)
    , msgId(msgId)
    , vGroupID(vGroupID)
    , mode(mode)
{
    isLocal = true;
}

bool KorvoDatabaseCacheMessages::handleNetworkError(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

bool KorvoDatabaseCacheMessages::runLocalTask()
{
    // The conversation checks the identifier, its existence, a cache that
    // already holds everything, and the mode.
    KorvoConvo::cacheMessagesFor(msgId, vGroupID, mode, count);
    emit signalRequestCompleted(this);
    return true;
}

} // namespace KorvoCore
