#ifndef KORVO_ENGINE_OPS_H
#define KORVO_ENGINE_OPS_H

/* The EC operations as the identity code calls them: through the engine's
 * table, or straight to the OpenSSL implementation while a slot is empty. */

#include "crypto_engine.h"
#include "digest.h"
#include "ec_key.h"

static inline ec_key *ops_ec_generate(const crypto_engine *e)
{
    return e->ec_generate != NULL ? e->ec_generate(e->default_curve)
                                  : openssl_ec_generate(e->default_curve);
}

static inline ecdsa_result *ops_sign(const crypto_engine *e, const ec_key *key,
                                     const crypto_buffer *data)
{
    return e->ecdsa_sign != NULL ? e->ecdsa_sign(key, data, digest_sha512())
                                 : openssl_ecdsa_sign(key, data, digest_sha512());
}

static inline bool ops_verify(const crypto_engine *e, const ecdsa_result *sig, const ec_key *key,
                              const crypto_buffer *data)
{
    return e->ecdsa_verify != NULL ? e->ecdsa_verify(sig, key, data)
                                   : openssl_ecdsa_verify(sig, key, data);
}

static inline crypto_buffer *ops_sha512(const crypto_engine *e, const crypto_buffer *data)
{
    return e->hash_data != NULL ? e->hash_data(data, NULL, digest_sha512()) : NULL;
}

static inline bool ops_usable(const crypto_engine *e)
{
    return e != NULL && e->hash_data != NULL && e->random_bytes != NULL;
}

#endif
