#pragma once

#include "settings/KorvoSessionCodec.h"

namespace KorvoCore {

// The settings' view of the signed-in session: its local-storage codec, the
// cached database key and the legacy remembered-password pair. The runtime
// hands one to setSessionCodec() of the main store and of the preferences.
class KorvoSessionSettingsCodec : public KorvoSessionCodec
{
public:
    // Empty without a crypto context (no session, or it is closing).
    QByteArray encryptLocalString(const QString &text) const override;
    QString decryptLocalString(const QByteArray &bytes, bool *ok) const override;
    bool cachedDBKeyExists() const override;
    // nullopt when the pair does not unwrap to a text.
    std::optional<QString> legacyPasswordFromPair(const QByteArray &cacheKey,
                                                  const QByteArray &wrapped) const override;
};

} // namespace KorvoCore
