#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <limits>

class DeviceBackup;
class DeviceLinkCipher;

// The new device's side of a device link: reads each received message in
// turn, opens the root keys and the device backup with whichever of its two
// link key pairs the primary device used, and tells when the transfer is
// complete. Restoring what arrived belongs to the contact and conversation
// stores.
class DeviceLinkReceiver
{
public:
    enum class Status { Waiting, Complete, Failed };

    // The most a received device backup may inflate to. A backup is one
    // DeviceBackup record, which the sending device serialised with
    // libprotobuf; libprotobuf writes and reads no record over 2^31 - 1 bytes,
    // so a stream inflating past that is no backup and is refused (with the
    // parsing error) before it is kept in memory.
    static constexpr qint64 MaxBackupBytes = std::numeric_limits<int>::max();

    struct Step
    {
        Status status = Status::Waiting;
        QString error;             // the link request's error text on failure
        bool syncStarted = false;  // a backup message arrived
    };

    // |primary| is the key pair offered first (QR code), |alternate| the one of
    // code entry; either may be null. Neither is owned.
    DeviceLinkReceiver(DeviceLinkCipher *primary, DeviceLinkCipher *alternate);
    ~DeviceLinkReceiver();

    Step receive(const QByteArray &message);

    Status status() const { return m_status; }
    bool hasRootKeys() const { return m_hasRootKeys; }
    QByteArray rootKeys() const { return m_rootKeys; }
    // The primary device's public key as base-32 text, from a verify message.
    QByteArray verificationKey() const { return m_verificationKey; }
    // The device backup, once one arrived and opened; null otherwise.
    const DeviceBackup *backup() const { return m_backup.get(); }

private:
    Step fail(const QString &error);
    Step finish(bool hasMore);
    bool open(const QByteArray &cipherResult, const QByteArray &peerKey, QByteArray *plain);

    DeviceLinkCipher *m_primary = nullptr;
    DeviceLinkCipher *m_alternate = nullptr;
    DeviceLinkCipher *m_kept = nullptr;
    Status m_status = Status::Waiting;
    bool m_hasRootKeys = false;
    QByteArray m_rootKeys;
    QByteArray m_verificationKey;
    std::unique_ptr<DeviceBackup> m_backup;
};
