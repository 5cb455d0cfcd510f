#pragma once

#include "database/KorvoDBKeyCrypto.h"

// The key crypto the database layer starts with: it wraps the in-memory key
// with AES-256-GCM under a random key, and cannot open key files (the
// account's crypto layer installs an implementation that can).
class KorvoDBLocalKeyCrypto : public KorvoDBKeyCrypto
{
public:
    QByteArray generateWrappingKey() override;
    QByteArray wrapKey(const QByteArray &wrappingKey, const QByteArray &plain) override;
    QByteArray unwrapKey(const QByteArray &wrappingKey, const QByteArray &wrapped) override;
    QByteArray openSealedKey(const QByteArray &sealed, const QString &password) override;
    QByteArray removeLegacyLayer(const QByteArray &data, const QString &password) override;
};
