#pragma once

#include <QByteArray>

#include "crypto_ctx.h"

// The device's storage keys parsed from their serialised record.
class CryptoInterfaceStorageKeys
{
public:
    explicit CryptoInterfaceStorageKeys(const QByteArray &serialized);
    ~CryptoInterfaceStorageKeys();
    CryptoInterfaceStorageKeys(const CryptoInterfaceStorageKeys &) = delete;
    CryptoInterfaceStorageKeys &operator=(const CryptoInterfaceStorageKeys &) = delete;

    QByteArray localKey;  // serialised local storage key (33 bytes)
    QByteArray remoteKey; // serialised remote storage key (33 bytes)
    storage_keys *storageKeys = nullptr;
};
