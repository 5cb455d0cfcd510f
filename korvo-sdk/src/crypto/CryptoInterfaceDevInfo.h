#pragma once

#include <QByteArray>
#include <QString>

#include "crypto_ctx.h"

// This device's derived identifiers, with byte views of them.
class CryptoInterfaceDevInfo
{
public:
    // Derives them from the UTF-8 of the device identifier and the device
    // salt; an empty salt draws a fresh one.
    CryptoInterfaceDevInfo(const QString &deviceId, const QByteArray &devSalt);
    // Takes ownership of info (may be null: the object stays empty).
    explicit CryptoInterfaceDevInfo(dev_info *info);
    ~CryptoInterfaceDevInfo();
    CryptoInterfaceDevInfo(const CryptoInterfaceDevInfo &) = delete;
    CryptoInterfaceDevInfo &operator=(const CryptoInterfaceDevInfo &) = delete;

    QByteArray devSalt;
    QByteArray systemIdHash; // 32 bytes
    QByteArray msgDeviceId;  // 32 bytes
    QByteArray srvCommId;    // 32 bytes
    QByteArray systemKey;    // AES-256-GCM key made of systemIdHash (33 bytes)
    dev_info *devInfo = nullptr;

private:
    void attach(dev_info *info);
};

