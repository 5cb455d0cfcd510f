/* Text encodings of byte buffers: lower-case hex both ways, base-32 out. */

#include "crypto_buffer.h"

#include <string.h>

static const char hex_digits[] = "0123456789abcdef";
static const char base32_alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

crypto_buffer *crypto_hex_encode(const crypto_buffer *buf)
{
    if (buf == NULL || buf->bytes == NULL || buf->length == 0
        || buf->length > (CRYPTO_BUFFER_MAX_LEN - 1) / 2) {
        return NULL;
    }
    const size_t n = (size_t)buf->length;
    crypto_buffer *text = crypto_buffer_create(2 * n + 1);
    if (text == NULL) {
        return NULL;
    }
    for (size_t i = 0; i < n; ++i) {
        text->bytes[2 * i] = (uint8_t)hex_digits[buf->bytes[i] >> 4];
        text->bytes[2 * i + 1] = (uint8_t)hex_digits[buf->bytes[i] & 0x0f];
    }
    text->bytes[2 * n] = 0;
    text->length = 2 * n;
    return text;
}

/* Value of one hex digit, or -1 for any other character. */
static int hex_value(uint8_t c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

crypto_buffer *crypto_hex_decode(const crypto_buffer *text)
{
    if (text == NULL || text->bytes == NULL || text->length > CRYPTO_BUFFER_MAX_LEN) {
        return NULL;
    }
    const uint8_t *end = memchr(text->bytes, 0, (size_t)text->length);
    const size_t chars = end != NULL ? (size_t)(end - text->bytes) : (size_t)text->length;
    if (chars < 2 || chars % 2 != 0) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create(chars / 2);
    if (out == NULL) {
        return NULL;
    }
    for (size_t i = 0; i < chars / 2; ++i) {
        const int high = hex_value(text->bytes[2 * i]);
        const int low = hex_value(text->bytes[2 * i + 1]);
        if (high < 0 || low < 0) {
            /* The text may be a key typed by hand: leave nothing of it behind. */
            crypto_buffer_destroy_zero(&out);
            return NULL;
        }
        out->bytes[i] = (uint8_t)((high << 4) | low);
    }
    return out;
}

/* Writes the first `symbols` 5-bit groups of the 40-bit big-endian number in
 * `group` as base-32 characters. */
static void base32_group(const uint8_t group[5], size_t symbols, uint8_t *out)
{
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) {
        bits = (bits << 8) | group[i];
    }
    for (size_t s = 0; s < symbols; ++s) {
        const unsigned symbol = (unsigned)(bits >> (35 - 5 * s)) & 0x1f;
        out[s] = (uint8_t)base32_alphabet[symbol];
    }
}

crypto_buffer *crypto_base32_encode(const crypto_buffer *buf)
{
    if (buf == NULL || buf->bytes == NULL || buf->length == 0
        || buf->length > (CRYPTO_BUFFER_MAX_LEN - 1) / 8 * 5) {
        return NULL;
    }
    const size_t n = (size_t)buf->length;
    const size_t chars = (8 * n + 4) / 5;
    crypto_buffer *text = crypto_buffer_create_zero(chars + 1);
    if (text == NULL) {
        return NULL;
    }
    size_t in = 0;
    size_t out = 0;
    for (; n - in >= 5; in += 5, out += 8) {
        base32_group(buf->bytes + in, 8, text->bytes + out);
    }
    const size_t rest = n - in;
    if (rest > 0) {
        uint8_t group[5] = { 0 };
        memcpy(group, buf->bytes + in, rest);
        base32_group(group, (8 * rest + 4) / 5, text->bytes + out);
    }
    text->length = chars;
    return text;
}
