#include "session/KorvoSessionSettingsCodec.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContext.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionKeyCache.h"
#include "session/KorvoSessionState.h"

namespace KorvoCore {

QByteArray KorvoSessionSettingsCodec::encryptLocalString(const QString &text) const
{
    const auto context = KorvoSessionState::activeCryptoContext();
    return context ? ctxEncryptLocalString(context.get(), text) : QByteArray();
}

QString KorvoSessionSettingsCodec::decryptLocalString(const QByteArray &bytes, bool *ok) const
{
    const auto context = KorvoSessionState::activeCryptoContext();
    // An empty plaintext is indistinguishable from a failure here; nothing
    // stores an empty text this way.
    const QString text = context && !bytes.isEmpty() ? ctxDecryptLocalString(bytes, context.get())
                                                     : QString();
    if (ok)
        *ok = !text.isEmpty();
    return text;
}

bool KorvoSessionSettingsCodec::cachedDBKeyExists() const
{
    return KorvoSession::cachedDBKeyExists();
}

std::optional<QString> KorvoSessionSettingsCodec::legacyPasswordFromPair(const QByteArray &cacheKey,
                                                                         const QByteArray &wrapped) const
{
    const QString text = cachedTextFromPair(cacheKey, wrapped);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace KorvoCore
