#pragma once

#include "keystorage/KorvoKeyStorage.h"

#include <QString>
#include <QtGlobal>

// What one store did in one key-store operation.
struct KeyStorageBackendResult
{
    enum Backend { Keychain = 0, Legacy = 1 };

    explicit KeyStorageBackendResult(int backendId) : backend(backendId) {}

    int backend;
    bool attempted = false;
    bool succeeded = false;
    KorvoKeyStorage::Error errorCode = KorvoKeyStorage::NoError;
    QString errorString;
};

// The outcome of one write, read or delete of one secret, as the manager
// reports it.
struct KeyStorageOperationRecord
{
    enum ServedFrom { ServedFromKeychain = 0, ServedFromLegacy = 1, ServedFromNone = 2 };

    bool overallSuccess = true;
    KeyStorageBackendResult keychain{KeyStorageBackendResult::Keychain};
    KeyStorageBackendResult legacy{KeyStorageBackendResult::Legacy};
    int servedFrom = ServedFromNone;
    qint64 keychainDurationMs = -1;
};
