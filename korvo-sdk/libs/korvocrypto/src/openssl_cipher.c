/* Random bytes, random keys and one-shot symmetric encryption over libcrypto. */

#include "crypto_engine.h"
#include "openssl_internal.h"

#include <openssl/rand.h>

crypto_buffer *openssl_random_bytes(size_t length)
{
    if (length == 0 || length > OPENSSL_MAX_INPUT) {
        return NULL;
    }
    crypto_buffer *buf = crypto_buffer_create(length);
    if (buf == NULL) {
        return NULL;
    }
    if (RAND_bytes(buf->bytes, (int)length) != 1) {
        crypto_buffer_destroy_zero(&buf);
    }
    return buf;
}

cipher_key *openssl_random_key(cipher c)
{
    crypto_buffer *bytes = openssl_random_bytes(c.key_len);
    if (bytes == NULL) {
        return NULL;
    }
    cipher_key *key = cipher_key_create(c, bytes);
    if (key == NULL) {
        crypto_buffer_destroy_zero(&bytes);
    }
    return key;
}

static bool is_present(const crypto_buffer *buf, uint64_t max_length)
{
    return buf != NULL && buf->bytes != NULL && buf->length > 0 && buf->length <= max_length;
}

/* Additional data is allowed only with an authenticated cipher; an empty one
 * counts as none. */
static bool aad_acceptable(const crypto_buffer *aad, const cipher *c)
{
    if (aad == NULL) {
        return true;
    }
    return c->is_authenticated && (aad->length == 0 || is_present(aad, OPENSSL_MAX_INPUT));
}

/* The key material fits the cipher row it claims. */
static bool key_fits(const cipher_key *key, const cipher *c)
{
    return key->key_data != NULL && key->key_data->bytes != NULL
           && key->key_data->length == c->key_len;
}

/* Runs the cipher over optional additional data, then the input, into out.
 * `ctx` is initialised with key and IV; for decryption the expected tag is set. */
static bool run_cipher(EVP_CIPHER_CTX *ctx, bool encrypt, const crypto_buffer *aad,
                       const crypto_buffer *in, crypto_buffer *out)
{
    int written = 0;
    if (aad != NULL && aad->length > 0
        && EVP_CipherUpdate(ctx, NULL, &written, aad->bytes, (int)aad->length) != 1) {
        return false;
    }
    int produced = 0;
    if (EVP_CipherUpdate(ctx, out->bytes, &produced, in->bytes, (int)in->length) != 1) {
        return false;
    }
    int final_len = 0;
    /* Neither cipher pads, so nothing is left for the final call to write. */
    if ((encrypt ? EVP_EncryptFinal_ex : EVP_DecryptFinal_ex)(ctx, out->bytes + produced,
                                                               &final_len)
        != 1) {
        return false;
    }
    out->length = (uint64_t)produced + (uint64_t)final_len;
    return out->length == in->length;
}

cipher_result *openssl_encrypt_data(const crypto_buffer *plaintext, const crypto_buffer *aad,
                                    const cipher_key *key, const crypto_buffer *iv)
{
    if (key == NULL || !is_present(plaintext, OPENSSL_MAX_INPUT)) {
        return NULL;
    }
    const cipher *c = cipher_find((uint8_t)key->cipher.cipher_id);
    const EVP_CIPHER *evp = openssl_cipher_for(key->cipher.cipher_id);
    if (c == NULL || evp == NULL || !key_fits(key, c)) {
        return NULL;
    }
    if (!aad_acceptable(aad, c)) {
        return NULL;
    }
    /* An IV of another length would be read short or past its end. */
    if (iv != NULL && (iv->bytes == NULL || iv->length != c->iv_len)) {
        return NULL;
    }

    crypto_buffer *used_iv = iv != NULL ? crypto_buffer_copy(iv) : openssl_random_bytes(c->iv_len);
    crypto_buffer *text = crypto_buffer_create((size_t)plaintext->length);
    crypto_buffer *tag = c->is_authenticated ? crypto_buffer_create(c->auth_tag_len) : NULL;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    cipher_result *result = NULL;
    if (used_iv != NULL && text != NULL && (tag != NULL || !c->is_authenticated) && ctx != NULL
        && EVP_EncryptInit_ex(ctx, evp, NULL, key->key_data->bytes, used_iv->bytes) == 1
        && run_cipher(ctx, true, aad, plaintext, text)
        && (tag == NULL
            || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, (int)tag->length, tag->bytes) == 1)) {
        result = cipher_result_create(*c, used_iv, text, tag);
    }
    EVP_CIPHER_CTX_free(ctx);
    if (result == NULL) {
        crypto_buffer_destroy(&used_iv);
        crypto_buffer_destroy_zero(&text);
        crypto_buffer_destroy(&tag);
    }
    return result;
}

crypto_buffer *openssl_decrypt_data(const cipher_result *result, const crypto_buffer *aad,
                                    const cipher_key *key, bool authenticated_only)
{
    if (result == NULL || key == NULL || !is_present(result->cipher_text, OPENSSL_MAX_INPUT)) {
        return NULL;
    }
    const cipher *c = cipher_find((uint8_t)result->cipher.cipher_id);
    const EVP_CIPHER *evp = openssl_cipher_for(result->cipher.cipher_id);
    if (c == NULL || evp == NULL || key->cipher.cipher_id != result->cipher.cipher_id
        || !key_fits(key, c)) {
        return NULL;
    }
    if ((authenticated_only && !c->is_authenticated) || !aad_acceptable(aad, c)) {
        return NULL;
    }
    if (result->iv == NULL || result->iv->bytes == NULL || result->iv->length != c->iv_len) {
        return NULL;
    }
    if (c->is_authenticated
        && (result->auth_tag == NULL || result->auth_tag->bytes == NULL
            || result->auth_tag->length != c->auth_tag_len)) {
        return NULL;
    }

    crypto_buffer *plain = crypto_buffer_create((size_t)result->cipher_text->length);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    bool ok = plain != NULL && ctx != NULL && EVP_DecryptInit_ex(ctx, evp, NULL, NULL, NULL) == 1;
    if (ok && c->is_authenticated) {
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, c->iv_len, NULL) == 1;
    }
    ok = ok && EVP_DecryptInit_ex(ctx, NULL, NULL, key->key_data->bytes, result->iv->bytes) == 1;
    if (ok && c->is_authenticated) {
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, c->auth_tag_len,
                                 result->auth_tag->bytes)
             == 1;
    }
    ok = ok && run_cipher(ctx, false, aad, result->cipher_text, plain);
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        crypto_buffer_destroy_zero(&plain);
    }
    return plain;
}

/* The libcrypto cipher for a cipher id; NULL for any other id. */
const EVP_CIPHER *openssl_cipher_for(uint32_t cipher_id)
{
    switch (cipher_id) {
    case CIPHER_AES256_GCM:
        return EVP_aes_256_gcm();
    case CIPHER_AES256_CTR:
        return EVP_aes_256_ctr();
    default:
        return NULL;
    }
}
