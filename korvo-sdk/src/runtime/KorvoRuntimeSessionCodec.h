#pragma once

#include "settings/KorvoSessionCodec.h"

// The runtime's answer to the settings' session questions. The local-string
// codec needs the signed-in session's local-data key and answers the
// settings' fallback until the session layer brings one. The cached database
// key and the legacy remembered-password pair need only the key storage and
// this device's identifier, and are answered here.
class KorvoRuntimeSessionCodec : public KorvoSessionCodec
{
public:
    QByteArray encryptLocalString(const QString &text) const override;
    QString decryptLocalString(const QByteArray &bytes, bool *ok) const override;
    // Both halves of the cached database key ("dbkey.randomKey",
    // "dbkey.encData") are in the key storage; false without one.
    bool cachedDBKeyExists() const override;
    // The pair is two wrapping layers: the wrapped file opens under the key
    // made of this device's system identifier hash, and what comes out opens
    // under the cache key file's key. The result is the UTF-8 text inside;
    // nullopt when a layer does not open or the device context cannot be
    // made.
    std::optional<QString> legacyPasswordFromPair(const QByteArray &cacheKey,
                                                  const QByteArray &wrapped) const override;

    // The same, for a given device identifier.
    static std::optional<QString> decodeLegacyPair(const QByteArray &cacheKey, const QByteArray &wrapped,
                                                   const QString &deviceId);
};
