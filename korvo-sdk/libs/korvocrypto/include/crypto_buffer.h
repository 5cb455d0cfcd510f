#ifndef KORVO_CRYPTO_BUFFER_H
#define KORVO_CRYPTO_BUFFER_H

/* The byte buffer that carries every key, salt, cipher text, signature and
 * serialised record through the crypto library, with its two text encodings. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "crypto_alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest length a buffer can be created with. */
#define CRYPTO_BUFFER_MAX_LEN ((size_t)2147483631u) /* 0x7FFFFFEF */

/* A buffer owns its bytes. It is created with 1..CRYPTO_BUFFER_MAX_LEN bytes;
 * producers may shorten `length` afterwards (the allocation stays as it was),
 * so a buffer seen later can be shorter than its allocation, rarely even 0. */
typedef struct crypto_buffer {
    uint64_t length;
    uint8_t *bytes;
} crypto_buffer;

/* A memcmp-shaped comparison: 0 when the len bytes at a and b are equal. */
typedef int (*crypto_compare_fn)(const void *a, const void *b, size_t len);

/* Every function below returns a new buffer, or NULL on a NULL argument, a
 * length out of range or an allocation failure. Inputs are never changed. */

crypto_buffer *crypto_buffer_create(size_t length);      /* contents undefined */
crypto_buffer *crypto_buffer_create_zero(size_t length); /* zero-filled */
crypto_buffer *crypto_buffer_create_with_bytes(const uint8_t *bytes, size_t length);

/* Deep copy; NULL when the source has no bytes or a length of 0. */
crypto_buffer *crypto_buffer_copy(const crypto_buffer *buf);

/* `length` bytes of buf starting at `offset`; the section must lie inside buf. */
crypto_buffer *crypto_buffer_copy_section(const crypto_buffer *buf, size_t offset, size_t length);

/* a followed by b; the sum of the lengths must be 1..CRYPTO_BUFFER_MAX_LEN. */
crypto_buffer *crypto_buffer_concat(const crypto_buffer *a, const crypto_buffer *b);

/* The entries joined in order, allocated once. NULL entries and entries of
 * length 0 are skipped; count must be at least 1 and the total 1..MAX. */
crypto_buffer *crypto_buffer_concat_list(const crypto_buffer *const *list, uint8_t count);

/* Copies `length` bytes over buf at `offset`; the section must lie inside buf. */
bool crypto_buffer_modify_section(crypto_buffer *buf, const uint8_t *bytes, size_t offset,
                                  size_t length);

/* True when both exist, have equal lengths and `compare` (memcmp when NULL)
 * reports equal bytes. Secrets are compared with a constant-time `compare`. */
bool crypto_buffer_is_equal(const crypto_buffer *a, const crypto_buffer *b,
                            crypto_compare_fn compare);

/* Frees the bytes and the structure and sets *buf to NULL; a NULL address or
 * pointer is ignored. The _zero form overwrites `length` bytes first and is the
 * one for key material and plaintext. Only a buffer made by this library's
 * create, copy or concat functions may be destroyed: destroying one that the
 * caller put together itself (a struct on the stack, a view of someone
 * else's bytes) is undefined behaviour. */
void crypto_buffer_destroy(crypto_buffer **buf);
void crypto_buffer_destroy_zero(crypto_buffer **buf);

/* Lower-case hex text of the bytes: length 2n, with a zero byte just beyond. */
crypto_buffer *crypto_hex_encode(const crypto_buffer *buf);

/* Bytes of hex text. The text ends at its first zero byte or at the buffer's
 * length, whichever comes first. Upper- and lower-case digits are accepted;
 * any other character, an odd number of digits or fewer than two digits
 * gives NULL, so a mistyped key never turns silently into other bytes. */
crypto_buffer *crypto_hex_decode(const crypto_buffer *text);

/* Base-32 text over "0123456789ABCDEFGHJKMNPQRSTVWXYZ", no padding characters:
 * ceil(8n / 5) characters for n bytes, with a zero byte just beyond them. */
crypto_buffer *crypto_base32_encode(const crypto_buffer *buf);

#ifdef __cplusplus
}
#endif

#endif
