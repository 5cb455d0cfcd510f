#include "cipher.h"

#include <stddef.h>

static const cipher cipher_table[] = {
    { CIPHER_AES256_GCM, 32, 12, 16, 1 },
    { CIPHER_AES256_CTR, 32, 16, 0, 0 },
};

const cipher *cipher_find(uint8_t cipher_id)
{
    for (size_t i = 0; i < sizeof cipher_table / sizeof cipher_table[0]; ++i) {
        if (cipher_table[i].cipher_id == cipher_id) {
            return &cipher_table[i];
        }
    }
    return NULL;
}

cipher key_exchange_cipher(void)
{
    return cipher_table[CIPHER_AES256_CTR];
}

static bool has_length(const crypto_buffer *buf, uint64_t length)
{
    return buf != NULL && buf->bytes != NULL && buf->length == length;
}

cipher_key *cipher_key_create(cipher c, crypto_buffer *key_data)
{
    if (!has_length(key_data, c.key_len)) {
        return NULL;
    }
    cipher_key *key = crypto_alloc_zero(sizeof *key);
    if (key == NULL) {
        return NULL;
    }
    key->cipher = c;
    key->key_data = key_data;
    return key;
}

cipher_key *cipher_key_copy(const cipher_key *key)
{
    if (key == NULL) {
        return NULL;
    }
    crypto_buffer *data = crypto_buffer_copy(key->key_data);
    cipher_key *copy = cipher_key_create(key->cipher, data);
    if (copy == NULL) {
        crypto_buffer_destroy_zero(&data);
    }
    return copy;
}

void cipher_key_destroy(cipher_key **key)
{
    if (key == NULL || *key == NULL) {
        return;
    }
    crypto_buffer_destroy_zero(&(*key)->key_data);
    crypto_zero(*key, sizeof **key);
    crypto_free(*key);
    *key = NULL;
}

crypto_buffer *cipher_key_serialize(const cipher_key *key)
{
    if (key == NULL || !has_length(key->key_data, key->cipher.key_len)) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create(1 + (size_t)key->key_data->length);
    if (out == NULL) {
        return NULL;
    }
    out->bytes[0] = (uint8_t)(key->cipher.cipher_id & 0xff);
    if (!crypto_buffer_modify_section(out, key->key_data->bytes, 1,
                                      (size_t)key->key_data->length)) {
        crypto_buffer_destroy_zero(&out);
    }
    return out;
}

cipher_key *cipher_key_from_buffer(const crypto_buffer *buf)
{
    if (buf == NULL || buf->bytes == NULL || buf->length <= 1) {
        return NULL;
    }
    const cipher *c = cipher_find(buf->bytes[0]);
    if (c == NULL || buf->length - 1 < c->key_len) {
        return NULL;
    }
    crypto_buffer *data = crypto_buffer_copy_section(buf, 1, c->key_len);
    cipher_key *key = cipher_key_create(*c, data);
    if (key == NULL) {
        crypto_buffer_destroy_zero(&data);
    }
    return key;
}

bool cipher_key_view(const crypto_buffer *buf, cipher_key *key, crypto_buffer *key_bytes)
{
    if (buf == NULL || buf->bytes == NULL || buf->length <= 1 || key == NULL
        || key_bytes == NULL) {
        return false;
    }
    const cipher *c = cipher_find(buf->bytes[0]);
    if (c == NULL || buf->length - 1 < c->key_len) {
        return false;
    }
    key_bytes->bytes = buf->bytes + 1;
    key_bytes->length = c->key_len;
    key->cipher = *c;
    key->key_data = key_bytes;
    return true;
}

size_t cipher_result_header_len(const cipher *c)
{
    if (c == NULL) {
        return 0;
    }
    return 1 + (size_t)c->iv_len + (c->is_authenticated ? (size_t)c->auth_tag_len : 0);
}

static bool result_parts_valid(cipher c, const crypto_buffer *iv, const crypto_buffer *auth_tag)
{
    if (!has_length(iv, c.iv_len)) {
        return false;
    }
    if (c.is_authenticated || auth_tag != NULL) {
        return has_length(auth_tag, c.auth_tag_len);
    }
    return true;
}

cipher_result *cipher_result_create(cipher c, crypto_buffer *iv, crypto_buffer *cipher_text,
                                    crypto_buffer *auth_tag)
{
    if (!result_parts_valid(c, iv, auth_tag)) {
        return NULL;
    }
    cipher_result *result = crypto_alloc_zero(sizeof *result);
    if (result == NULL) {
        return NULL;
    }
    result->cipher = c;
    result->iv = iv;
    result->cipher_text = cipher_text;
    result->auth_tag = auth_tag;
    return result;
}

cipher_result *cipher_result_copy(const cipher_result *result)
{
    if (result == NULL || !result_parts_valid(result->cipher, result->iv, result->auth_tag)) {
        return NULL;
    }
    crypto_buffer *iv = crypto_buffer_copy(result->iv);
    crypto_buffer *text = NULL;
    crypto_buffer *tag = NULL;
    bool copied = iv != NULL;
    if (copied && result->cipher_text != NULL && result->cipher_text->length > 0) {
        text = crypto_buffer_copy(result->cipher_text);
        copied = text != NULL;
    }
    if (copied && result->auth_tag != NULL) {
        tag = crypto_buffer_copy(result->auth_tag);
        copied = tag != NULL;
    }
    cipher_result *copy = copied ? cipher_result_create(result->cipher, iv, text, tag) : NULL;
    if (copy == NULL) {
        crypto_buffer_destroy(&iv);
        crypto_buffer_destroy(&text);
        crypto_buffer_destroy(&tag);
    }
    return copy;
}

void cipher_result_destroy(cipher_result **result)
{
    if (result == NULL || *result == NULL) {
        return;
    }
    crypto_buffer_destroy(&(*result)->iv);
    crypto_buffer_destroy(&(*result)->cipher_text);
    crypto_buffer_destroy(&(*result)->auth_tag);
    crypto_free(*result);
    *result = NULL;
}

crypto_buffer *cipher_result_serialize(const cipher_result *result)
{
    if (result == NULL || !has_length(result->iv, result->cipher.iv_len)) {
        return NULL;
    }
    const cipher c = result->cipher;
    if (c.is_authenticated && !has_length(result->auth_tag, c.auth_tag_len)) {
        return NULL;
    }
    const uint8_t id = (uint8_t)(c.cipher_id & 0xff);
    const crypto_buffer id_byte = { 1, (uint8_t *)&id };
    const crypto_buffer *parts[4] = {
        &id_byte,
        result->iv,
        c.is_authenticated ? result->auth_tag : NULL,
        result->cipher_text,
    };
    return crypto_buffer_concat_list(parts, 4);
}

cipher_result *cipher_result_from_buffer(const crypto_buffer *buf)
{
    if (buf == NULL || buf->bytes == NULL || buf->length < 1) {
        return NULL;
    }
    const cipher *c = cipher_find(buf->bytes[0]);
    if (c == NULL) {
        return NULL;
    }
    const size_t tag_len = c->is_authenticated ? c->auth_tag_len : 0;
    const size_t header = 1 + (size_t)c->iv_len + tag_len;
    if (buf->length < header) {
        return NULL;
    }
    crypto_buffer *iv = crypto_buffer_copy_section(buf, 1, c->iv_len);
    crypto_buffer *tag = NULL;
    crypto_buffer *text = NULL;
    bool parsed = iv != NULL;
    if (parsed && tag_len > 0) {
        tag = crypto_buffer_copy_section(buf, 1 + (size_t)c->iv_len, tag_len);
        parsed = tag != NULL;
    }
    if (parsed && buf->length > header) {
        text = crypto_buffer_copy_section(buf, header, (size_t)buf->length - header);
        parsed = text != NULL;
    }
    cipher_result *result = parsed ? cipher_result_create(*c, iv, text, tag) : NULL;
    if (result == NULL) {
        crypto_buffer_destroy(&iv);
        crypto_buffer_destroy(&tag);
        crypto_buffer_destroy(&text);
    }
    return result;
}
