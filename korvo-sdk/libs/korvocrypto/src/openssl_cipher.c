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

/* Runs the cipher over optional additional data, then the len bytes at in,
 * into out. `ctx` is initialised with key and IV; for decryption the
 * expected tag is set. */
static bool run_cipher(EVP_CIPHER_CTX *ctx, bool encrypt, const crypto_buffer *aad,
                       const uint8_t *in, size_t len, uint8_t *out)
{
    int written = 0;
    if (aad != NULL && aad->length > 0
        && EVP_CipherUpdate(ctx, NULL, &written, aad->bytes, (int)aad->length) != 1) {
        return false;
    }
    int produced = 0;
    if (EVP_CipherUpdate(ctx, out, &produced, in, (int)len) != 1) {
        return false;
    }
    int final_len = 0;
    /* Neither cipher pads, so nothing is left for the final call to write. */
    if ((encrypt ? EVP_EncryptFinal_ex : EVP_DecryptFinal_ex)(ctx, out + produced, &final_len)
        != 1) {
        return false;
    }
    return (size_t)produced + (size_t)final_len == len;
}

/* Encrypts len bytes at in into out under key and the IV of c's iv_len; an
 * authenticated cipher writes its tag to tag. */
static bool seal(const cipher *c, const EVP_CIPHER *evp, const cipher_key *key, const uint8_t *iv,
                 const crypto_buffer *aad, const uint8_t *in, size_t len, uint8_t *out,
                 uint8_t *tag)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const bool ok
        = ctx != NULL && EVP_EncryptInit_ex(ctx, evp, NULL, key->key_data->bytes, iv) == 1
          && run_cipher(ctx, true, aad, in, len, out)
          && (!c->is_authenticated
              || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, c->auth_tag_len, tag) == 1);
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

/* Decrypts len bytes at in into out; an authenticated cipher checks tag. */
static bool open_sealed(const cipher *c, const EVP_CIPHER *evp, const cipher_key *key,
                        const uint8_t *iv, const uint8_t *tag, const crypto_buffer *aad,
                        const uint8_t *in, size_t len, uint8_t *out)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx != NULL && EVP_DecryptInit_ex(ctx, evp, NULL, NULL, NULL) == 1;
    if (ok && c->is_authenticated) {
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, c->iv_len, NULL) == 1;
    }
    ok = ok && EVP_DecryptInit_ex(ctx, NULL, NULL, key->key_data->bytes, iv) == 1;
    if (ok && c->is_authenticated) {
        /* libcrypto only reads the tag; its interface is not const. */
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, c->auth_tag_len, (void *)tag) == 1;
    }
    ok = ok && run_cipher(ctx, false, aad, in, len, out);
    EVP_CIPHER_CTX_free(ctx);
    return ok;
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
    cipher_result *result = NULL;
    if (used_iv != NULL && text != NULL && (tag != NULL || !c->is_authenticated)
        && seal(c, evp, key, used_iv->bytes, aad, plaintext->bytes, (size_t)plaintext->length,
                text->bytes, tag != NULL ? tag->bytes : NULL)) {
        result = cipher_result_create(*c, used_iv, text, tag);
    }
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

    const size_t len = (size_t)result->cipher_text->length;
    crypto_buffer *plain = crypto_buffer_create(len);
    const bool ok = plain != NULL
                    && open_sealed(c, evp, key, result->iv->bytes,
                                   c->is_authenticated ? result->auth_tag->bytes : NULL, aad,
                                   result->cipher_text->bytes, len, plain->bytes);
    if (!ok) {
        crypto_buffer_destroy_zero(&plain);
    }
    return plain;
}

bool openssl_encrypt_into(const crypto_buffer *plaintext, const cipher_key *key, uint8_t *out,
                          size_t out_len)
{
    if (key == NULL || out == NULL || !is_present(plaintext, OPENSSL_MAX_INPUT)) {
        return false;
    }
    const cipher *c = cipher_find((uint8_t)key->cipher.cipher_id);
    const EVP_CIPHER *evp = openssl_cipher_for(key->cipher.cipher_id);
    const size_t header = cipher_result_header_len(c);
    if (c == NULL || evp == NULL || !key_fits(key, c)
        || out_len != header + (size_t)plaintext->length) {
        return false;
    }
    uint8_t *iv = out + 1;
    uint8_t *tag = c->is_authenticated ? iv + c->iv_len : NULL;
    out[0] = (uint8_t)c->cipher_id;
    return RAND_bytes(iv, c->iv_len) == 1
           && seal(c, evp, key, iv, NULL, plaintext->bytes, (size_t)plaintext->length,
                   out + header, tag);
}

bool openssl_decrypt_from(const crypto_buffer *sealed, const cipher_key *key,
                          bool authenticated_only, uint8_t *out, size_t out_len)
{
    if (sealed == NULL || sealed->bytes == NULL || key == NULL || out == NULL || out_len == 0
        || out_len > OPENSSL_MAX_INPUT) {
        return false;
    }
    const cipher *c = cipher_find(sealed->bytes[0]);
    const EVP_CIPHER *evp = c != NULL ? openssl_cipher_for(c->cipher_id) : NULL;
    const size_t header = cipher_result_header_len(c);
    bool ok = evp != NULL && sealed->length == header + out_len
              && key->cipher.cipher_id == c->cipher_id && key_fits(key, c)
              && (!authenticated_only || c->is_authenticated);
    if (ok) {
        const uint8_t *iv = sealed->bytes + 1;
        ok = open_sealed(c, evp, key, iv, c->is_authenticated ? iv + c->iv_len : NULL, NULL,
                         sealed->bytes + header, out_len, out);
    }
    if (!ok) {
        crypto_zero(out, out_len);
    }
    return ok;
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
