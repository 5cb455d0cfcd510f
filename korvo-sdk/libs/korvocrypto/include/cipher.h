#ifndef KORVO_CIPHER_H
#define KORVO_CIPHER_H

/* Symmetric ciphers named by a one-byte id, keys that carry their cipher, and
 * encryption results whose serialised form starts with the cipher id:
 *
 *   key:    [id][key bytes]                               33 bytes for both ciphers
 *   result: [id][IV][tag, authenticated only][cipher text]
 *           AES-256-GCM header 1 + 12 + 16 = 29 bytes, AES-256-CTR 1 + 16 = 17 bytes.
 */

#include <stdbool.h>
#include <stdint.h>

#include "crypto_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CIPHER_AES256_GCM = 0,
    CIPHER_AES256_CTR = 1,
};

/* One row of the fixed cipher table, held by value. The low byte of
 * `cipher_id` is the id byte of every serialised form. */
typedef struct cipher {
    uint32_t cipher_id;
    uint8_t key_len;
    uint8_t iv_len;
    uint8_t auth_tag_len;
    uint8_t is_authenticated;
} cipher;

/* A key of exactly `cipher.key_len` bytes. The members are declared with the
 * struct keyword so that C++ accepts a member named like its type. */
typedef struct cipher_key {
    struct cipher cipher;
    crypto_buffer *key_data;
} cipher_key;

/* An encryption result. `iv` is always present; `cipher_text` is absent when a
 * serialised result carried none; `auth_tag` is present exactly for an
 * authenticated cipher. */
typedef struct cipher_result {
    struct cipher cipher;
    crypto_buffer *iv;
    crypto_buffer *cipher_text;
    crypto_buffer *auth_tag;
} cipher_result;

/* The table row for id 0 or 1; NULL for any other id. */
const cipher *cipher_find(uint8_t cipher_id);

/* The cipher every key exchange of a message packet uses: AES-256-CTR. */
cipher key_exchange_cipher(void);

/* Every function below answers a NULL argument or a failed check with NULL
 * and takes no other action; in particular a refused create leaves the
 * buffers handed to it with the caller. */

/* Takes ownership of key_data, whose length must equal c.key_len. */
cipher_key *cipher_key_create(cipher c, crypto_buffer *key_data);
cipher_key *cipher_key_copy(const cipher_key *key);
/* Zeroes the key bytes, frees everything and sets *key to NULL. */
void cipher_key_destroy(cipher_key **key);
/* [id][key bytes] */
crypto_buffer *cipher_key_serialize(const cipher_key *key);
/* A known id followed by at least key_len bytes; trailing bytes are ignored. */
cipher_key *cipher_key_from_buffer(const crypto_buffer *buf);

/* A key that borrows the key bytes of buf (the same layout as above):
 * nothing is allocated, and the key lives only as long as buf's bytes. It
 * must never be destroyed. False for what cipher_key_from_buffer refuses. */
bool cipher_key_view(const crypto_buffer *buf, cipher_key *key, crypto_buffer *key_bytes);

/* Length of the serialised header of a result of c: 1 + IV + tag. */
size_t cipher_result_header_len(const cipher *c);

/* Takes ownership of the three buffers. The IV must have iv_len bytes; a tag
 * is required for an authenticated cipher, and a tag given anyway must have
 * auth_tag_len bytes (so a non-authenticated cipher takes none). */
cipher_result *cipher_result_create(cipher c, crypto_buffer *iv, crypto_buffer *cipher_text,
                                    crypto_buffer *auth_tag);
cipher_result *cipher_result_copy(const cipher_result *result);
/* Frees everything (nothing here is secret) and sets *result to NULL. */
void cipher_result_destroy(cipher_result **result);
/* [id][IV][tag][cipher text] in one allocation; the tag must be present for an
 * authenticated cipher and is never written for another one. */
crypto_buffer *cipher_result_serialize(const cipher_result *result);
/* Parses the layout above; a blob of exactly the header length gives a result
 * without cipher text. Never reads past the end of buf. */
cipher_result *cipher_result_from_buffer(const crypto_buffer *buf);

#ifdef __cplusplus
}
#endif

#endif
