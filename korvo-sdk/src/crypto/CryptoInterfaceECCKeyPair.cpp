#include "crypto/CryptoInterfaceECCKeyPair.h"

#include "crypto/CryptoInterface.h"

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
    privateKey.fill('\0');
    ec_key_destroy(&ecKey);
}
