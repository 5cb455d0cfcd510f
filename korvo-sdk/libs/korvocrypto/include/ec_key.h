#ifndef KORVO_EC_KEY_H
#define KORVO_EC_KEY_H

/* Elliptic-curve key pairs on P-521 (secp521r1), ECDSA signatures and their
 * fixed-width field form, and the OpenSSL operations the engine points to. */

#include <stdbool.h>
#include <stdint.h>

#include "crypto_buffer.h"
#include "digest.h"
#include "ec_curve.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The row for `curve_id`; NULL for any other id. */
const ec_curve *ec_curve_find(uint32_t curve_id);

/* The P-521 row. */
ec_curve ec_curve_p521(void);

struct ec_key_backend;

/* A key pair. `pub_data` is [curve id][0x04 || X || Y]; `pri_data` is the
 * RFC 5915 DER private key, absent (NULL) for a public-only key.
 * `backend` is the library's own decoded form of exactly these bytes, set by
 * generate, import and copy so that signing and ECDH need not decode the key
 * again; it is ignored as soon as the bytes differ from what it was made of.
 * Callers never touch it; ec_key_create leaves it empty. */
typedef struct ec_key {
    ec_curve curve;
    crypto_buffer *pub_data;
    crypto_buffer *pri_data;
    struct ec_key_backend *backend;
} ec_key;

/* True when the key can sign and derive: it has private bytes, or it is a
 * one-time pair whose private part is kept only in decoded form. */
bool ec_key_has_private(const ec_key *key);

/* The private part's DER bytes, made on first call for a one-time pair and
 * kept in pri_data from then on; NULL for a public-only key. The caller must
 * be the key's only user while this runs. */
const crypto_buffer *ec_key_private_der(ec_key *key);

/* Takes ownership of both buffers on success; on failure they stay the
 * caller's. The public part is required, the private part optional. */
ec_key *ec_key_create(ec_curve curve, crypto_buffer *pub_data, crypto_buffer *pri_data);
ec_key *ec_key_copy(const ec_key *key);
/* Zeroes both parts, frees, sets *key to NULL. */
void ec_key_destroy(ec_key **key);

/* The public part padded on the right with zeros to the curve's
 * public_key_len; a longer public part gives NULL. */
crypto_buffer *ec_key_padded_public(const ec_key *key);

/* An ECDSA signature: DER SEQUENCE { INTEGER r, INTEGER s }. */
typedef struct ecdsa_result {
    ec_curve curve;
    digest digest;
    crypto_buffer *sig_data;
} ecdsa_result;

/* Takes ownership of sig_data on success (required). */
ecdsa_result *ecdsa_result_create(ec_curve curve, digest dg, crypto_buffer *sig_data);
ecdsa_result *ecdsa_result_copy(const ecdsa_result *sig);
void ecdsa_result_destroy(ecdsa_result **sig);

/* Field form: [curve id << 4 | digest id][n][n zero bytes][DER], exactly
 * signature_field_len bytes. */
crypto_buffer *ecdsa_result_serialize(const ecdsa_result *sig);
ecdsa_result *ecdsa_result_from_buffer(const crypto_buffer *buf);

/* The engine's EC operations over OpenSSL. Every failure gives NULL/false. */

/* New key pair with both parts; only P-521 is accepted. */
ec_key *openssl_ec_generate(ec_curve curve);

/* New one-time key pair for a single packet: its private part stays in
 * decoded form (pri_data NULL, ec_key_has_private true) and is serialised
 * only when ec_key_private_der first asks for it. */
ec_key *openssl_ec_generate_one_time(ec_curve curve);

/* Key from bytes: a DER private key when is_private is set, else a public key
 * in its serialised form. Points off the curve, the point at infinity, other
 * curves and trailing bytes are refused. Both parts are re-encoded. */
ec_key *openssl_ec_import(const crypto_buffer *bytes, bool is_private);

/* Signs data with the key's private part and the digest (SHA-256/384/512). */
ecdsa_result *openssl_ecdsa_sign(const ec_key *key, const crypto_buffer *data, digest dg);

/* True only when sig is a canonical DER signature that verifies over data
 * under the key's public part. */
bool openssl_ecdsa_verify(const ecdsa_result *sig, const ec_key *key, const crypto_buffer *data);

/* r || s, each left-padded with zeros to half of raw_signature_len. */
crypto_buffer *openssl_signature_to_raw(const ecdsa_result *sig);

/* The DER signature of a raw r || s of exactly raw_signature_len bytes. */
ecdsa_result *openssl_signature_from_raw(ec_curve curve, digest dg, const crypto_buffer *raw);

/* ECDH: the x coordinate of the shared point (66 bytes on P-521). The local
 * key needs both parts, the peer key its public part. */
crypto_buffer *openssl_ecdh_shared_secret(const ec_key *local, const ec_key *peer);

#ifdef __cplusplus
}
#endif

#endif
