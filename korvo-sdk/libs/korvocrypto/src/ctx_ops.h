#ifndef KORVO_CTX_OPS_H
#define KORVO_CTX_OPS_H

/* The engine operations the context, key exchange and packet code call:
 * through the engine's table, or straight to the library's implementation
 * while a slot is empty. */

#include "crypto_engine.h"
#include "ec_key.h"
#include "engine_ops.h"
#include "kdf.h"

static inline ec_key *ops_ec_import(const crypto_engine *e, const crypto_buffer *bytes,
                                    bool is_private)
{
    return e->ec_import != NULL ? e->ec_import(bytes, is_private)
                                : openssl_ec_import(bytes, is_private);
}

static inline ec_key *ops_ec_generate_on(const crypto_engine *e, ec_curve curve)
{
    return e->ec_generate != NULL ? e->ec_generate(curve) : openssl_ec_generate(curve);
}

/* A one-time pair: without its DER bytes while the engine generates with
 * the library's own generator, else whatever the engine's slot makes. */
static inline ec_key *ops_ec_generate_one_time(const crypto_engine *e, ec_curve curve)
{
    return e->ec_generate == NULL || e->ec_generate == openssl_ec_generate
               ? openssl_ec_generate_one_time(curve)
               : e->ec_generate(curve);
}

static inline crypto_buffer *ops_ecdh(const crypto_engine *e, const ec_key *local,
                                      const ec_key *peer)
{
    return e->ecdh_shared_secret != NULL ? e->ecdh_shared_secret(local, peer)
                                         : openssl_ecdh_shared_secret(local, peer);
}

static inline kdf_result *ops_kdf_with_params(const crypto_engine *e, const kdf_meta *meta,
                                              const crypto_buffer *input)
{
    return e->kdf_with_params != NULL ? e->kdf_with_params(meta, input)
                                      : kdf_with_params(meta, input);
}

static inline ecdsa_result *ops_sign_with(const crypto_engine *e, const ec_key *key,
                                          const crypto_buffer *data, digest d)
{
    return e->ecdsa_sign != NULL ? e->ecdsa_sign(key, data, d) : openssl_ecdsa_sign(key, data, d);
}

#endif
