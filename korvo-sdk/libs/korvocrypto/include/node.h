#ifndef KORVO_NODE_H
#define KORVO_NODE_H

/* Ephemeral key pairs signed by a node identity, and nodes: what a sender
 * knows of one recipient device. */

#include <stdbool.h>
#include <stdint.h>

#include "crypto_array.h"
#include "crypto_buffer.h"
#include "crypto_engine.h"
#include "ec_key.h"
#include "identity.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ephemeral_keypair {
    uint64_t identifier;                /* key id chosen by the owner */
    struct ec_key *ec_key;              /* public only for another device's key */
    struct ecdsa_result *signature;     /* the node identity's signature over the public key */
} ephemeral_keypair;

typedef struct node {
    crypto_buffer *dev_id;
    identity_chain *id_chain;
    struct ephemeral_keypair *ephemeral_keypair; /* may be absent */
    uint32_t status;                             /* CRYPTO_STATUS_* */
    crypto_buffer *cache_hash;
} node;

/* Takes ownership on success; the key is required, the signature optional. */
ephemeral_keypair *ephemeral_keypair_create(uint64_t identifier, ec_key *key,
                                            ecdsa_result *signature);
ephemeral_keypair *ephemeral_keypair_copy(const ephemeral_keypair *kp);
void ephemeral_keypair_destroy(ephemeral_keypair **kp);

/* A new key pair on the engine's default curve with key id `identifier`,
 * signed by `signer` (which must hold its private key). The crypto context
 * gives its node identity here. */
ephemeral_keypair *ephemeral_keypair_generate_signed(const crypto_engine *engine,
                                                     const identity *signer, uint64_t identifier);

/* True when the key pair's signature verifies under the identity's key. */
bool ephemeral_keypair_verify(const ephemeral_keypair *kp, const crypto_engine *engine,
                              const identity *id);

/* Takes ownership on success; dev_id and id_chain are required. Status starts
 * unverified. */
node *node_create(crypto_buffer *dev_id, identity_chain *id_chain, ephemeral_keypair *kp);
node *node_copy(const node *n);
void node_destroy(node **n);

/* True when the chain is valid and the ephemeral key pair is signed by the
 * chain's node key. Sets status; answers from the cache while nothing it
 * covers has changed. */
bool node_verify(node *n, const crypto_engine *engine);

/* An array of nodes (item type CRYPTO_ARRAY_NODES). */
crypto_array *node_array_create(uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
