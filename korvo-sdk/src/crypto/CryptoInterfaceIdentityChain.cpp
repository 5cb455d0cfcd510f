#include "crypto/CryptoInterfaceIdentityChain.h"

#include "crypto/CryptoInterface.h"

CryptoInterfaceIdentityChain::CryptoInterfaceIdentityChain(identity_chain *idChain)
    : chain(idChain)
{
    if (chain == nullptr) {
        return;
    }
    if (chain->node != nullptr) {
        nodeKeyPair = std::make_unique<CryptoInterfaceECCKeyPair>(ec_key_copy(chain->node->sig_key));
        nodeKeyPair->signature = bufferToByteArray(
            chain->node->signature != nullptr ? ecdsa_result_serialize(chain->node->signature)
                                              : nullptr,
            true);
        nodeIdentifier = bufferToHexString(chain->node->identifier);
    }
    if (chain->root != nullptr) {
        rootKeyPair = std::make_unique<CryptoInterfaceECCKeyPair>(ec_key_copy(chain->root->sig_key));
        rootIdentifier = bufferToHexString(chain->root->identifier);
    }
}

CryptoInterfaceIdentityChain::~CryptoInterfaceIdentityChain()
{
    identity_chain_destroy(&chain);
}
