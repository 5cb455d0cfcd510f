#include "crypto/CryptoInterfaceECCKeyPair.h"

#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"

CryptoInterfaceECCKeyPair::CryptoInterfaceECCKeyPair(ec_key *key)
    : ecKey(key)
{
    if (ecKey != nullptr) {
        publicKey = bufferToByteArray(ecKey->pub_data);
        privateKey = bufferToByteArray(ecKey->pri_data);
    }
}

CryptoInterfaceECCKeyPair::~CryptoInterfaceECCKeyPair()
{
    CryptoOwned::wipe(privateKey);
    ec_key_destroy(&ecKey);
}
