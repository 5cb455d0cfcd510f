/* The engine's P-521 operations over OpenSSL 3: generation, import, ECDSA,
 * the raw r || s form and ECDH. */

#include "ec_key.h"
#include "buffer_valid.h"
#include "ec_key_backend.h"

#include <limits.h>
#include <string.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#define P521_GROUP_NAME "secp521r1"
#define P521_FIELD_LEN 66u
#define P521_POINT_LEN (1u + 2u * P521_FIELD_LEN)
#define P521_DER_SIG_MAX 139u

static bool curve_is_p521_row(ec_curve curve)
{
    ec_curve p521 = ec_curve_p521();
    return memcmp(&curve, &p521, sizeof curve) == 0;
}

static const char *digest_name(uint32_t digest_id)
{
    switch (digest_id) {
    case 1:
        return "SHA256";
    case 2:
        return "SHA384";
    case 3:
        return "SHA512";
    default:
        return NULL;
    }
}

static bool pkey_is_p521(const EVP_PKEY *pkey)
{
    char name[32] = { 0 };
    size_t len = 0;
    if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_EC) {
        return false;
    }
    if (!EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name,
                                        &len)) {
        return false;
    }
    return strcmp(name, P521_GROUP_NAME) == 0;
}

/* The uncompressed point of a key as [curve id][0x04 || X || Y]. Refuses the
 * point at infinity, which has no such encoding. */
static crypto_buffer *public_from_pkey(const EVP_PKEY *pkey)
{
    uint8_t point[P521_POINT_LEN + 1];
    size_t len = 0;
    if (!EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                         &len)
        || len != P521_POINT_LEN || point[0] != POINT_CONVERSION_UNCOMPRESSED) {
        return NULL;
    }
    crypto_buffer *pub = crypto_buffer_create(1 + P521_POINT_LEN);
    if (pub == NULL) {
        return NULL;
    }
    pub->bytes[0] = EC_CURVE_P521;
    memcpy(pub->bytes + 1, point, P521_POINT_LEN);
    return pub;
}

static crypto_buffer *private_der_from_pkey(const EVP_PKEY *pkey)
{
    unsigned char *der = NULL;
    const int len = i2d_PrivateKey(pkey, &der);
    if (len <= 0 || der == NULL) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create_with_bytes(der, (size_t)len);
    OPENSSL_clear_free(der, (size_t)len);
    return out;
}

/* A public key from [curve id][SEC 1 point]. The point must decode exactly
 * and lie on the curve; the point at infinity (a lone 0x00) is refused. */
static EVP_PKEY *pkey_from_public(const crypto_buffer *pub)
{
    if (!buffer_has_bytes(pub) || pub->length < 2 || pub->length > (uint64_t)INT_MAX + 1) {
        return NULL;
    }
    if (ec_curve_find(pub->bytes[0]) == NULL) {
        return NULL;
    }
    const uint8_t *point = pub->bytes + 1;
    const size_t point_len = (size_t)pub->length - 1;
    if (point[0] == 0x00) {
        return NULL;
    }
    EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_secp521r1);
    EC_POINT *pt = group != NULL ? EC_POINT_new(group) : NULL;
    bool ok = pt != NULL && EC_POINT_oct2point(group, pt, point, point_len, NULL) == 1
              && EC_POINT_is_at_infinity(group, pt) == 0
              && EC_POINT_is_on_curve(group, pt, NULL) == 1;
    EC_POINT_free(pt);
    EC_GROUP_free(group);
    if (!ok) {
        return NULL;
    }

    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, (char *)P521_GROUP_NAME, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, (void *)point, point_len),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY *pkey = NULL;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(NULL, "EC", NULL);
    if (ctx == NULL || EVP_PKEY_fromdata_init(ctx) <= 0
        || EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) <= 0) {
        EVP_PKEY_free(pkey);
        pkey = NULL;
    }
    EVP_PKEY_CTX_free(ctx);
    return pkey;
}

/* The decoded key of an ec_key: its kept form when that still matches the
 * bytes, else decoded afresh from the bytes. A key assembled from stored
 * bytes keeps what was decoded, so only its first use pays for decoding. */
static EVP_PKEY *pkey_from_private(const crypto_buffer *der);

static EVP_PKEY *pkey_of(const ec_key *key, bool need_private)
{
    EVP_PKEY *pkey = ec_key_backend_pkey(key, need_private);
    if (pkey != NULL) {
        return pkey;
    }
    if (need_private) {
        pkey = pkey_from_private(key->pri_data);
    } else if (key->pri_data == NULL) {
        pkey = pkey_from_public(key->pub_data);
    } else {
        /* The public half of a pair: not kept, since what is kept for a pair
         * must hold its private part. */
        return pkey_from_public(key->pub_data);
    }
    ec_key_backend_remember(key, pkey);
    return pkey;
}

/* A private key from its DER form; the whole input must be one P-521 key. */
static EVP_PKEY *pkey_from_private(const crypto_buffer *der)
{
    if (!buffer_has_bytes(der) || der->length >= (uint64_t)INT_MAX) {
        return NULL;
    }
    const unsigned char *p = der->bytes;
    EVP_PKEY *pkey = d2i_PrivateKey(EVP_PKEY_EC, NULL, &p, (long)der->length);
    if (pkey == NULL) {
        return NULL;
    }
    if (p != der->bytes + der->length || !pkey_is_p521(pkey)) {
        EVP_PKEY_free(pkey);
        return NULL;
    }
    return pkey;
}

static EVP_PKEY *generate_pkey(ec_curve curve)
{
    if (curve.curve_id != EC_CURVE_P521) {
        return NULL;
    }
    EVP_PKEY *pkey = NULL;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(NULL, "EC", NULL);
    if (ctx == NULL || EVP_PKEY_keygen_init(ctx) <= 0
        || EVP_PKEY_CTX_set_group_name(ctx, P521_GROUP_NAME) <= 0
        || EVP_PKEY_CTX_set_ec_param_enc(ctx, OPENSSL_EC_NAMED_CURVE) <= 0
        || EVP_PKEY_keygen(ctx, &pkey) <= 0) {
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(pkey);
        return NULL;
    }
    EVP_PKEY_CTX_free(ctx);
    return pkey;
}

ec_key *openssl_ec_generate_one_time(ec_curve curve)
{
    EVP_PKEY *pkey = generate_pkey(curve);
    crypto_buffer *pub = pkey != NULL ? public_from_pkey(pkey) : NULL;
    ec_key *key = pub != NULL ? ec_key_create(ec_curve_p521(), pub, NULL) : NULL;
    if (key == NULL) {
        crypto_buffer_destroy(&pub);
    } else if (!ec_key_backend_attach_private(key, pkey)) {
        ec_key_destroy(&key);
    }
    EVP_PKEY_free(pkey);
    return key;
}

ec_key *openssl_ec_generate(ec_curve curve)
{
    EVP_PKEY *pkey = generate_pkey(curve);
    if (pkey == NULL) {
        return NULL;
    }
    crypto_buffer *pri = private_der_from_pkey(pkey);
    crypto_buffer *pub = public_from_pkey(pkey);
    ec_key *key = (pri != NULL && pub != NULL) ? ec_key_create(ec_curve_p521(), pub, pri) : NULL;
    if (key == NULL) {
        crypto_buffer_destroy_zero(&pri);
        crypto_buffer_destroy(&pub);
    } else {
        (void)ec_key_backend_attach(key, pkey);
    }
    EVP_PKEY_free(pkey);
    return key;
}

/* 0 < d < n, and the public point (given in the DER or computed from d) is
 * a proper point. */
static bool private_key_sane(EVP_PKEY *pkey)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(NULL, pkey, NULL);
    const bool ok = ctx != NULL && EVP_PKEY_private_check(ctx) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

ec_key *openssl_ec_import(const crypto_buffer *bytes, bool is_private)
{
    if (!buffer_has_bytes(bytes)) {
        return NULL;
    }
    EVP_PKEY *pkey = is_private ? pkey_from_private(bytes) : pkey_from_public(bytes);
    if (pkey == NULL) {
        return NULL;
    }
    if (!pkey_is_p521(pkey) || (is_private && !private_key_sane(pkey))) {
        EVP_PKEY_free(pkey);
        return NULL;
    }
    crypto_buffer *pub = public_from_pkey(pkey);
    crypto_buffer *pri = is_private ? private_der_from_pkey(pkey) : NULL;
    ec_key *key = NULL;
    if (pub != NULL && (!is_private || pri != NULL)) {
        key = ec_key_create(ec_curve_p521(), pub, pri);
    }
    if (key == NULL) {
        crypto_buffer_destroy(&pub);
        crypto_buffer_destroy_zero(&pri);
    } else {
        (void)ec_key_backend_attach(key, pkey);
    }
    EVP_PKEY_free(pkey);
    return key;
}

ecdsa_result *openssl_ecdsa_sign(const ec_key *key, const crypto_buffer *data, digest dg)
{
    const char *md = digest_name(dg.digest_id);
    if (key == NULL || md == NULL || !buffer_has_bytes(data)) {
        return NULL;
    }
    EVP_PKEY *pkey = pkey_of(key, true);
    if (pkey == NULL) {
        return NULL;
    }
    crypto_buffer *der = NULL;
    size_t len = 0;
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    if (mctx != NULL && EVP_DigestSignInit_ex(mctx, NULL, md, NULL, NULL, pkey, NULL) == 1
        && EVP_DigestSign(mctx, NULL, &len, data->bytes, (size_t)data->length) == 1 && len > 0) {
        der = crypto_buffer_create(len);
        if (der != NULL
            && EVP_DigestSign(mctx, der->bytes, &len, data->bytes, (size_t)data->length) == 1
            && len > 0) {
            der->length = len;
        } else {
            crypto_buffer_destroy(&der);
        }
    }
    EVP_MD_CTX_free(mctx);
    EVP_PKEY_free(pkey);
    ecdsa_result *sig = der != NULL ? ecdsa_result_create(key->curve, dg, der) : NULL;
    if (sig == NULL) {
        crypto_buffer_destroy(&der);
    }
    return sig;
}

/* Parses a DER signature that must be in its one canonical encoding (no
 * trailing bytes, minimal integers) with 0 < r, s. */
static ECDSA_SIG *strict_der_signature(const crypto_buffer *der)
{
    if (!buffer_has_bytes(der) || der->length > P521_DER_SIG_MAX) {
        return NULL;
    }
    const unsigned char *p = der->bytes;
    ECDSA_SIG *sig = d2i_ECDSA_SIG(NULL, &p, (long)der->length);
    if (sig == NULL) {
        return NULL;
    }
    bool ok = p == der->bytes + der->length;
    if (ok) {
        unsigned char *again = NULL;
        const int len = i2d_ECDSA_SIG(sig, &again);
        ok = len > 0 && (uint64_t)len == der->length && memcmp(again, der->bytes, (size_t)len) == 0;
        OPENSSL_free(again);
    }
    if (ok) {
        const BIGNUM *r = NULL;
        const BIGNUM *s = NULL;
        ECDSA_SIG_get0(sig, &r, &s);
        ok = !BN_is_negative(r) && !BN_is_zero(r) && !BN_is_negative(s) && !BN_is_zero(s)
             && BN_num_bytes(r) <= (int)P521_FIELD_LEN && BN_num_bytes(s) <= (int)P521_FIELD_LEN;
    }
    if (!ok) {
        ECDSA_SIG_free(sig);
        return NULL;
    }
    return sig;
}

bool openssl_ecdsa_verify(const ecdsa_result *sig, const ec_key *key, const crypto_buffer *data)
{
    if (sig == NULL || key == NULL || !buffer_has_bytes(data)) {
        return false;
    }
    const char *md = digest_name(sig->digest.digest_id);
    if (md == NULL) {
        return false;
    }
    ECDSA_SIG *parsed = strict_der_signature(sig->sig_data);
    if (parsed == NULL) {
        return false;
    }
    ECDSA_SIG_free(parsed);
    EVP_PKEY *pkey = pkey_of(key, false);
    if (pkey == NULL) {
        return false;
    }
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    const bool ok = mctx != NULL
                    && EVP_DigestVerifyInit_ex(mctx, NULL, md, NULL, NULL, pkey, NULL) == 1
                    && EVP_DigestVerify(mctx, sig->sig_data->bytes, (size_t)sig->sig_data->length,
                                        data->bytes, (size_t)data->length) == 1;
    EVP_MD_CTX_free(mctx);
    EVP_PKEY_free(pkey);
    return ok;
}

crypto_buffer *openssl_signature_to_raw(const ecdsa_result *sig)
{
    if (sig == NULL || sig->curve.raw_signature_len != 2 * P521_FIELD_LEN) {
        return NULL;
    }
    ECDSA_SIG *parsed = strict_der_signature(sig->sig_data);
    if (parsed == NULL) {
        return NULL;
    }
    const BIGNUM *r = NULL;
    const BIGNUM *s = NULL;
    ECDSA_SIG_get0(parsed, &r, &s);
    crypto_buffer *raw = crypto_buffer_create_zero(2 * P521_FIELD_LEN);
    if (raw != NULL
        && (BN_bn2binpad(r, raw->bytes, P521_FIELD_LEN) != (int)P521_FIELD_LEN
            || BN_bn2binpad(s, raw->bytes + P521_FIELD_LEN, P521_FIELD_LEN)
                   != (int)P521_FIELD_LEN)) {
        crypto_buffer_destroy(&raw);
    }
    ECDSA_SIG_free(parsed);
    return raw;
}

ecdsa_result *openssl_signature_from_raw(ec_curve curve, digest dg, const crypto_buffer *raw)
{
    if (!curve_is_p521_row(curve) || !buffer_has_bytes(raw) || raw->length != curve.raw_signature_len
        || digest_name(dg.digest_id) == NULL) {
        return NULL;
    }
    BIGNUM *r = BN_bin2bn(raw->bytes, P521_FIELD_LEN, NULL);
    BIGNUM *s = BN_bin2bn(raw->bytes + P521_FIELD_LEN, P521_FIELD_LEN, NULL);
    ECDSA_SIG *sig = ECDSA_SIG_new();
    if (r == NULL || s == NULL || sig == NULL || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return NULL;
    }
    unsigned char *der = NULL;
    const int len = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    crypto_buffer *buf = len > 0 ? crypto_buffer_create_with_bytes(der, (size_t)len) : NULL;
    OPENSSL_free(der);
    ecdsa_result *out = buf != NULL ? ecdsa_result_create(curve, dg, buf) : NULL;
    if (out == NULL) {
        crypto_buffer_destroy(&buf);
    }
    return out;
}

crypto_buffer *openssl_ecdh_shared_secret(const ec_key *local, const ec_key *peer)
{
    if (local == NULL || peer == NULL || !buffer_has_bytes(local->pub_data)
        || !ec_key_has_private(local)) {
        return NULL;
    }
    EVP_PKEY *own = pkey_of(local, true);
    EVP_PKEY *other = own != NULL ? pkey_of(peer, false) : NULL;
    crypto_buffer *secret = NULL;
    EVP_PKEY_CTX *ctx = other != NULL ? EVP_PKEY_CTX_new_from_pkey(NULL, own, NULL) : NULL;
    size_t len = 0;
    /* The peer point was checked on the curve above and P-521 has cofactor 1,
     * so OpenSSL's own (slow) full public-key check adds nothing. */
    if (ctx != NULL && EVP_PKEY_derive_init(ctx) == 1
        && EVP_PKEY_derive_set_peer_ex(ctx, other, 0) == 1
        && EVP_PKEY_derive(ctx, NULL, &len) == 1 && len > 0) {
        secret = crypto_buffer_create_zero(len);
        if (secret != NULL && (EVP_PKEY_derive(ctx, secret->bytes, &len) != 1 || len == 0)) {
            crypto_buffer_destroy_zero(&secret);
        } else if (secret != NULL) {
            secret->length = len;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(other);
    EVP_PKEY_free(own);
    return secret;
}
