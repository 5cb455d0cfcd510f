#ifndef KORVO_KEY_EXCHANGE_H
#define KORVO_KEY_EXCHANGE_H

/* Key exchanges: a message key wrapped for one recipient device under a key
 * derived (ECDH, then HKDF) from the sender's one-time key pair and the
 * device's ephemeral key pair; and the set of all exchanges of one message,
 * which travels encrypted as a packet's header. */

#include <stdbool.h>
#include <stdint.h>

#include "cipher.h"
#include "crypto_array.h"
#include "crypto_buffer.h"
#include "crypto_engine.h"
#include "ec_key.h"
#include "identity.h"
#include "kdf.h"
#include "node.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct key_exchange_ctx {
    crypto_engine engine;
    ec_key *local_key;              /* with its private part */
    struct cipher exchange_cipher;  /* the derived key is of this cipher */
} key_exchange_ctx;

typedef struct key_exchange {
    crypto_buffer *identifier;      /* the recipient's node identifier */
    uint64_t key_id;                /* the recipient's ephemeral key pair */
    cipher_result *exchange_data;   /* the wrapped message key */
} key_exchange;

typedef struct key_exchange_set {
    ec_key *sender_pub;             /* public half of the packet's one-time key pair */
    crypto_array *exchanges;        /* CRYPTO_ARRAY_KEY_EXCHANGES, at least one */
} key_exchange_set;

/* Takes ownership of local_key (which needs its private part) on success. */
key_exchange_ctx *key_exchange_ctx_create(const crypto_engine *engine, ec_key *local_key,
                                          cipher exchange_cipher);
key_exchange_ctx *key_exchange_ctx_create_random(const crypto_engine *engine, ec_curve curve,
                                                 cipher exchange_cipher);
void key_exchange_ctx_destroy(key_exchange_ctx **ctx);

/* HKDF parameters of a packet version, salt as given (the packets use none):
 *   2: HKDF-SHA-256, info = the recipient node's dev_id;
 *   3: HKDF-SHA-256, info = sender root public key || recipient root public
 *      key || recipient dev_id;
 *   4: HKDF-SHA-512, the same info as 3.
 * NULL for any other version. */
kdf_meta *key_exchange_meta(const identity_chain *sender, const node *recipient,
                            const crypto_buffer *salt, uint32_t version);

/* ECDH(local, peer) through the parameters, output cut to the context
 * cipher's key length. */
cipher_key *key_exchange_derive_key(const key_exchange_ctx *ctx, const ec_key *peer,
                                    const kdf_meta *meta);
cipher_result *key_exchange_encrypt(const key_exchange_ctx *ctx, const crypto_buffer *data,
                                    const ec_key *peer, const kdf_meta *meta);
/* The result's cipher must be the context's. Without a tag (AES-256-CTR) a
 * wrong key gives other bytes, not a failure. */
crypto_buffer *key_exchange_decrypt(const key_exchange_ctx *ctx, const cipher_result *result,
                                    const ec_key *peer, const kdf_meta *meta);

/* Takes ownership of identifier and exchange_data on success. */
key_exchange *key_exchange_create(crypto_buffer *identifier, uint64_t key_id,
                                  cipher_result *exchange_data);
key_exchange *key_exchange_copy(const key_exchange *exchange);
void key_exchange_destroy(key_exchange **exchange);
crypto_array *key_exchange_array_create(uint32_t count);

/* Takes ownership of both on success; every slot of exchanges must be set. */
key_exchange_set *key_exchange_set_create(ec_key *sender_pub, crypto_array *exchanges);
void key_exchange_set_destroy(key_exchange_set **set);

/* The packed record key_exchange_set encrypted under header_key (no
 * additional data, random IV). */
cipher_result *key_exchange_set_encrypt(const key_exchange_set *set, const crypto_engine *engine,
                                        const cipher_key *header_key);
/* The set from its encrypted form; needs 1..2^31 - 1 exchanges, each with
 * identifier and exchange data, and a sender key that imports. */
key_exchange_set *key_exchange_set_decrypt(const crypto_engine *engine,
                                           const cipher_result *result,
                                           const cipher_key *header_key);
/* A copy of the first exchange whose identifier has exactly these bytes. */
key_exchange *key_exchange_set_find(const key_exchange_set *set, const crypto_buffer *identifier);

#ifdef __cplusplus
}
#endif

#endif
