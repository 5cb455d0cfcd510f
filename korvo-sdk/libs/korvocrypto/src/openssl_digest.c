/* Digests, HMAC and HKDF over libcrypto. */

#include "crypto_engine.h"
#include "openssl_internal.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

const EVP_MD *openssl_md_for(digest d)
{
    switch (d.digest_id) {
    case DIGEST_SHA256:
        return EVP_sha256();
    case DIGEST_SHA384:
        return EVP_sha384();
    case DIGEST_SHA512:
        return EVP_sha512();
    default:
        return NULL;
    }
}

const char *openssl_md_name_for(digest d)
{
    switch (d.digest_id) {
    case DIGEST_SHA256:
        return "SHA2-256";
    case DIGEST_SHA384:
        return "SHA2-384";
    case DIGEST_SHA512:
        return "SHA2-512";
    default:
        return NULL;
    }
}

/* Data that may be empty: present, and with bytes whenever it has a length. */
static bool is_data(const crypto_buffer *buf)
{
    return buf != NULL && (buf->length == 0 || buf->bytes != NULL)
           && buf->length <= OPENSSL_MAX_INPUT;
}

/* The size the library's table gives this id, 0 for an unknown one. */
static size_t size_of(digest d)
{
    const digest *row = digest_find(d.digest_id);
    return row != NULL ? row->size : 0;
}

crypto_buffer *openssl_hash_data(const crypto_buffer *data, const crypto_buffer *data2, digest d)
{
    const EVP_MD *md = openssl_md_for(d);
    if (md == NULL || !is_data(data) || (data2 != NULL && !is_data(data2))) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create(size_of(d));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned int out_len = 0;
    const bool ok = out != NULL && ctx != NULL && EVP_DigestInit_ex(ctx, md, NULL) == 1
                    && EVP_DigestUpdate(ctx, data->bytes, (size_t)data->length) == 1
                    && (data2 == NULL
                        || EVP_DigestUpdate(ctx, data2->bytes, (size_t)data2->length) == 1)
                    && EVP_DigestFinal_ex(ctx, out->bytes, &out_len) == 1
                    && out_len == out->length;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        crypto_buffer_destroy(&out);
    }
    return out;
}

crypto_buffer *openssl_hmac_compute(const crypto_buffer *data, const crypto_buffer *key, digest d)
{
    const EVP_MD *md = openssl_md_for(d);
    if (md == NULL || !is_data(data) || !is_data(key)) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create(size_of(d));
    if (out == NULL) {
        return NULL;
    }
    /* libcrypto reads a NULL key as "no key given"; an empty key is a key. */
    static const uint8_t empty = 0;
    unsigned int out_len = 0;
    if (HMAC(md, key->length > 0 ? key->bytes : &empty, (int)key->length,
             data->length > 0 ? data->bytes : &empty, (size_t)data->length, out->bytes, &out_len)
            == NULL
        || out_len != out->length) {
        crypto_buffer_destroy_zero(&out);
    }
    return out;
}

bool openssl_hmac_check(const crypto_buffer *data, const crypto_buffer *key, digest d,
                        const crypto_buffer *expected)
{
    if (expected == NULL) {
        return false;
    }
    crypto_buffer *computed = openssl_hmac_compute(data, key, d);
    if (computed == NULL) {
        return false;
    }
    const bool equal = crypto_buffer_is_equal(computed, expected, CRYPTO_memcmp);
    crypto_buffer_destroy_zero(&computed);
    return equal;
}

/* One HKDF derivation in the given mode. */
static crypto_buffer *hkdf_run(int mode, const crypto_buffer *key, const crypto_buffer *salt,
                               const crypto_buffer *info, digest d, size_t length)
{
    const char *md_name = openssl_md_name_for(d);
    if (md_name == NULL || key == NULL || key->bytes == NULL || key->length == 0
        || key->length > OPENSSL_MAX_INPUT || length == 0 || length > CRYPTO_BUFFER_MAX_LEN) {
        return NULL;
    }
    if ((salt != NULL && !is_data(salt))
        || (info != NULL && (!is_data(info) || info->length > CRYPTO_HKDF_MAX_INFO_LEN))) {
        return NULL;
    }
    /* An empty salt or info is the same as none. */
    if (salt != NULL && salt->length == 0) {
        salt = NULL;
    }
    if (info != NULL && info->length == 0) {
        info = NULL;
    }

    OSSL_PARAM params[6];
    size_t n = 0;
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, (char *)md_name, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key->bytes,
                                                    (size_t)key->length);
    if (salt != NULL) {
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt->bytes,
                                                        (size_t)salt->length);
    }
    if (info != NULL) {
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info->bytes,
                                                        (size_t)info->length);
    }
    params[n] = OSSL_PARAM_construct_end();

    EVP_KDF *kdf = EVP_KDF_fetch(NULL, OSSL_KDF_NAME_HKDF, NULL);
    EVP_KDF_CTX *ctx = kdf != NULL ? EVP_KDF_CTX_new(kdf) : NULL;
    crypto_buffer *out = crypto_buffer_create(length);
    if (ctx == NULL || out == NULL || EVP_KDF_derive(ctx, out->bytes, length, params) != 1) {
        crypto_buffer_destroy_zero(&out);
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return out;
}

crypto_buffer *hkdf_extract_expand(const crypto_buffer *key, const crypto_buffer *salt,
                                   const crypto_buffer *info, digest d, size_t length)
{
    return hkdf_run(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, key, salt, info, d, length);
}

crypto_buffer *hkdf_expand_only(const crypto_buffer *prk, const crypto_buffer *info, digest d,
                                size_t length)
{
    return hkdf_run(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, NULL, info, d, length);
}
