#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class ContactBackup;
class ConvoBackup;
class DeviceBackup;
class DeviceToDevice;
class DeviceLinkCipher;

// The messages a signed-in device sends to a newly linked device of the same
// account: the root keys, the compressed and encrypted device backup, and the
// public key for the verification code.
class DeviceLinkMessages
{
public:
    // The keys message. With empty |rootKeys| the link sends no keys and the
    // message has no content; |backupFollows| is always written as hasMore.
    static bool keys(DeviceLinkCipher *cipher, const QByteArray &rootKeys,
                     const QByteArray &peerPublicKey, bool backupFollows, DeviceToDevice *out,
                     QString *error);

    // The device backup record: version 1, this platform, both backups.
    static DeviceBackup deviceBackup(const ContactBackup &contacts, const ConvoBackup &convos,
                                     quint32 versionNumber);

    // Serialises, compresses (one zlib stream) and encrypts |backup|;
    // hasMore stays unset. An empty serialised backup leaves the content unset.
    static bool backup(DeviceLinkCipher *cipher, const DeviceBackup &backup,
                       const QByteArray &peerPublicKey, DeviceToDevice *out, QString *error);

    // The verification request: the base-32 text of the primary device's link
    // public key, and hasMore explicitly false.
    static DeviceToDevice verify(const QByteArray &base32PublicKey);

    static QByteArray serialize(const DeviceToDevice &message);
};
