#ifndef KORVO_STREAM_KEY_H
#define KORVO_STREAM_KEY_H

/* Stream keys and stream cipher contexts: one key protects a long sequence of
 * numbered packets (the media of a call). The key moves forward (evolves)
 * once every `packets_per_evo` packet numbers, so an old key cannot open
 * later packets; a context holds one direction and accepts only increasing
 * packet numbers. */

#include <stdbool.h>
#include <stdint.h>

#include "cipher.h"
#include "crypto_buffer.h"
#include "crypto_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STREAM_KEY_MIN_PACKETS_PER_EVO 1u
#define STREAM_KEY_MAX_PACKETS_PER_EVO 32768u

/* Most key evolutions one packet may cause. A packet number further ahead
 * than this many evolutions is refused before any work, so one forged number
 * cannot make the receiver spend unbounded time deriving keys. With 512
 * packets per evolution this still allows a gap of two million packets. */
#define STREAM_MAX_EVOLUTIONS_PER_PACKET 4096u

enum {
    STREAM_DIRECTION_ENCRYPT = 0,
    STREAM_DIRECTION_DECRYPT = 1,
};

typedef struct stream_key {
    struct cipher_key *cipher_key; /* the current packet key */
    crypto_buffer *evolution_key;  /* derives the next packet key; as long as it */
    crypto_buffer *user_data;      /* optional caller bytes; dropped on evolution */
    uint32_t packets_per_evo;      /* 1..32768 */
} stream_key;

/* The IV source of an encrypting context. */
typedef struct stream_iv_gen {
    crypto_engine engine;
    crypto_buffer *seed; /* 64 random bytes */
    struct cipher cipher;
    uint64_t counter;
} stream_iv_gen;

/* The IVs a decrypting context accepted under its current key, sorted. The
 * packet number is not part of what GCM authenticates, so without this a
 * captured packet would be accepted again under any higher number of the
 * same key window. One key covers at most packets_per_evo numbers, so the
 * table never holds more than that many IVs; it is emptied on evolution. */
typedef struct stream_seen_ivs {
    uint8_t *ivs;    /* count entries of iv_len bytes each */
    size_t iv_len;
    size_t count;
    size_t capacity; /* packets_per_evo of the key */
} stream_seen_ivs;

typedef struct stream_ctx {
    crypto_engine engine;
    stream_key *key;
    stream_iv_gen *iv_gen;   /* encrypting contexts only */
    stream_seen_ivs *seen;   /* decrypting contexts only */
    uint64_t last_seq;       /* highest packet number accepted, 0 at the start */
    int32_t direction;
} stream_ctx;

/* Takes ownership of the key and the evolution key (and the user data) on
 * success; a refused create leaves them with the caller. The evolution key
 * must be as long as the cipher key. */
stream_key *stream_key_create(cipher_key *key, crypto_buffer *evolution_key,
                              uint32_t packets_per_evo);
stream_key *stream_key_create_with_user_data(cipher_key *key, crypto_buffer *evolution_key,
                                             uint32_t packets_per_evo, crypto_buffer *user_data);
/* A random packet key of the cipher and a random evolution key of its key_len. */
stream_key *stream_key_create_random(const crypto_engine *engine, cipher c,
                                     uint32_t packets_per_evo);
stream_key *stream_key_copy(const stream_key *key);
/* Zeroes both keys and the user data, frees, sets *key to NULL. */
void stream_key_destroy(stream_key **key);

/* The record StreamKey: cipher_key (serialised), evolution_key,
 * packets_per_evo and user_data when present. */
crypto_buffer *stream_key_serialize(const stream_key *key);
stream_key *stream_key_from_buffer(const crypto_buffer *buf);

/* Takes ownership of key on success. The key's cipher must be authenticated.
 * An encrypting context draws its own 64-byte IV seed. */
stream_ctx *stream_ctx_create(const crypto_engine *engine, stream_key *key, int32_t direction);
/* Zeroes and frees everything, sets *ctx to NULL. */
void stream_ctx_destroy(stream_ctx **ctx);

/* Encrypts packet seq, which must be above the last accepted number and at
 * most STREAM_MAX_EVOLUTIONS_PER_PACKET evolutions ahead. The evolved key and
 * the new number are kept only when encryption succeeded. */
cipher_result *stream_ctx_encrypt(stream_ctx *ctx, const crypto_buffer *plaintext,
                                  const crypto_buffer *aad, uint64_t seq);

/* Decrypts packet seq under the same rules. A packet whose IV was already
 * accepted under the current key is refused whatever number it carries. The
 * context changes only when the packet authenticates: a forged, replayed or
 * reordered packet leaves the key, the accepted IVs and the last accepted
 * number as they were. */
crypto_buffer *stream_ctx_decrypt(stream_ctx *ctx, const cipher_result *result,
                                  const crypto_buffer *aad, uint64_t seq);

#ifdef __cplusplus
}
#endif

#endif
