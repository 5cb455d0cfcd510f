#ifndef KORVO_CRYPTO_ARRAY_H
#define KORVO_CRYPTO_ARRAY_H

/* A fixed-size array of owned items (nodes or key exchanges) with the
 * functions that copy and destroy one item. */

#include <stdbool.h>
#include <stdint.h>

#include "crypto_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CRYPTO_ARRAY_NODES = 1,
    CRYPTO_ARRAY_KEY_EXCHANGES = 2,
};

/* Deep copy of one item; NULL on failure. */
typedef void *(*crypto_array_copy_fn)(const void *item);
/* Destroys one item. */
typedef void (*crypto_array_destroy_fn)(void *item);

typedef struct crypto_array {
    uint32_t count;      /* slots, fixed at creation */
    uint8_t item_type;   /* CRYPTO_ARRAY_NODES or CRYPTO_ARRAY_KEY_EXCHANGES */
    crypto_array_copy_fn copy_item;
    crypto_array_destroy_fn destroy_item;
    crypto_buffer *items; /* count item pointers, all empty at first; NULL when count is 0 */
} crypto_array;

/* An array of count empty slots; both functions are required. */
crypto_array *crypto_array_create(uint32_t count, uint8_t item_type, crypto_array_copy_fn copy_item,
                                  crypto_array_destroy_fn destroy_item);

/* The item at index (or a copy of it when copy is set); NULL for an index
 * beyond the array or an empty slot. */
void *crypto_array_get(const crypto_array *array, uint32_t index, bool copy);

/* With copy set, stores a copy of item and destroys the slot's previous item.
 * Without it, stores item itself and leaves any previous item alone: the
 * caller keeps track of what it handed over. */
bool crypto_array_set(crypto_array *array, uint32_t index, void *item, bool copy);

/* Frees the array and, with destroy_items set, every item in it; sets *array
 * to NULL. */
void crypto_array_destroy(crypto_array **array, bool destroy_items);

#ifdef __cplusplus
}
#endif

#endif
