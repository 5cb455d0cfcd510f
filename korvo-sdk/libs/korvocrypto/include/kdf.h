#ifndef KORVO_KDF_H
#define KORVO_KDF_H

/* Key derivation: one table of algorithms (scrypt, bcrypt "$2y$", HKDF)
 * named by a one-byte id, the parameters of one derivation (`kdf_meta`) with
 * their serialised head, and the derived bytes (`kdf_result`). */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "crypto_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KDF_TYPE_BCRYPT = 0,
    KDF_TYPE_SCRYPT = 1,
    KDF_TYPE_HKDF = 2,
};

enum {
    KDF_SCRYPT_N17 = 1, /* N = 2^17, r = 8, p = 1: the library's own password protection */
    KDF_SCRYPT_N18 = 2,
    KDF_SCRYPT_N19 = 3,
    KDF_SCRYPT_N20 = 4,
    KDF_BCRYPT_2Y = 5,  /* "$2y$", cost 15 */
    KDF_HKDF_SHA256 = 6,
    KDF_HKDF_SHA384 = 7,
    KDF_HKDF_SHA512 = 8,
    KDF_HKDF_EXPAND_SHA512 = 9, /* expand only; callers set output_len */
};

/* A row of the algorithm table, held by value. For scrypt `cost` packs
 * p (bits 0-7), r (bits 8-15) and log2 N (bits 16-23); for bcrypt it is the
 * cost. Users of HKDF may change `output_len` on their copy. */
typedef struct kdf_algo {
    uint32_t kdf_type;
    uint32_t kdf_id;
    uint8_t salt_len; /* bytes (bcrypt: characters) */
    uint8_t output_len;
    uint8_t reserved[2];
    uint32_t cost;
} kdf_algo;

/* The row for ids 1..9; NULL for any other id. */
const kdf_algo *kdf_algo_find(uint32_t kdf_id);

/* Parameters of one derivation. scrypt: random salt; bcrypt: the 22-character
 * salt text; HKDF: salt and info, at least one of them. */
typedef struct kdf_meta {
    kdf_algo algo;
    crypto_buffer *salt;
    crypto_buffer *info;
} kdf_meta;

/* The parameters and the bytes they derived. */
typedef struct kdf_result {
    kdf_meta *meta;
    crypto_buffer *hash;
} kdf_result;

/* Takes ownership of salt and info on success; a refused create leaves them
 * with the caller. scrypt and bcrypt need a salt of exactly salt_len bytes;
 * HKDF needs a salt or an info. The algo must be a row of the table (its
 * output_len may differ). */
kdf_meta *kdf_meta_create(kdf_algo algo, crypto_buffer *salt, crypto_buffer *info);
kdf_meta *kdf_meta_copy(const kdf_meta *meta);
/* Zeroes the salt, frees, sets *meta to NULL. */
void kdf_meta_destroy(kdf_meta **meta);

/* [id byte][salt]: 17 bytes for scrypt, 23 for bcrypt. NULL for an HKDF meta
 * without salt. */
crypto_buffer *kdf_meta_serialize(const kdf_meta *meta);

/* A meta of id 1..5 read from the head of buf; bytes after the salt are
 * ignored (kdf_meta_head_len tells where they start). */
kdf_meta *kdf_meta_from_buffer(const crypto_buffer *buf);

/* 17 for a buffer starting with id 1..4, 23 for id 5; 0 otherwise or for a
 * buffer shorter than 2 bytes. */
size_t kdf_meta_head_len(const crypto_buffer *buf);

/* The bytes derived from input. bcrypt gives its whole 60-character hash text
 * "$2y$15$" + salt + hash; a failed bcrypt run gives NULL, never its error
 * text.
 *
 * bcrypt reads its input as a C string of at most 72 bytes: everything from
 * the first zero byte on, and everything after byte 72, has no effect on the
 * result. Stored hashes depend on exactly this, so it stays; callers must not
 * rely on later bytes (anything that has to count goes into the salt). */
crypto_buffer *kdf_derive(const kdf_meta *meta, const crypto_buffer *input);

/* Engine operation: derive with a fresh salt (bcrypt: a fresh "$2y$15$"
 * setting) made for algo. */
kdf_result *kdf_new_salt(const kdf_algo *algo, const crypto_buffer *input);

/* Engine operation: derive with the given parameters; the result holds a
 * copy of them. */
kdf_result *kdf_with_params(const kdf_meta *meta, const crypto_buffer *input);

/* Zeroes the derived bytes, destroys the meta, frees, sets *result to NULL. */
void kdf_result_destroy(kdf_result **result);

#ifdef __cplusplus
}
#endif

#endif
