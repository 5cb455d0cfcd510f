#pragma once

#include <QByteArray>
#include <QString>

// The few cipher operations the database layer needs for its key: keeping the
// open database's key wrapped in memory, opening the password-sealed key file
// and removing the key file's legacy layer. The account's crypto layer
// supplies the real ones (KorvoDBAdapter::setKeyCrypto); tests supply fakes.
class KorvoDBKeyCrypto
{
public:
    virtual ~KorvoDBKeyCrypto() = default;

    // A fresh random key that wraps the database key while it is in memory.
    virtual QByteArray generateWrappingKey() = 0;
    // The plain bytes sealed under the wrapping key; empty on failure.
    virtual QByteArray wrapKey(const QByteArray &wrappingKey, const QByteArray &plain) = 0;
    // The plain bytes again; empty when the wrapped bytes do not open.
    virtual QByteArray unwrapKey(const QByteArray &wrappingKey, const QByteArray &wrapped) = 0;

    // Opens the key file's sealed bytes with the user's password and yields the
    // database key's bytes, or empty bytes when they do not open.
    virtual QByteArray openSealedKey(const QByteArray &sealed, const QString &password) = 0;
    // Removes the legacy layer of an old key file (AES-256 in CFB-1 mode, the
    // first 16 bytes being the IV, under a key derived from the password);
    // empty bytes when that fails.
    virtual QByteArray removeLegacyLayer(const QByteArray &data, const QString &password) = 0;
};
