#pragma once

#include "database/KorvoDBKeyCrypto.h"

// The database key's cipher operations over the account's crypto interface:
// the in-memory key is wrapped under a fresh AES-256-GCM cipher key, the key
// file's sealed bytes are a password-protected blob (a key-derivation head
// followed by the cipher result), and the legacy layer is AES-256-CFB1 under
// the password's identifier hash.
class KorvoDBAccountKeyCrypto : public KorvoDBKeyCrypto
{
public:
    QByteArray generateWrappingKey() override;
    QByteArray wrapKey(const QByteArray &wrappingKey, const QByteArray &plain) override;
    QByteArray unwrapKey(const QByteArray &wrappingKey, const QByteArray &wrapped) override;
    QByteArray openSealedKey(const QByteArray &sealed, const QString &password) override;
    QByteArray removeLegacyLayer(const QByteArray &data, const QString &password) override;
};
