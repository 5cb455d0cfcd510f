#ifndef KORVO_CRYPTO_ENGINE_H
#define KORVO_CRYPTO_ENGINE_H

/* The crypto engine: the default curve, the default cipher and the table of
 * primitive operations, implemented over OpenSSL libcrypto. Higher layers
 * never call libcrypto themselves; they take a copy of the engine with
 * openssl_crypto_engine() and call through its table. Every operation answers
 * a missing argument or any failure with NULL or false and logs nothing. */

#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>

#include "cipher.h"
#include "crypto_buffer.h"
#include "digest.h"
#include "ec_curve.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the EC keys and the key derivation. */
typedef struct ec_key ec_key;
typedef struct ecdsa_result ecdsa_result;
typedef struct kdf_algo kdf_algo;
typedef struct kdf_meta kdf_meta;
typedef struct kdf_result kdf_result;

typedef struct crypto_engine {
    ec_curve default_curve;      /* P-521 */
    struct cipher default_cipher; /* AES-256-GCM */

    /* 1 */ crypto_buffer *(*random_bytes)(size_t length);
    /* 2 */ cipher_key *(*random_key)(cipher c);
    /* 3 */ cipher_result *(*encrypt_data)(const crypto_buffer *plaintext, const crypto_buffer *aad,
                                           const cipher_key *key, const crypto_buffer *iv);
    /* 4 */ crypto_buffer *(*decrypt_data)(const cipher_result *result, const crypto_buffer *aad,
                                           const cipher_key *key, bool authenticated_only);
    /* 5 */ bool (*encrypt_file)(const cipher_key *key, const char *in_path, const char *out_path);
    /* 6 */ bool (*decrypt_file)(const cipher_key *key, const char *in_path, const char *out_path,
                                 bool authenticated_only);
    /* 7 */ bool (*encrypt_stream)(FILE *in, const cipher_key *key, FILE *out);
    /* 8 */ bool (*decrypt_stream)(FILE *in, const cipher_key *key, FILE *out,
                                   bool authenticated_only);
    /* 9 */ crypto_buffer *(*hash_data)(const crypto_buffer *data, const crypto_buffer *data2,
                                        digest d);
    /* 10 */ crypto_buffer *(*hash_stream)(FILE *in, digest d);
    /* 11 */ ec_key *(*ec_generate)(ec_curve curve);
    /* 12 */ ec_key *(*ec_import)(const crypto_buffer *bytes, bool is_private);
    /* 13 */ ecdsa_result *(*ecdsa_sign)(const ec_key *key, const crypto_buffer *data, digest d);
    /* 14 */ bool (*ecdsa_verify)(const ecdsa_result *sig, const ec_key *key,
                                  const crypto_buffer *data);
    /* 15 */ crypto_buffer *(*signature_to_raw)(const ecdsa_result *sig);
    /* 16 */ ecdsa_result *(*signature_from_raw)(ec_curve curve, digest d, const crypto_buffer *raw);
    /* 17 */ crypto_buffer *(*ecdh_shared_secret)(const ec_key *local, const ec_key *peer);
    /* 18 */ crypto_buffer *(*hmac_compute)(const crypto_buffer *data, const crypto_buffer *key,
                                            digest d);
    /* 19 */ bool (*hmac_check)(const crypto_buffer *data, const crypto_buffer *key, digest d,
                                const crypto_buffer *expected);
    /* 20 */ kdf_result *(*kdf_new_salt)(const kdf_algo *algo, const crypto_buffer *input);
    /* 21 */ kdf_result *(*kdf_with_params)(const kdf_meta *meta, const crypto_buffer *input);
} crypto_engine;

/* Prepares libcrypto once per process: true when FIPS mode was already on or
 * could be switched on. A build without KORVO_REQUIRE_FIPS also answers true
 * when FIPS mode is unavailable and the default provider serves instead. */
bool openssl_crypto_init(void);

/* True when libcrypto runs in FIPS mode (after openssl_crypto_init). */
bool openssl_crypto_fips_enabled(void);

/* The engine over OpenSSL. Stops the process (abort) when openssl_crypto_init
 * fails. Cheap after the first call; callers take a fresh copy where needed. */
crypto_engine openssl_crypto_engine(void);

/* The operations behind the table. */

/* length random bytes, 1..2^31 - 1. */
crypto_buffer *openssl_random_bytes(size_t length);

/* A key of the cipher made of key_len random bytes. */
cipher_key *openssl_random_key(cipher c);

/* Encrypts plaintext (1..2^31 - 1 bytes) under key. aad is allowed only for
 * an authenticated cipher. iv, when given, must have the cipher's iv_len;
 * without it a fresh random IV is drawn. */
cipher_result *openssl_encrypt_data(const crypto_buffer *plaintext, const crypto_buffer *aad,
                                    const cipher_key *key, const crypto_buffer *iv);

/* Decrypts result with key, whose cipher must be the result's. The tag of an
 * authenticated cipher is checked; authenticated_only refuses any other
 * cipher. Nothing of the plaintext survives a failure. */
crypto_buffer *openssl_decrypt_data(const cipher_result *result, const crypto_buffer *aad,
                                    const cipher_key *key, bool authenticated_only);

/* Encrypts plaintext under key with a fresh random IV, writing the
 * serialised result ([id][IV][tag][cipher text]) straight into out, which
 * must be exactly cipher_result_header_len + plaintext length bytes. Nothing
 * is allocated beyond libcrypto's cipher context. */
bool openssl_encrypt_into(const crypto_buffer *plaintext, const cipher_key *key, uint8_t *out,
                          size_t out_len);

/* Decrypts a serialised result read in place (nothing of it is copied)
 * straight into out, which must be exactly the cipher text's length. The
 * rules are those of openssl_decrypt_data; on any failure out is zeroed. */
bool openssl_decrypt_from(const crypto_buffer *sealed, const cipher_key *key,
                          bool authenticated_only, uint8_t *out, size_t out_len);

/* Digest of data followed by data2 (optional). */
crypto_buffer *openssl_hash_data(const crypto_buffer *data, const crypto_buffer *data2, digest d);

/* HMAC(key, data) with the digest's hash, d.size bytes. */
crypto_buffer *openssl_hmac_compute(const crypto_buffer *data, const crypto_buffer *key, digest d);

/* True when HMAC(key, data) equals expected, compared in constant time. */
bool openssl_hmac_check(const crypto_buffer *data, const crypto_buffer *key, digest d,
                        const crypto_buffer *expected);

/* Longest info the two HKDF primitives accept. */
#define CRYPTO_HKDF_MAX_INFO_LEN 1024u

/* HKDF extract and expand: length bytes from the input key, the salt and the
 * info (both optional). */
crypto_buffer *hkdf_extract_expand(const crypto_buffer *key, const crypto_buffer *salt,
                                   const crypto_buffer *info, digest d, size_t length);

/* HKDF expand only: prk is used directly as the pseudo-random key. */
crypto_buffer *hkdf_expand_only(const crypto_buffer *prk, const crypto_buffer *info, digest d,
                                size_t length);

#ifdef __cplusplus
}
#endif

#endif
