#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the signed-in session answers for the settings: its local-storage
// codec, whether its database key is cached and how the remembered password
// of older releases is decoded. Handed in through setSessionCodec() of the
// main store (KorvoSettings) and of the preferences (KorvoClientSettings);
// while none is handed in, the fallback named at each function answers.
class KorvoSessionCodec
{
public:
    virtual ~KorvoSessionCodec() = default;

    // Encrypts a text with the session's local-storage key; empty when it
    // fails. Fallback: empty (nothing is stored).
    virtual QByteArray encryptLocalString(const QString &text) const = 0;
    // Decrypts what encryptLocalString() made; *ok tells whether it did.
    // Fallback: empty, *ok false.
    virtual QString decryptLocalString(const QByteArray &bytes, bool *ok) const = 0;
    // The session's database key is cached. Fallback: false.
    virtual bool cachedDBKeyExists() const = 0;
    // Decodes the legacy remembered-password pair (cache key file, wrapped
    // text file) into its text; nullopt when the pair does not decode.
    // Fallback: the pair is neither read nor judged, and stays.
    virtual std::optional<QString> legacyPasswordFromPair(const QByteArray &cacheKey,
                                                          const QByteArray &wrapped) const = 0;
};
