#ifndef KORVO_IDENTITY_H
#define KORVO_IDENTITY_H

/* Identities: an account's root signing key and identifier, a device's node
 * key signed by the root, the chain of the two with its verification cached,
 * and the fingerprint two users compare. */

#include <stdbool.h>
#include <stdint.h>

#include "crypto_buffer.h"
#include "crypto_engine.h"
#include "ec_key.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    IDENTITY_TYPE_ROOT = 0,
    IDENTITY_TYPE_NODE = 1,
};

/* Verification states of chains and nodes. */
enum {
    CRYPTO_STATUS_UNVERIFIED = 0,
    CRYPTO_STATUS_VALID = 1,
    CRYPTO_STATUS_INVALID = 2,
};

/* Identifiers are shorter than this. */
#define IDENTITY_IDENTIFIER_LIMIT 128u

typedef struct identity {
    uint32_t type;             /* IDENTITY_TYPE_ROOT or IDENTITY_TYPE_NODE */
    crypto_buffer *identifier; /* user (root) or device (node) */
    ec_key *sig_key;           /* private part only for the account's own identities */
    ecdsa_result *signature;   /* node: the root's signature over the node's public key */
} identity;

typedef struct identity_chain {
    uint32_t status;           /* CRYPTO_STATUS_* */
    identity *root;
    identity *node;
    crypto_buffer *cache_hash; /* binds status to the keys and signature last verified */
} identity_chain;

typedef struct identity_fingerprint {
    uint32_t fingerprint_type; /* 0 */
    crypto_buffer *data;       /* 64 bytes */
} identity_fingerprint;

/* Takes ownership of its arguments on success (a refused create leaves them
 * with the caller). Identifier (1..127 bytes) and key are required, the
 * signature is optional. */
identity *identity_create(uint32_t type, crypto_buffer *identifier, ec_key *sig_key,
                          ecdsa_result *signature);
identity *identity_copy(const identity *id);
void identity_destroy(identity **id);

/* A new node identity of the root: a fresh key pair on the engine's default
 * curve whose public key the root signs (SHA-512). The identifier is copied,
 * or 32 random bytes when NULL. The root must hold its private key. */
identity *identity_create_node(const crypto_engine *engine, const identity *root,
                               const crypto_buffer *identifier);

/* SHA-512 ECDSA signature of data with the identity's private key. */
ecdsa_result *identity_sign(const identity *id, const crypto_engine *engine,
                            const crypto_buffer *data);

/* Takes ownership of root and node; status starts unverified. */
identity_chain *identity_chain_create(identity *root, identity *node);
identity_chain *identity_chain_copy(const identity_chain *chain);
void identity_chain_destroy(identity_chain **chain);

/* True when the node's signature verifies under the root's key. Sets status;
 * answers from the cache while nothing it covers has changed. */
bool identity_chain_validate(identity_chain *chain, const crypto_engine *engine);

/* The chain hash: SHA-512 of root public key, node signature (DER), node
 * public key and the status byte; NULL unless all three exist. */
crypto_buffer *identity_chain_hash(const identity_chain *chain, const crypto_engine *engine);

/* The same value whichever order a and b come in; NULL for two identities
 * with the same fingerprint. */
identity_fingerprint *identity_fingerprint_bilateral(const identity *a, const identity *b,
                                                     const crypto_engine *engine);
void identity_fingerprint_destroy(identity_fingerprint **fp);

#ifdef __cplusplus
}
#endif

#endif
