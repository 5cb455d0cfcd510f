#pragma once

#include "support/LogCapture.h"
#include "database/KorvoDBKeyCrypto.h"

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// A raw 32-byte database key in hexadecimal, as the key store hands it over.
inline const QString kTestKey =
    QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
inline const QString kOtherKey =
    QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");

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
