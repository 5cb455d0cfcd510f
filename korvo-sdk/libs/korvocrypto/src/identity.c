#include "identity.h"
#include "buffer_valid.h"

#include "engine_ops.h"

#define NODE_IDENTIFIER_LEN 32u

identity *identity_create(uint32_t type, crypto_buffer *identifier, ec_key *sig_key,
                          ecdsa_result *signature)
{
    if ((type != IDENTITY_TYPE_ROOT && type != IDENTITY_TYPE_NODE) || !buffer_has_bytes(identifier)
        || identifier->length >= IDENTITY_IDENTIFIER_LIMIT || sig_key == NULL) {
        return NULL;
    }
    identity *id = crypto_alloc_zero(sizeof *id);
    if (id == NULL) {
        return NULL;
    }
    id->type = type;
    id->identifier = identifier;
    id->sig_key = sig_key;
    id->signature = signature;
    return id;
}

identity *identity_copy(const identity *id)
{
    if (id == NULL) {
        return NULL;
    }
    crypto_buffer *identifier = crypto_buffer_copy(id->identifier);
    ec_key *key = ec_key_copy(id->sig_key);
    ecdsa_result *sig = id->signature != NULL ? ecdsa_result_copy(id->signature) : NULL;
    identity *copy = NULL;
    if (identifier != NULL && key != NULL && (id->signature == NULL || sig != NULL)) {
        copy = identity_create(id->type, identifier, key, sig);
    }
    if (copy == NULL) {
        crypto_buffer_destroy(&identifier);
        ec_key_destroy(&key);
        ecdsa_result_destroy(&sig);
    }
    return copy;
}

void identity_destroy(identity **id)
{
    if (id == NULL || *id == NULL) {
        return;
    }
    crypto_buffer_destroy(&(*id)->identifier);
    ec_key_destroy(&(*id)->sig_key);
    ecdsa_result_destroy(&(*id)->signature);
    crypto_free(*id);
    *id = NULL;
}

identity *identity_create_node(const crypto_engine *engine, const identity *root,
                               const crypto_buffer *identifier)
{
    if (!ops_usable(engine) || root == NULL || root->type != IDENTITY_TYPE_ROOT
        || root->sig_key == NULL || root->sig_key->pri_data == NULL
        || (identifier != NULL && !buffer_has_bytes(identifier))) {
        return NULL;
    }
    ec_key *key = ops_ec_generate(engine);
    ecdsa_result *sig = key != NULL ? ops_sign(engine, root->sig_key, key->pub_data) : NULL;
    crypto_buffer *ident = NULL;
    if (sig != NULL) {
        ident = identifier != NULL ? crypto_buffer_copy(identifier)
                                   : engine->random_bytes(NODE_IDENTIFIER_LEN);
    }
    identity *node = ident != NULL ? identity_create(IDENTITY_TYPE_NODE, ident, key, sig) : NULL;
    if (node == NULL) {
        crypto_buffer_destroy(&ident);
        ec_key_destroy(&key);
        ecdsa_result_destroy(&sig);
    }
    return node;
}

ecdsa_result *identity_sign(const identity *id, const crypto_engine *engine,
                            const crypto_buffer *data)
{
    if (id == NULL || id->sig_key == NULL || id->sig_key->pri_data == NULL || engine == NULL
        || !buffer_has_bytes(data)) {
        return NULL;
    }
    return ops_sign(engine, id->sig_key, data);
}

identity_chain *identity_chain_create(identity *root, identity *node)
{
    if (root == NULL || node == NULL) {
        return NULL;
    }
    identity_chain *chain = crypto_alloc_zero(sizeof *chain);
    if (chain == NULL) {
        return NULL;
    }
    chain->status = CRYPTO_STATUS_UNVERIFIED;
    chain->root = root;
    chain->node = node;
    return chain;
}

identity_chain *identity_chain_copy(const identity_chain *chain)
{
    if (chain == NULL) {
        return NULL;
    }
    identity *root = identity_copy(chain->root);
    identity *node = identity_copy(chain->node);
    crypto_buffer *hash = chain->cache_hash != NULL ? crypto_buffer_copy(chain->cache_hash) : NULL;
    identity_chain *copy = NULL;
    if (root != NULL && node != NULL && (chain->cache_hash == NULL || hash != NULL)) {
        copy = identity_chain_create(root, node);
    }
    if (copy == NULL) {
        identity_destroy(&root);
        identity_destroy(&node);
        crypto_buffer_destroy(&hash);
        return NULL;
    }
    copy->status = chain->status;
    copy->cache_hash = hash;
    return copy;
}

void identity_chain_destroy(identity_chain **chain)
{
    if (chain == NULL || *chain == NULL) {
        return;
    }
    identity_destroy(&(*chain)->root);
    identity_destroy(&(*chain)->node);
    crypto_buffer_destroy(&(*chain)->cache_hash);
    crypto_free(*chain);
    *chain = NULL;
}

static const crypto_buffer *public_of(const identity *id)
{
    if (id == NULL || id->sig_key == NULL || !buffer_has_bytes(id->sig_key->pub_data)) {
        return NULL;
    }
    return id->sig_key->pub_data;
}

crypto_buffer *identity_chain_hash(const identity_chain *chain, const crypto_engine *engine)
{
    if (chain == NULL || !ops_usable(engine)) {
        return NULL;
    }
    const crypto_buffer *root_pub = public_of(chain->root);
    const crypto_buffer *node_pub = public_of(chain->node);
    if (root_pub == NULL || node_pub == NULL || chain->node->signature == NULL
        || !buffer_has_bytes(chain->node->signature->sig_data)) {
        return NULL;
    }
    uint8_t status = (uint8_t)(chain->status & 0xFF);
    crypto_buffer status_byte = { 1, &status };
    const crypto_buffer *parts[] = { root_pub, chain->node->signature->sig_data, node_pub,
                                     &status_byte };
    crypto_buffer *joined = crypto_buffer_concat_list(parts, 4);
    crypto_buffer *hash = joined != NULL ? ops_sha512(engine, joined) : NULL;
    crypto_buffer_destroy(&joined);
    return hash;
}

bool identity_chain_validate(identity_chain *chain, const crypto_engine *engine)
{
    if (chain == NULL || !ops_usable(engine)) {
        return false;
    }
    if (chain->cache_hash != NULL) {
        crypto_buffer *fresh = identity_chain_hash(chain, engine);
        const bool hit = crypto_buffer_is_equal(fresh, chain->cache_hash, NULL);
        crypto_buffer_destroy(&fresh);
        if (hit) {
            return chain->status == CRYPTO_STATUS_VALID;
        }
    }
    const crypto_buffer *node_pub = public_of(chain->node);
    const bool ok = node_pub != NULL && chain->root != NULL && chain->root->sig_key != NULL
                    && chain->node->signature != NULL
                    && ops_verify(engine, chain->node->signature, chain->root->sig_key, node_pub);
    chain->status = ok ? CRYPTO_STATUS_VALID : CRYPTO_STATUS_INVALID;
    crypto_buffer_destroy(&chain->cache_hash);
    chain->cache_hash = identity_chain_hash(chain, engine);
    return ok;
}

/* SHA-512 of identifier || public key padded to the curve's length. */
static crypto_buffer *single_fingerprint(const identity *id, const crypto_engine *engine)
{
    if (id == NULL || !buffer_has_bytes(id->identifier) || id->sig_key == NULL) {
        return NULL;
    }
    crypto_buffer *padded = ec_key_padded_public(id->sig_key);
    crypto_buffer *joined = padded != NULL ? crypto_buffer_concat(id->identifier, padded) : NULL;
    crypto_buffer *hash = joined != NULL ? ops_sha512(engine, joined) : NULL;
    crypto_buffer_destroy(&joined);
    crypto_buffer_destroy(&padded);
    return hash;
}

identity_fingerprint *identity_fingerprint_bilateral(const identity *a, const identity *b,
                                                     const crypto_engine *engine)
{
    if (a == NULL || b == NULL || !ops_usable(engine)) {
        return NULL;
    }
    crypto_buffer *fa = single_fingerprint(a, engine);
    crypto_buffer *fb = single_fingerprint(b, engine);
    identity_fingerprint *fp = NULL;
    if (fa != NULL && fb != NULL && fa->length == fb->length) {
        uint64_t at = 0;
        while (at < fa->length && fa->bytes[at] == fb->bytes[at]) {
            ++at;
        }
        if (at < fa->length) {
            const bool a_first = fa->bytes[at] > fb->bytes[at];
            crypto_buffer *joined = a_first ? crypto_buffer_concat(fa, fb) : crypto_buffer_concat(fb, fa);
            crypto_buffer *hash = joined != NULL ? ops_sha512(engine, joined) : NULL;
            crypto_buffer_destroy(&joined);
            fp = hash != NULL ? crypto_alloc_zero(sizeof *fp) : NULL;
            if (fp != NULL) {
                fp->fingerprint_type = 0;
                fp->data = hash;
            } else {
                crypto_buffer_destroy(&hash);
            }
        }
    }
    crypto_buffer_destroy(&fa);
    crypto_buffer_destroy(&fb);
    return fp;
}

void identity_fingerprint_destroy(identity_fingerprint **fp)
{
    if (fp == NULL || *fp == NULL) {
        return;
    }
    crypto_buffer_destroy(&(*fp)->data);
    crypto_free(*fp);
    *fp = NULL;
}
