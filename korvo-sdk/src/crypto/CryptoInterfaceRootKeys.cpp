#include "crypto/CryptoInterfaceRootKeys.h"

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"

CryptoInterfaceRootKeys::~CryptoInterfaceRootKeys()
{
    clear();
}

void CryptoInterfaceRootKeys::generate()
{
    const crypto_engine engine = cryptoEngine();
    attach(root_keys_generate(&engine));
}

void CryptoInterfaceRootKeys::generateWithSigningKey(const CryptoInterfaceECCKeyPair &signingKey)
{
    clear();
    if (signingKey.ecKey == nullptr || signingKey.ecKey->pri_data == nullptr) {
        return;
    }
    CryptoOwned::EcKey given(ec_key_copy(signingKey.ecKey));
    const crypto_engine engine = cryptoEngine();
    CryptoOwned::RootKeys keys(root_keys_generate(&engine));
    if (!given || !keys) {
        return;
    }
    ec_key_destroy(&keys->node_signature_root);
    keys->node_signature_root = given.release();
    attach(keys.release());
}

void CryptoInterfaceRootKeys::attach(root_keys *keys)
{
    clear();
    if (keys == nullptr) {
        return;
    }
    nodeStorageRoot = bufferToByteArray(cipher_key_serialize(keys->node_storage_root), true);
    remoteStorageRoot = bufferToByteArray(cipher_key_serialize(keys->remote_storage_root), true);
    if (nodeStorageRoot.isEmpty() || remoteStorageRoot.isEmpty()) {
        root_keys_destroy(&keys);
        clear();
        return;
    }
    signatureRootKeyPair =
        std::make_unique<CryptoInterfaceECCKeyPair>(ec_key_copy(keys->node_signature_root));
    rootKeys = keys;
}

void CryptoInterfaceRootKeys::clear()
{
    CryptoOwned::wipe(nodeStorageRoot);
    CryptoOwned::wipe(remoteStorageRoot);
    signatureRootKeyPair.reset();
    root_keys_destroy(&rootKeys);
}
