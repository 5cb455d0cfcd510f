#include "crypto/CryptoInterfaceStorageKeys.h"

#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"

CryptoInterfaceStorageKeys::CryptoInterfaceStorageKeys(const QByteArray &serialized)
{
    if (serialized.isEmpty()) {
        return;
    }
    const crypto_buffer view = CryptoOwned::view(serialized);
    storageKeys = storage_keys_from_buffer(&view);
    if (storageKeys != nullptr) {
        localKey = bufferToByteArray(cipher_key_serialize(storageKeys->local_storage), true);
        remoteKey = bufferToByteArray(cipher_key_serialize(storageKeys->remote_storage), true);
    }
}

CryptoInterfaceStorageKeys::~CryptoInterfaceStorageKeys()
{
    CryptoOwned::wipe(localKey);
    CryptoOwned::wipe(remoteKey);
    storage_keys_destroy(&storageKeys);
}
