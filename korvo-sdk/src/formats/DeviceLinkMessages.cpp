#include "formats/DeviceLinkMessages.h"

#include <QDebug>

#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"
#include "compression/ZlibStream.h"
#include "formats/ConvoBackupRecords.h"
#include "formats/DeviceLinkCipher.h"

namespace {

bool seal(DeviceLinkCipher *cipher, const QByteArray &plain, const QByteArray &peerPublicKey,
          DeviceToDevice::CipherMessage *out)
{
    const QByteArray sealed = cipher->encrypt(plain, peerPublicKey);
    const QByteArray ownKey = cipher->publicKey();
    if (sealed.isEmpty() || ownKey.isEmpty())
        return false;
    out->set_pubkey(ownKey.constData(), size_t(ownKey.size()));
    out->set_ciphertext(sealed.constData(), size_t(sealed.size()));
    return true;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool DeviceLinkMessages::keys(DeviceLinkCipher *cipher, const QByteArray &rootKeys,
                              const QByteArray &peerPublicKey, bool backupFollows,
                              DeviceToDevice *out, QString *error)
{
    if (!out)
        return false;
    out->Clear();
    if (!rootKeys.isEmpty()) {
        if (!cipher || !seal(cipher, rootKeys, peerPublicKey, out->mutable_newdevice())) {
            out->Clear();
            setError(error, QStringLiteral("Could not encrypt device keys."));
            return false;
        }
    }
    out->set_hasmore(backupFollows);
    return true;
}

DeviceBackup DeviceLinkMessages::deviceBackup(const ContactBackup &contacts,
                                              const ConvoBackup &convos, quint32 versionNumber)
{
    DeviceBackup backup;
    backup.set_platformname(ConvoBackupRecords::PlatformName);
    backup.set_platformversion(ConvoBackupRecords::platformVersion(versionNumber).toStdString());
    backup.set_version(1);
    *backup.mutable_contactbackup() = contacts;
    *backup.mutable_convobackup() = convos;
    return backup;
}

bool DeviceLinkMessages::backup(DeviceLinkCipher *cipher, const DeviceBackup &backup,
                                const QByteArray &peerPublicKey, DeviceToDevice *out,
                                QString *error)
{
    if (!out)
        return false;
    out->Clear();
    std::string bytes;
    if (!backup.SerializeToString(&bytes)) {
        setError(error, QStringLiteral("Device backup failed, could not serialize message."));
        return false;
    }
    if (bytes.empty())
        return true;
    QByteArray compressed;
    if (!ZlibStream::compress(QByteArray(bytes.data(), qsizetype(bytes.size())), &compressed)) {
        setError(error, QStringLiteral("Device backup failed, could not serialize message."));
        return false;
    }
    if (!cipher || !seal(cipher, compressed, peerPublicKey, out->mutable_messagebackup())) {
        out->Clear();
        setError(error, QStringLiteral("Device backup encryption failed."));
        return false;
    }
    return true;
}

DeviceToDevice DeviceLinkMessages::verify(const QByteArray &base32PublicKey)
{
    DeviceToDevice message;
    message.mutable_verify()->set_primarydevicepubkey(base32PublicKey.constData(),
                                                      size_t(base32PublicKey.size()));
    message.set_hasmore(false);
    return message;
}

QByteArray DeviceLinkMessages::serialize(const DeviceToDevice &message)
{
    std::string bytes;
    if (!message.SerializeToString(&bytes))
        return {};
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}
