#include "crypto_buffer.h"

#include <stddef.h>
#include <string.h>

/* A buffer lives in one allocation: this block, then its bytes. The block
 * remembers how many bytes were allocated, so that destroying a buffer whose
 * length a producer shortened still zeroes and frees everything it owns. */
typedef struct buffer_block {
    size_t capacity;
    crypto_buffer buffer;
} buffer_block;

static buffer_block *block_of(crypto_buffer *buf)
{
    return (buffer_block *)((char *)buf - offsetof(buffer_block, buffer));
}

static crypto_buffer *buffer_new(size_t length, bool zero)
{
    if (length == 0 || length > CRYPTO_BUFFER_MAX_LEN) {
        return NULL;
    }
    const size_t total = sizeof(buffer_block) + length;
    buffer_block *block = zero ? crypto_alloc_zero(total) : crypto_alloc(total);
    if (block == NULL) {
        return NULL;
    }
    block->capacity = length;
    block->buffer.length = length;
    block->buffer.bytes = (uint8_t *)(block + 1);
    return &block->buffer;
}

crypto_buffer *crypto_buffer_create(size_t length)
{
    return buffer_new(length, false);
}

crypto_buffer *crypto_buffer_create_zero(size_t length)
{
    return buffer_new(length, true);
}

crypto_buffer *crypto_buffer_create_with_bytes(const uint8_t *bytes, size_t length)
{
    if (bytes == NULL) {
        return NULL;
    }
    crypto_buffer *buf = buffer_new(length, false);
    if (buf != NULL) {
        memcpy(buf->bytes, bytes, length);
    }
    return buf;
}

crypto_buffer *crypto_buffer_copy(const crypto_buffer *buf)
{
    if (buf == NULL || buf->bytes == NULL || buf->length == 0
        || buf->length > CRYPTO_BUFFER_MAX_LEN) {
        return NULL;
    }
    return crypto_buffer_create_with_bytes(buf->bytes, (size_t)buf->length);
}

/* The section [offset, offset + length) must lie inside buf and both values
 * within the limits every buffer obeys. */
static bool section_is_valid(const crypto_buffer *buf, size_t offset, size_t length)
{
    return buf != NULL && buf->bytes != NULL && offset <= CRYPTO_BUFFER_MAX_LEN - 1
           && length >= 1 && length <= CRYPTO_BUFFER_MAX_LEN - 1
           && offset + length <= CRYPTO_BUFFER_MAX_LEN && offset + length <= buf->length;
}

crypto_buffer *crypto_buffer_copy_section(const crypto_buffer *buf, size_t offset, size_t length)
{
    if (!section_is_valid(buf, offset, length)) {
        return NULL;
    }
    return crypto_buffer_create_with_bytes(buf->bytes + offset, length);
}

crypto_buffer *crypto_buffer_concat(const crypto_buffer *a, const crypto_buffer *b)
{
    if (a == NULL || b == NULL) {
        return NULL;
    }
    const crypto_buffer *pair[2] = { a, b };
    if (a->length > CRYPTO_BUFFER_MAX_LEN || b->length > CRYPTO_BUFFER_MAX_LEN) {
        return NULL;
    }
    return crypto_buffer_concat_list(pair, 2);
}

crypto_buffer *crypto_buffer_concat_list(const crypto_buffer *const *list, uint8_t count)
{
    if (list == NULL || count == 0) {
        return NULL;
    }
    size_t total = 0;
    for (uint8_t i = 0; i < count; ++i) {
        const crypto_buffer *entry = list[i];
        if (entry == NULL || entry->length == 0) {
            continue;
        }
        if (entry->bytes == NULL || entry->length > CRYPTO_BUFFER_MAX_LEN - total) {
            return NULL;
        }
        total += (size_t)entry->length;
    }
    crypto_buffer *joined = buffer_new(total, false);
    if (joined == NULL) {
        return NULL;
    }
    uint8_t *out = joined->bytes;
    for (uint8_t i = 0; i < count; ++i) {
        const crypto_buffer *entry = list[i];
        if (entry == NULL || entry->length == 0) {
            continue;
        }
        memcpy(out, entry->bytes, (size_t)entry->length);
        out += entry->length;
    }
    return joined;
}

bool crypto_buffer_modify_section(crypto_buffer *buf, const uint8_t *bytes, size_t offset,
                                  size_t length)
{
    if (bytes == NULL || !section_is_valid(buf, offset, length)) {
        return false;
    }
    memmove(buf->bytes + offset, bytes, length);
    return true;
}

static int plain_compare(const void *a, const void *b, size_t len)
{
    return len == 0 ? 0 : memcmp(a, b, len);
}

bool crypto_buffer_is_equal(const crypto_buffer *a, const crypto_buffer *b,
                            crypto_compare_fn compare)
{
    if (a == NULL || b == NULL || a->length != b->length) {
        return false;
    }
    if (a->length > 0 && (a->bytes == NULL || b->bytes == NULL)) {
        return false;
    }
    if (compare == NULL) {
        compare = plain_compare;
    }
    return compare(a->bytes, b->bytes, (size_t)a->length) == 0;
}

void crypto_buffer_destroy(crypto_buffer **buf)
{
    if (buf == NULL || *buf == NULL) {
        return;
    }
    crypto_free(block_of(*buf));
    *buf = NULL;
}

void crypto_buffer_destroy_zero(crypto_buffer **buf)
{
    if (buf == NULL || *buf == NULL) {
        return;
    }
    buffer_block *block = block_of(*buf);
    crypto_zero(block->buffer.bytes, block->capacity);
    crypto_free(block);
    *buf = NULL;
}
