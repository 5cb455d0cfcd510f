#pragma once

// Shared by the device-linking tests: an authorization object whose account
// holds given root keys, fresh root keys, and the messages an existing device
// sends.

#include "crypto/Base32.h"
#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"
#include "formats/DeviceLinkMessages.h"
#include "onboarding/KorvoDeviceAuthContext.h"

#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"
#include "crypto_ctx.h"

namespace DeviceLinkTest {

inline const QString &user()
{
    static const QString name = QStringLiteral("alice@example.test");
    return name;
}

// An account's root keys as the object reads them from the session.
class AccountAuth : public KorvoCore::KorvoDeviceAuthContext
{
public:
    AccountAuth(int kind, const QByteArray &peer, const QByteArray &rootKeys, const QString &userName = user())
        : KorvoDeviceAuthContext(kind, nullptr, userName, peer), m_rootKeys(rootKeys)
    {
    }

protected:
    QByteArray serializedRootKeys() const override { return m_rootKeys; }

private:
    QByteArray m_rootKeys;
};

inline QByteArray freshRootKeys()
{
    const crypto_engine engine = cryptoEngine();
    CryptoOwned::RootKeys keys(root_keys_generate(&engine));
    return bufferToByteArray(root_keys_serialize(keys.get()), true);
}

// Serialises and frees root keys.
inline QByteArray serialized(root_keys *keys)
{
    CryptoOwned::RootKeys owned(keys);
    return owned ? bufferToByteArray(root_keys_serialize(owned.get()), true) : QByteArray();
}

// The serialised public key behind a base-32 text, as the other side reads it.
inline QByteArray keyOf(const KorvoCore::KorvoDeviceAuthContext &auth)
{
    return base32Decode(auth.publicKeyText());
}

// The keys message of an existing device; without |sender| one carrying no keys.
inline QByteArray keysMessage(KorvoCore::KorvoDeviceAuthContext *sender, bool hasMore)
{
    DeviceToDevice message;
    if (sender) {
        if (!sender->encryptRootKeys())
            return {};
        message.mutable_newdevice()->set_ciphertext(sender->cipherData.toStdString());
        message.mutable_newdevice()->set_pubkey(sender->publicKeyBytes.toStdString());
    }
    message.set_hasmore(hasMore);
    return DeviceLinkMessages::serialize(message);
}

inline DeviceBackup sampleBackup()
{
    DeviceBackup backup;
    backup.set_version(1);
    backup.set_platformname("Linux");
    backup.set_platformversion("4.2.1");
    return backup;
}

// The backup message as the existing device's backup request makes it.
inline QByteArray backupMessage(DeviceLinkCipher *sender, const DeviceBackup &backup = sampleBackup())
{
    DeviceToDevice message;
    QString error;
    if (!DeviceLinkMessages::backup(sender, backup, QByteArray(), &message, &error))
        return {};
    return DeviceLinkMessages::serialize(message);
}

} // namespace DeviceLinkTest
