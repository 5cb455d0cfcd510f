#include "crypto_array.h"

#include <string.h>

crypto_array *crypto_array_create(uint32_t count, uint8_t item_type, crypto_array_copy_fn copy_item,
                                  crypto_array_destroy_fn destroy_item)
{
    if (copy_item == NULL || destroy_item == NULL
        || (uint64_t)count * sizeof(void *) > CRYPTO_BUFFER_MAX_LEN) {
        return NULL;
    }
    crypto_array *array = crypto_alloc_zero(sizeof *array);
    if (array == NULL) {
        return NULL;
    }
    if (count > 0) {
        array->items = crypto_buffer_create_zero((size_t)count * sizeof(void *));
        if (array->items == NULL) {
            crypto_free(array);
            return NULL;
        }
    }
    array->count = count;
    array->item_type = item_type;
    array->copy_item = copy_item;
    array->destroy_item = destroy_item;
    return array;
}

static bool slot_valid(const crypto_array *array, uint32_t index)
{
    return array != NULL && index < array->count && array->items != NULL
           && array->items->length >= ((uint64_t)index + 1) * sizeof(void *);
}

static void *slot_read(const crypto_array *array, uint32_t index)
{
    void *item = NULL;
    memcpy(&item, array->items->bytes + (size_t)index * sizeof(void *), sizeof item);
    return item;
}

static void slot_write(crypto_array *array, uint32_t index, void *item)
{
    memcpy(array->items->bytes + (size_t)index * sizeof(void *), &item, sizeof item);
}

void *crypto_array_get(const crypto_array *array, uint32_t index, bool copy)
{
    if (!slot_valid(array, index)) {
        return NULL;
    }
    void *item = slot_read(array, index);
    if (item == NULL || !copy) {
        return item;
    }
    return array->copy_item(item);
}

bool crypto_array_set(crypto_array *array, uint32_t index, void *item, bool copy)
{
    if (!slot_valid(array, index)) {
        return false;
    }
    if (!copy) {
        slot_write(array, index, item);
        return true;
    }
    if (item == NULL) {
        return false;
    }
    void *fresh = array->copy_item(item);
    if (fresh == NULL) {
        return false;
    }
    void *previous = slot_read(array, index);
    if (previous != NULL) {
        array->destroy_item(previous);
    }
    slot_write(array, index, fresh);
    return true;
}

void crypto_array_destroy(crypto_array **array, bool destroy_items)
{
    if (array == NULL || *array == NULL) {
        return;
    }
    crypto_array *a = *array;
    if (destroy_items && a->items != NULL) {
        for (uint32_t i = 0; i < a->count && slot_valid(a, i); ++i) {
            void *item = slot_read(a, i);
            if (item != NULL) {
                a->destroy_item(item);
            }
        }
    }
    crypto_buffer_destroy(&a->items);
    crypto_free(a);
    *array = NULL;
}
