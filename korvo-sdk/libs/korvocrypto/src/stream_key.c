/* Stream keys, their evolution and the stream cipher contexts. */

#include "stream_key.h"
#include "buffer_valid.h"

#include <stdlib.h>
#include <string.h>

#include "crypto_alloc.h"
#include "digest.h"
#include "korvo_records.h"

#define IV_SEED_LEN 64u

static bool packets_in_range(uint32_t packets_per_evo)
{
    return packets_per_evo >= STREAM_KEY_MIN_PACKETS_PER_EVO
           && packets_per_evo <= STREAM_KEY_MAX_PACKETS_PER_EVO;
}

stream_key *stream_key_create_with_user_data(cipher_key *key, crypto_buffer *evolution_key,
                                             uint32_t packets_per_evo, crypto_buffer *user_data)
{
    if (key == NULL || key->key_data == NULL || !buffer_has_bytes(evolution_key)
        || evolution_key->length != key->key_data->length || !packets_in_range(packets_per_evo)
        || (user_data != NULL && !buffer_has_bytes(user_data))) {
        return NULL;
    }
    stream_key *sk = crypto_alloc_zero(sizeof *sk);
    if (sk == NULL) {
        return NULL;
    }
    sk->cipher_key = key;
    sk->evolution_key = evolution_key;
    sk->user_data = user_data;
    sk->packets_per_evo = packets_per_evo;
    return sk;
}

stream_key *stream_key_create(cipher_key *key, crypto_buffer *evolution_key,
                              uint32_t packets_per_evo)
{
    return stream_key_create_with_user_data(key, evolution_key, packets_per_evo, NULL);
}

stream_key *stream_key_create_random(const crypto_engine *engine, cipher c,
                                     uint32_t packets_per_evo)
{
    if (engine == NULL || !packets_in_range(packets_per_evo)) {
        return NULL;
    }
    cipher_key *key = engine->random_key(c);
    crypto_buffer *evolution = engine->random_bytes(c.key_len);
    stream_key *sk = stream_key_create(key, evolution, packets_per_evo);
    if (sk == NULL) {
        cipher_key_destroy(&key);
        crypto_buffer_destroy_zero(&evolution);
    }
    return sk;
}

stream_key *stream_key_copy(const stream_key *key)
{
    if (key == NULL) {
        return NULL;
    }
    cipher_key *ck = cipher_key_copy(key->cipher_key);
    crypto_buffer *evolution = crypto_buffer_copy(key->evolution_key);
    crypto_buffer *user = key->user_data != NULL ? crypto_buffer_copy(key->user_data) : NULL;
    stream_key *copy = NULL;
    if (key->user_data == NULL || user != NULL) {
        copy = stream_key_create_with_user_data(ck, evolution, key->packets_per_evo, user);
    }
    if (copy == NULL) {
        cipher_key_destroy(&ck);
        crypto_buffer_destroy_zero(&evolution);
        crypto_buffer_destroy_zero(&user);
    }
    return copy;
}

void stream_key_destroy(stream_key **key)
{
    if (key == NULL || *key == NULL) {
        return;
    }
    cipher_key_destroy(&(*key)->cipher_key);
    crypto_buffer_destroy_zero(&(*key)->evolution_key);
    crypto_buffer_destroy_zero(&(*key)->user_data);
    crypto_free(*key);
    *key = NULL;
}

crypto_buffer *stream_key_serialize(const stream_key *key)
{
    if (key == NULL || !buffer_has_bytes(key->evolution_key)) {
        return NULL;
    }
    crypto_buffer *serialised_key = cipher_key_serialize(key->cipher_key);
    if (serialised_key == NULL) {
        return NULL;
    }
    Korvo__Proto__StreamKey record = KORVO__PROTO__STREAM_KEY__INIT;
    bool ok = record_bytes_from_buffer(&record.cipher_key, serialised_key)
              && record_bytes_from_buffer(&record.evolution_key, key->evolution_key);
    record.has_cipher_key = 1;
    record.has_evolution_key = 1;
    record.has_packets_per_evo = 1;
    record.packets_per_evo = key->packets_per_evo;
    if (ok && buffer_has_bytes(key->user_data)) {
        record.has_user_data = 1;
        ok = record_bytes_from_buffer(&record.user_data, key->user_data);
    }
    crypto_buffer *out = ok ? record_pack(&record.base) : NULL;
    record_bytes_clear(&record.cipher_key);
    record_bytes_clear(&record.evolution_key);
    record_bytes_clear(&record.user_data);
    crypto_buffer_destroy_zero(&serialised_key);
    return out;
}

stream_key *stream_key_from_buffer(const crypto_buffer *buf)
{
    Korvo__Proto__StreamKey *record = record_stream_key_unpack(buf);
    if (record == NULL) {
        return NULL;
    }
    stream_key *sk = NULL;
    if (record->has_packets_per_evo) {
        crypto_buffer *raw_key = record_bytes_to_buffer(record->has_cipher_key, record->cipher_key);
        cipher_key *key = cipher_key_from_buffer(raw_key);
        crypto_buffer_destroy_zero(&raw_key);
        crypto_buffer *evolution
            = record_bytes_to_buffer(record->has_evolution_key, record->evolution_key);
        crypto_buffer *user = record_bytes_to_buffer(record->has_user_data, record->user_data);
        sk = stream_key_create_with_user_data(key, evolution, record->packets_per_evo, user);
        if (sk == NULL) {
            cipher_key_destroy(&key);
            crypto_buffer_destroy_zero(&evolution);
            crypto_buffer_destroy_zero(&user);
        }
    }
    record_free(&record->base);
    return sk;
}

/* One evolution step: H = HMAC-SHA-512(evolution key, packet key); the new
 * packet key is the first key_len bytes of H and the new evolution key the
 * next key_len bytes. Packets per evolution stay, user data is dropped. */
static stream_key *evolve_once(const crypto_engine *engine, const stream_key *key)
{
    const size_t key_len = key->cipher_key->cipher.key_len;
    crypto_buffer *h
        = engine->hmac_compute(key->cipher_key->key_data, key->evolution_key, digest_sha512());
    if (h == NULL || h->length < 2 * key_len) {
        crypto_buffer_destroy_zero(&h);
        return NULL;
    }
    crypto_buffer *next_bytes = crypto_buffer_copy_section(h, 0, key_len);
    crypto_buffer *next_evolution = crypto_buffer_copy_section(h, key_len, key_len);
    crypto_buffer_destroy_zero(&h);
    cipher_key *next_key = next_bytes != NULL ? cipher_key_create(key->cipher_key->cipher, next_bytes)
                                              : NULL;
    if (next_key == NULL) {
        crypto_buffer_destroy_zero(&next_bytes);
    }
    stream_key *next = stream_key_create(next_key, next_evolution, key->packets_per_evo);
    if (next == NULL) {
        cipher_key_destroy(&next_key);
        crypto_buffer_destroy_zero(&next_evolution);
    }
    return next;
}

/* The key for packet seq as a new key, derived from the context's current
 * one; the context itself is not touched. NULL when seq is not ahead of the
 * last accepted number, too far ahead, or a step fails. */
static stream_key *key_for(const stream_ctx *ctx, uint64_t seq)
{
    if (seq <= ctx->last_seq) {
        return NULL;
    }
    const uint64_t per = ctx->key->packets_per_evo;
    const uint64_t current = ctx->last_seq / per;
    const uint64_t target = seq / per;
    if (target - current > STREAM_MAX_EVOLUTIONS_PER_PACKET) {
        return NULL;
    }
    stream_key *key = stream_key_copy(ctx->key);
    for (uint64_t step = current; key != NULL && step < target; ++step) {
        stream_key *next = evolve_once(&ctx->engine, key);
        stream_key_destroy(&key);
        key = next;
    }
    return key;
}

static void seen_destroy(stream_seen_ivs **seen)
{
    if (seen == NULL || *seen == NULL) {
        return;
    }
    crypto_free((*seen)->ivs);
    crypto_free(*seen);
    *seen = NULL;
}

static stream_seen_ivs *seen_create(size_t iv_len, size_t capacity)
{
    stream_seen_ivs *seen = crypto_alloc_zero(sizeof *seen);
    if (seen == NULL) {
        return NULL;
    }
    seen->iv_len = iv_len;
    seen->capacity = capacity;
    seen->ivs = iv_len > 0 ? crypto_alloc(iv_len * capacity) : NULL;
    if (seen->ivs == NULL) {
        seen_destroy(&seen);
    }
    return seen;
}

/* Index of iv in the sorted table, or where it would go; *found tells which. */
static size_t seen_position(const stream_seen_ivs *seen, const uint8_t *iv, bool *found)
{
    size_t low = 0;
    size_t high = seen->count;
    *found = false;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const int cmp = memcmp(seen->ivs + mid * seen->iv_len, iv, seen->iv_len);
        if (cmp == 0) {
            *found = true;
            return mid;
        }
        if (cmp < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

/* True when result's IV has the cipher's length and was not accepted yet. */
static bool seen_is_fresh(const stream_seen_ivs *seen, const cipher_result *result)
{
    if (seen == NULL || result->iv == NULL || result->iv->bytes == NULL
        || result->iv->length != seen->iv_len) {
        return false;
    }
    bool found = false;
    seen_position(seen, result->iv->bytes, &found);
    return !found;
}

static void seen_add(stream_seen_ivs *seen, const uint8_t *iv)
{
    bool found = false;
    const size_t at = seen_position(seen, iv, &found);
    if (found || seen->count >= seen->capacity) {
        return; /* cannot happen: numbers rise strictly within one window */
    }
    uint8_t *slot = seen->ivs + at * seen->iv_len;
    memmove(slot + seen->iv_len, slot, (seen->count - at) * seen->iv_len);
    memcpy(slot, iv, seen->iv_len);
    seen->count++;
}

/* Accepts packet seq: the context moves to the key used for it. A new key
 * starts with no accepted IVs; packets of older keys cannot open under it. */
static void commit(stream_ctx *ctx, stream_key **key, uint64_t seq)
{
    const uint64_t per = ctx->key->packets_per_evo;
    if (ctx->seen != NULL && seq / per != ctx->last_seq / per) {
        ctx->seen->count = 0;
    }
    stream_key_destroy(&ctx->key);
    ctx->key = *key;
    *key = NULL;
    ctx->last_seq = seq;
}

static void iv_gen_destroy(stream_iv_gen **gen)
{
    if (gen == NULL || *gen == NULL) {
        return;
    }
    crypto_buffer_destroy_zero(&(*gen)->seed);
    crypto_free(*gen);
    *gen = NULL;
}

static stream_iv_gen *iv_gen_create(const crypto_engine *engine, cipher c)
{
    stream_iv_gen *gen = crypto_alloc_zero(sizeof *gen);
    if (gen == NULL) {
        return NULL;
    }
    gen->engine = *engine;
    gen->cipher = c;
    gen->seed = engine->random_bytes(IV_SEED_LEN);
    if (gen->seed == NULL) {
        iv_gen_destroy(&gen);
    }
    return gen;
}

/* IV number c: the first iv_len bytes of HMAC-SHA-512(seed, c as 8 bytes,
 * least significant first). The counter moves on even when the packet is
 * later refused, so no IV is ever used twice. */
static crypto_buffer *iv_gen_next(stream_iv_gen *gen)
{
    uint8_t counter[8];
    for (int i = 0; i < 8; ++i) {
        counter[i] = (uint8_t)(gen->counter >> (8 * i));
    }
    gen->counter++;
    crypto_buffer *data = crypto_buffer_create_with_bytes(counter, sizeof counter);
    crypto_buffer *h = data != NULL ? gen->engine.hmac_compute(data, gen->seed, digest_sha512())
                                    : NULL;
    crypto_buffer *iv = h != NULL && h->length >= gen->cipher.iv_len
                            ? crypto_buffer_copy_section(h, 0, gen->cipher.iv_len)
                            : NULL;
    crypto_buffer_destroy(&data);
    crypto_buffer_destroy_zero(&h);
    return iv;
}

stream_ctx *stream_ctx_create(const crypto_engine *engine, stream_key *key, int32_t direction)
{
    if (engine == NULL || key == NULL || key->cipher_key == NULL
        || !key->cipher_key->cipher.is_authenticated
        || (direction != STREAM_DIRECTION_ENCRYPT && direction != STREAM_DIRECTION_DECRYPT)) {
        return NULL;
    }
    stream_ctx *ctx = crypto_alloc_zero(sizeof *ctx);
    if (ctx == NULL) {
        return NULL;
    }
    ctx->engine = *engine;
    ctx->direction = direction;
    if (direction == STREAM_DIRECTION_ENCRYPT) {
        ctx->iv_gen = iv_gen_create(engine, key->cipher_key->cipher);
        if (ctx->iv_gen == NULL) {
            crypto_free(ctx);
            return NULL;
        }
    } else {
        ctx->seen = seen_create(key->cipher_key->cipher.iv_len, key->packets_per_evo);
        if (ctx->seen == NULL) {
            crypto_free(ctx);
            return NULL;
        }
    }
    ctx->key = key;
    return ctx;
}

void stream_ctx_destroy(stream_ctx **ctx)
{
    if (ctx == NULL || *ctx == NULL) {
        return;
    }
    stream_key_destroy(&(*ctx)->key);
    iv_gen_destroy(&(*ctx)->iv_gen);
    seen_destroy(&(*ctx)->seen);
    crypto_free(*ctx);
    *ctx = NULL;
}

cipher_result *stream_ctx_encrypt(stream_ctx *ctx, const crypto_buffer *plaintext,
                                  const crypto_buffer *aad, uint64_t seq)
{
    if (ctx == NULL || plaintext == NULL || ctx->direction != STREAM_DIRECTION_ENCRYPT
        || ctx->iv_gen == NULL || seq <= ctx->last_seq) {
        return NULL;
    }
    crypto_buffer *iv = iv_gen_next(ctx->iv_gen);
    stream_key *key = iv != NULL ? key_for(ctx, seq) : NULL;
    cipher_result *result
        = key != NULL ? ctx->engine.encrypt_data(plaintext, aad, key->cipher_key, iv) : NULL;
    if (result != NULL) {
        commit(ctx, &key, seq);
    }
    stream_key_destroy(&key);
    crypto_buffer_destroy(&iv);
    return result;
}

crypto_buffer *stream_ctx_decrypt(stream_ctx *ctx, const cipher_result *result,
                                  const crypto_buffer *aad, uint64_t seq)
{
    if (ctx == NULL || result == NULL || ctx->direction != STREAM_DIRECTION_DECRYPT
        || seq <= ctx->last_seq) {
        return NULL;
    }
    /* Within the current key window a replay carries an IV already seen; in
     * a later window the evolved key refuses it anyway. */
    const uint64_t per = ctx->key->packets_per_evo;
    const bool same_window = seq / per == ctx->last_seq / per;
    if (ctx->seen == NULL || result->iv == NULL || result->iv->length != ctx->seen->iv_len
        || (same_window && !seen_is_fresh(ctx->seen, result))) {
        return NULL;
    }
    stream_key *key = key_for(ctx, seq);
    crypto_buffer *plain
        = key != NULL ? ctx->engine.decrypt_data(result, aad, key->cipher_key, true) : NULL;
    if (plain != NULL) {
        commit(ctx, &key, seq);
        seen_add(ctx->seen, result->iv->bytes);
    }
    stream_key_destroy(&key);
    return plain;
}
