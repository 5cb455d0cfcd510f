#include "node.h"
#include "buffer_valid.h"

#include "engine_ops.h"

ephemeral_keypair *ephemeral_keypair_create(uint64_t identifier, ec_key *key,
                                            ecdsa_result *signature)
{
    if (key == NULL) {
        return NULL;
    }
    ephemeral_keypair *kp = crypto_alloc_zero(sizeof *kp);
    if (kp == NULL) {
        return NULL;
    }
    kp->identifier = identifier;
    kp->ec_key = key;
    kp->signature = signature;
    return kp;
}

ephemeral_keypair *ephemeral_keypair_copy(const ephemeral_keypair *kp)
{
    if (kp == NULL) {
        return NULL;
    }
    ec_key *key = ec_key_copy(kp->ec_key);
    ecdsa_result *sig = kp->signature != NULL ? ecdsa_result_copy(kp->signature) : NULL;
    ephemeral_keypair *copy = NULL;
    if (key != NULL && (kp->signature == NULL || sig != NULL)) {
        copy = ephemeral_keypair_create(kp->identifier, key, sig);
    }
    if (copy == NULL) {
        ec_key_destroy(&key);
        ecdsa_result_destroy(&sig);
    }
    return copy;
}

void ephemeral_keypair_destroy(ephemeral_keypair **kp)
{
    if (kp == NULL || *kp == NULL) {
        return;
    }
    ec_key_destroy(&(*kp)->ec_key);
    ecdsa_result_destroy(&(*kp)->signature);
    crypto_free(*kp);
    *kp = NULL;
}

ephemeral_keypair *ephemeral_keypair_generate_signed(const crypto_engine *engine,
                                                     const identity *signer, uint64_t identifier)
{
    if (!ops_usable(engine) || signer == NULL) {
        return NULL;
    }
    ec_key *key = ops_ec_generate(engine);
    ecdsa_result *sig = key != NULL ? identity_sign(signer, engine, key->pub_data) : NULL;
    ephemeral_keypair *kp = sig != NULL ? ephemeral_keypair_create(identifier, key, sig) : NULL;
    if (kp == NULL) {
        ec_key_destroy(&key);
        ecdsa_result_destroy(&sig);
    }
    return kp;
}

bool ephemeral_keypair_verify(const ephemeral_keypair *kp, const crypto_engine *engine,
                              const identity *id)
{
    if (kp == NULL || kp->ec_key == NULL || kp->signature == NULL || !ops_usable(engine)
        || id == NULL || id->sig_key == NULL || !buffer_has_bytes(kp->ec_key->pub_data)) {
        return false;
    }
    return ops_verify(engine, kp->signature, id->sig_key, kp->ec_key->pub_data);
}

node *node_create(crypto_buffer *dev_id, identity_chain *id_chain, ephemeral_keypair *kp)
{
    if (!buffer_has_bytes(dev_id) || id_chain == NULL) {
        return NULL;
    }
    node *n = crypto_alloc_zero(sizeof *n);
    if (n == NULL) {
        return NULL;
    }
    n->dev_id = dev_id;
    n->id_chain = id_chain;
    n->ephemeral_keypair = kp;
    n->status = CRYPTO_STATUS_UNVERIFIED;
    return n;
}

node *node_copy(const node *n)
{
    if (n == NULL) {
        return NULL;
    }
    crypto_buffer *dev_id = crypto_buffer_copy(n->dev_id);
    identity_chain *chain = identity_chain_copy(n->id_chain);
    ephemeral_keypair *kp =
        n->ephemeral_keypair != NULL ? ephemeral_keypair_copy(n->ephemeral_keypair) : NULL;
    crypto_buffer *hash = n->cache_hash != NULL ? crypto_buffer_copy(n->cache_hash) : NULL;
    node *copy = NULL;
    if (dev_id != NULL && chain != NULL && (n->ephemeral_keypair == NULL || kp != NULL)
        && (n->cache_hash == NULL || hash != NULL)) {
        copy = node_create(dev_id, chain, kp);
    }
    if (copy == NULL) {
        crypto_buffer_destroy(&dev_id);
        identity_chain_destroy(&chain);
        ephemeral_keypair_destroy(&kp);
        crypto_buffer_destroy(&hash);
        return NULL;
    }
    copy->status = n->status;
    copy->cache_hash = hash;
    return copy;
}

void node_destroy(node **n)
{
    if (n == NULL || *n == NULL) {
        return;
    }
    crypto_buffer_destroy(&(*n)->dev_id);
    identity_chain_destroy(&(*n)->id_chain);
    ephemeral_keypair_destroy(&(*n)->ephemeral_keypair);
    crypto_buffer_destroy(&(*n)->cache_hash);
    crypto_free(*n);
    *n = NULL;
}

/* SHA-512 of the ephemeral public key, its signature (DER), the chain's node
 * public key that signature must verify under, and the status byte. The node
 * key is covered so that a node whose chain is swapped for another valid
 * chain is checked again. */
static crypto_buffer *node_hash(const node *n, const crypto_engine *engine)
{
    const ephemeral_keypair *kp = n->ephemeral_keypair;
    const identity *signer = n->id_chain != NULL ? n->id_chain->node : NULL;
    if (kp == NULL || kp->ec_key == NULL || !buffer_has_bytes(kp->ec_key->pub_data)
        || kp->signature == NULL || !buffer_has_bytes(kp->signature->sig_data) || signer == NULL
        || signer->sig_key == NULL || !buffer_has_bytes(signer->sig_key->pub_data)) {
        return NULL;
    }
    uint8_t status = (uint8_t)(n->status & 0xFF);
    crypto_buffer status_byte = { 1, &status };
    const crypto_buffer *parts[] = { kp->ec_key->pub_data, kp->signature->sig_data,
                                     signer->sig_key->pub_data, &status_byte };
    crypto_buffer *joined = crypto_buffer_concat_list(parts, 4);
    crypto_buffer *hash = joined != NULL ? ops_sha512(engine, joined) : NULL;
    crypto_buffer_destroy(&joined);
    return hash;
}

static bool same_hash(const crypto_buffer *cached, crypto_buffer *fresh)
{
    const bool same = cached != NULL && crypto_buffer_is_equal(fresh, cached, NULL);
    crypto_buffer_destroy(&fresh);
    return same;
}

static void store_node_hash(node *n, const crypto_engine *engine)
{
    crypto_buffer_destroy(&n->cache_hash);
    n->cache_hash = node_hash(n, engine);
}

bool node_verify(node *n, const crypto_engine *engine)
{
    if (n == NULL || n->id_chain == NULL || !ops_usable(engine)) {
        return false;
    }
    identity_chain *chain = n->id_chain;
    if (n->cache_hash != NULL && same_hash(chain->cache_hash, identity_chain_hash(chain, engine))
        && same_hash(n->cache_hash, node_hash(n, engine))) {
        return n->status == CRYPTO_STATUS_VALID && chain->status == CRYPTO_STATUS_VALID;
    }
    if (!identity_chain_validate(chain, engine)) {
        n->status = CRYPTO_STATUS_INVALID;
        store_node_hash(n, engine);
        return false;
    }
    const bool ok = ephemeral_keypair_verify(n->ephemeral_keypair, engine, chain->node);
    n->status = ok ? CRYPTO_STATUS_VALID : CRYPTO_STATUS_INVALID;
    store_node_hash(n, engine);
    return n->status == CRYPTO_STATUS_VALID && chain->status == CRYPTO_STATUS_VALID;
}

static void *node_item_copy(const void *item)
{
    return node_copy((const node *)item);
}

static void node_item_destroy(void *item)
{
    node *n = item;
    node_destroy(&n);
}

crypto_array *node_array_create(uint32_t count)
{
    return crypto_array_create(count, CRYPTO_ARRAY_NODES, node_item_copy, node_item_destroy);
}
