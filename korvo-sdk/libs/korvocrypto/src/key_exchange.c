/* Key exchange contexts, exchanges and the encrypted exchange set. */

#include "key_exchange.h"
#include "buffer_valid.h"

#include <limits.h>

#include "crypto_alloc.h"
#include "ctx_ops.h"
#include "korvo_records.h"

static ProtobufCBinaryData view_of(const crypto_buffer *buf)
{
    ProtobufCBinaryData field = { (size_t)buf->length, buf->bytes };
    return field;
}

/* ---- the exchange context ---- */

key_exchange_ctx *key_exchange_ctx_create(const crypto_engine *engine, ec_key *local_key,
                                          cipher exchange_cipher)
{
    if (engine == NULL || local_key == NULL || !ec_key_has_private(local_key)
        || cipher_find((uint8_t)exchange_cipher.cipher_id) == NULL) {
        return NULL;
    }
    key_exchange_ctx *ctx = crypto_alloc_zero(sizeof *ctx);
    if (ctx == NULL) {
        return NULL;
    }
    ctx->engine = *engine;
    ctx->local_key = local_key;
    ctx->exchange_cipher = exchange_cipher;
    return ctx;
}

key_exchange_ctx *key_exchange_ctx_create_random(const crypto_engine *engine, ec_curve curve,
                                                 cipher exchange_cipher)
{
    if (engine == NULL) {
        return NULL;
    }
    ec_key *key = ops_ec_generate_on(engine, curve);
    key_exchange_ctx *ctx = key_exchange_ctx_create(engine, key, exchange_cipher);
    if (ctx == NULL) {
        ec_key_destroy(&key);
    }
    return ctx;
}

void key_exchange_ctx_destroy(key_exchange_ctx **ctx)
{
    if (ctx == NULL || *ctx == NULL) {
        return;
    }
    ec_key_destroy(&(*ctx)->local_key);
    crypto_free(*ctx);
    *ctx = NULL;
}

/* The root identity's serialised public key. */
static const crypto_buffer *root_public(const identity_chain *chain)
{
    if (chain == NULL || chain->root == NULL || chain->root->sig_key == NULL) {
        return NULL;
    }
    return chain->root->sig_key->pub_data;
}

kdf_meta *key_exchange_meta(const identity_chain *sender, const node *recipient,
                            const crypto_buffer *salt, uint32_t version)
{
    if (sender == NULL || recipient == NULL || !buffer_has_bytes(recipient->dev_id)) {
        return NULL;
    }
    uint32_t kdf_id = 0;
    crypto_buffer *info = NULL;
    if (version == 2) {
        kdf_id = KDF_HKDF_SHA256;
        info = crypto_buffer_copy(recipient->dev_id);
    } else if (version == 3 || version == 4) {
        kdf_id = version == 3 ? KDF_HKDF_SHA256 : KDF_HKDF_SHA512;
        const crypto_buffer *parts[3] = { root_public(sender), root_public(recipient->id_chain),
                                          recipient->dev_id };
        if (buffer_has_bytes(parts[0]) && buffer_has_bytes(parts[1])) {
            info = crypto_buffer_concat_list(parts, 3);
        }
    } else {
        return NULL;
    }
    crypto_buffer *salt_copy = salt != NULL ? crypto_buffer_copy(salt) : NULL;
    const kdf_algo *algo = kdf_algo_find(kdf_id);
    kdf_meta *meta = NULL;
    if (info != NULL && algo != NULL && (salt == NULL || salt_copy != NULL)) {
        meta = kdf_meta_create(*algo, salt_copy, info);
    }
    if (meta == NULL) {
        crypto_buffer_destroy(&info);
        crypto_buffer_destroy_zero(&salt_copy);
    }
    return meta;
}

cipher_key *key_exchange_derive_key(const key_exchange_ctx *ctx, const ec_key *peer,
                                    const kdf_meta *meta)
{
    if (ctx == NULL || peer == NULL || meta == NULL || meta->algo.kdf_type != KDF_TYPE_HKDF) {
        return NULL;
    }
    kdf_meta *params = kdf_meta_copy(meta);
    if (params == NULL) {
        return NULL;
    }
    params->algo.output_len = ctx->exchange_cipher.key_len;
    crypto_buffer *secret = ops_ecdh(&ctx->engine, ctx->local_key, peer);
    kdf_result *derived = secret != NULL ? ops_kdf_with_params(&ctx->engine, params, secret) : NULL;
    crypto_buffer_destroy_zero(&secret);
    kdf_meta_destroy(&params);
    crypto_buffer *bytes = derived != NULL ? crypto_buffer_copy(derived->hash) : NULL;
    kdf_result_destroy(&derived);
    cipher_key *key = bytes != NULL ? cipher_key_create(ctx->exchange_cipher, bytes) : NULL;
    if (key == NULL) {
        crypto_buffer_destroy_zero(&bytes);
    }
    return key;
}

cipher_result *key_exchange_encrypt(const key_exchange_ctx *ctx, const crypto_buffer *data,
                                    const ec_key *peer, const kdf_meta *meta)
{
    if (data == NULL) {
        return NULL;
    }
    cipher_key *key = key_exchange_derive_key(ctx, peer, meta);
    cipher_result *result
        = key != NULL ? ctx->engine.encrypt_data(data, NULL, key, NULL) : NULL;
    cipher_key_destroy(&key);
    return result;
}

crypto_buffer *key_exchange_decrypt(const key_exchange_ctx *ctx, const cipher_result *result,
                                    const ec_key *peer, const kdf_meta *meta)
{
    if (ctx == NULL || result == NULL
        || result->cipher.cipher_id != ctx->exchange_cipher.cipher_id) {
        return NULL;
    }
    cipher_key *key = key_exchange_derive_key(ctx, peer, meta);
    crypto_buffer *plain
        = key != NULL ? ctx->engine.decrypt_data(result, NULL, key, false) : NULL;
    cipher_key_destroy(&key);
    return plain;
}

/* ---- exchanges ---- */

key_exchange *key_exchange_create(crypto_buffer *identifier, uint64_t key_id,
                                  cipher_result *exchange_data)
{
    if (!buffer_has_bytes(identifier) || exchange_data == NULL) {
        return NULL;
    }
    key_exchange *exchange = crypto_alloc_zero(sizeof *exchange);
    if (exchange == NULL) {
        return NULL;
    }
    exchange->identifier = identifier;
    exchange->key_id = key_id;
    exchange->exchange_data = exchange_data;
    return exchange;
}

key_exchange *key_exchange_copy(const key_exchange *exchange)
{
    if (exchange == NULL) {
        return NULL;
    }
    crypto_buffer *id = crypto_buffer_copy(exchange->identifier);
    cipher_result *data = cipher_result_copy(exchange->exchange_data);
    key_exchange *copy = key_exchange_create(id, exchange->key_id, data);
    if (copy == NULL) {
        crypto_buffer_destroy(&id);
        cipher_result_destroy(&data);
    }
    return copy;
}

void key_exchange_destroy(key_exchange **exchange)
{
    if (exchange == NULL || *exchange == NULL) {
        return;
    }
    crypto_buffer_destroy(&(*exchange)->identifier);
    cipher_result_destroy(&(*exchange)->exchange_data);
    crypto_free(*exchange);
    *exchange = NULL;
}

static void *copy_item(const void *item)
{
    return key_exchange_copy(item);
}

static void destroy_item(void *item)
{
    key_exchange *exchange = item;
    key_exchange_destroy(&exchange);
}

crypto_array *key_exchange_array_create(uint32_t count)
{
    return crypto_array_create(count, CRYPTO_ARRAY_KEY_EXCHANGES, copy_item, destroy_item);
}

/* ---- the set ---- */

static bool all_slots_set(const crypto_array *exchanges)
{
    if (exchanges == NULL || exchanges->item_type != CRYPTO_ARRAY_KEY_EXCHANGES
        || exchanges->count == 0 || exchanges->count > INT_MAX) {
        return false;
    }
    for (uint32_t i = 0; i < exchanges->count; ++i) {
        if (crypto_array_get(exchanges, i, false) == NULL) {
            return false;
        }
    }
    return true;
}

key_exchange_set *key_exchange_set_create(ec_key *sender_pub, crypto_array *exchanges)
{
    if (sender_pub == NULL || !buffer_has_bytes(sender_pub->pub_data) || !all_slots_set(exchanges)) {
        return NULL;
    }
    key_exchange_set *set = crypto_alloc_zero(sizeof *set);
    if (set == NULL) {
        return NULL;
    }
    set->sender_pub = sender_pub;
    set->exchanges = exchanges;
    return set;
}

void key_exchange_set_destroy(key_exchange_set **set)
{
    if (set == NULL || *set == NULL) {
        return;
    }
    ec_key_destroy(&(*set)->sender_pub);
    crypto_array_destroy(&(*set)->exchanges, true);
    crypto_free(*set);
    *set = NULL;
}

/* The exchange's data serialised into its record; false on failure. */
static bool fill_exchange(Korvo__Proto__KeyExchangeSet__Exchange *rec, const key_exchange *ex,
                          crypto_buffer **serialised)
{
    korvo__proto__key_exchange_set__exchange__init(rec);
    *serialised = cipher_result_serialize(ex->exchange_data);
    if (*serialised == NULL || !buffer_has_bytes(ex->identifier)) {
        return false;
    }
    rec->identifier = view_of(ex->identifier);
    rec->key_id = ex->key_id;
    rec->exchange_data = view_of(*serialised);
    return true;
}

cipher_result *key_exchange_set_encrypt(const key_exchange_set *set, const crypto_engine *engine,
                                        const cipher_key *header_key)
{
    if (set == NULL || engine == NULL || header_key == NULL || set->sender_pub == NULL
        || !buffer_has_bytes(set->sender_pub->pub_data) || !all_slots_set(set->exchanges)) {
        return NULL;
    }
    const uint32_t count = set->exchanges->count;
    Korvo__Proto__KeyExchangeSet__Exchange *recs = crypto_alloc_zero(count * sizeof *recs);
    Korvo__Proto__KeyExchangeSet__Exchange **ptrs = crypto_alloc_zero(count * sizeof *ptrs);
    crypto_buffer **serialised = crypto_alloc_zero(count * sizeof *serialised);
    bool ok = recs != NULL && ptrs != NULL && serialised != NULL;
    for (uint32_t i = 0; ok && i < count; ++i) {
        ok = fill_exchange(&recs[i], crypto_array_get(set->exchanges, i, false), &serialised[i]);
        ptrs[i] = &recs[i];
    }
    cipher_result *sealed = NULL;
    if (ok) {
        Korvo__Proto__KeyExchangeSet record = KORVO__PROTO__KEY_EXCHANGE_SET__INIT;
        record.sender_pub = view_of(set->sender_pub->pub_data);
        record.n_exchanges = count;
        record.exchanges = ptrs;
        crypto_buffer *packed = record_pack(&record.base);
        sealed = packed != NULL ? engine->encrypt_data(packed, NULL, header_key, NULL) : NULL;
        crypto_buffer_destroy_zero(&packed);
    }
    for (uint32_t i = 0; serialised != NULL && i < count; ++i) {
        crypto_buffer_destroy(&serialised[i]);
    }
    crypto_free(serialised);
    crypto_free(ptrs);
    crypto_free(recs);
    return sealed;
}

/* One exchange of the record as the library's structure. */
static key_exchange *exchange_from_record(const Korvo__Proto__KeyExchangeSet__Exchange *rec)
{
    if (rec == NULL) {
        return NULL;
    }
    crypto_buffer *data = record_bytes_to_buffer(true, rec->exchange_data);
    cipher_result *result = cipher_result_from_buffer(data);
    crypto_buffer_destroy(&data);
    crypto_buffer *id = record_bytes_to_buffer(true, rec->identifier);
    key_exchange *exchange = key_exchange_create(id, rec->key_id, result);
    if (exchange == NULL) {
        crypto_buffer_destroy(&id);
        cipher_result_destroy(&result);
    }
    return exchange;
}

key_exchange_set *key_exchange_set_decrypt(const crypto_engine *engine,
                                           const cipher_result *result,
                                           const cipher_key *header_key)
{
    if (engine == NULL || result == NULL || header_key == NULL) {
        return NULL;
    }
    crypto_buffer *plain = engine->decrypt_data(result, NULL, header_key, true);
    Korvo__Proto__KeyExchangeSet *record
        = plain != NULL ? record_key_exchange_set_unpack(plain) : NULL;
    crypto_buffer_destroy_zero(&plain);
    if (record == NULL) {
        return NULL;
    }
    key_exchange_set *set = NULL;
    crypto_array *exchanges = NULL;
    ec_key *sender = NULL;
    bool ok = record->n_exchanges >= 1 && record->n_exchanges <= INT_MAX
              && record->sender_pub.len > 0;
    if (ok) {
        exchanges = key_exchange_array_create((uint32_t)record->n_exchanges);
        ok = exchanges != NULL;
    }
    for (size_t i = 0; ok && i < record->n_exchanges; ++i) {
        key_exchange *exchange = exchange_from_record(record->exchanges[i]);
        ok = exchange != NULL && crypto_array_set(exchanges, (uint32_t)i, exchange, false);
        if (!ok) {
            key_exchange_destroy(&exchange);
        }
    }
    if (ok) {
        crypto_buffer *pub = record_bytes_to_buffer(true, record->sender_pub);
        sender = pub != NULL ? ops_ec_import(engine, pub, false) : NULL;
        crypto_buffer_destroy(&pub);
        set = key_exchange_set_create(sender, exchanges);
    }
    if (set == NULL) {
        ec_key_destroy(&sender);
        crypto_array_destroy(&exchanges, true);
    }
    record_free(&record->base);
    return set;
}

key_exchange *key_exchange_set_find(const key_exchange_set *set, const crypto_buffer *identifier)
{
    if (set == NULL || set->exchanges == NULL || !buffer_has_bytes(identifier)) {
        return NULL;
    }
    for (uint32_t i = 0; i < set->exchanges->count; ++i) {
        const key_exchange *exchange = crypto_array_get(set->exchanges, i, false);
        if (exchange != NULL && crypto_buffer_is_equal(exchange->identifier, identifier, NULL)) {
            return key_exchange_copy(exchange);
        }
    }
    return NULL;
}
