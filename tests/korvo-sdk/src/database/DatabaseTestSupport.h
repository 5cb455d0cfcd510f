#pragma once

#include "support/LogCapture.h"
#include "crypto/CryptoInterface.h"
#include "database/KorvoDBKeyCrypto.h"

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Database key texts of the real shape: a serialised AES-256-GCM cipher key
// (cipher id byte and 32 key bytes) in hexadecimal, 66 digits.
inline QString newDatabaseKeyText()
{
    return QString::fromLatin1(generateCipherKey().toHex());
}
inline const QString kTestKey = newDatabaseKeyText();
inline const QString kOtherKey = newDatabaseKeyText();

// Stands in for the account's crypto layer. Sealed key files read
// "sealed:<password>:<key bytes>"; the legacy layer is "legacy:<password>:"
// in front of that. Wrapping XORs with the wrapping key, so a wrong wrapping
// key yields garbage, never the key.
class FakeKeyCrypto : public KorvoDBKeyCrypto
{
public:
    QByteArray generateWrappingKey() override { return QByteArray(32, char(0x5a)); }
    QByteArray wrapKey(const QByteArray &key, const QByteArray &plain) override
    {
        QByteArray out = plain;
        for (qsizetype i = 0; i < out.size(); ++i)
            out[i] = char(out[i] ^ key[i % key.size()]);
        return out;
    }
    QByteArray unwrapKey(const QByteArray &key, const QByteArray &wrapped) override
    {
        return wrapKey(key, wrapped);
    }
    QByteArray openSealedKey(const QByteArray &sealed, const QString &password) override
    {
        const QByteArray prefix = "sealed:" + password.toUtf8() + ':';
        return sealed.startsWith(prefix) ? sealed.mid(prefix.size()) : QByteArray();
    }
    QByteArray removeLegacyLayer(const QByteArray &data, const QString &password) override
    {
        const QByteArray prefix = "legacy:" + password.toUtf8() + ':';
        return data.startsWith(prefix) ? data.mid(prefix.size()) : QByteArray();
    }
};
