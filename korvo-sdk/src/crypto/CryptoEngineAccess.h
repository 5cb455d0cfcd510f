#pragma once

#include "crypto_engine.h"
#include "ec_key.h"
#include "kdf.h"

// A fresh copy of the crypto engine for one call. Operations whose slot the
// engine table leaves empty are filled with the library's own functions for
// them, so callers can always go through the table.
inline crypto_engine cryptoEngine()
{
    crypto_engine engine = openssl_crypto_engine();
    if (engine.ec_generate == nullptr) {
        engine.ec_generate = openssl_ec_generate;
    }
    if (engine.ec_import == nullptr) {
        engine.ec_import = openssl_ec_import;
    }
    if (engine.ecdsa_sign == nullptr) {
        engine.ecdsa_sign = openssl_ecdsa_sign;
    }
    if (engine.ecdsa_verify == nullptr) {
        engine.ecdsa_verify = openssl_ecdsa_verify;
    }
    if (engine.signature_to_raw == nullptr) {
        engine.signature_to_raw = openssl_signature_to_raw;
    }
    if (engine.signature_from_raw == nullptr) {
        engine.signature_from_raw = openssl_signature_from_raw;
    }
    if (engine.ecdh_shared_secret == nullptr) {
        engine.ecdh_shared_secret = openssl_ecdh_shared_secret;
    }
    if (engine.kdf_new_salt == nullptr) {
        engine.kdf_new_salt = kdf_new_salt;
    }
    if (engine.kdf_with_params == nullptr) {
        engine.kdf_with_params = kdf_with_params;
    }
    return engine;
}
