#pragma once

#include "crypto_engine.h"
#include "ec_key.h"
#include "kdf.h"

// A fresh copy of the crypto engine for one call. The library fills every
// slot of its table, so callers can always go through the table.
inline crypto_engine cryptoEngine()
{
    return openssl_crypto_engine();
}
