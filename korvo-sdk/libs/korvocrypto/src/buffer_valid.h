#ifndef KORVO_BUFFER_VALID_H
#define KORVO_BUFFER_VALID_H

/* The one validity check the library's sources share: a buffer that exists
 * and carries at least one byte. Internal; not part of the public headers. */

#include <stdbool.h>
#include <stddef.h>

#include "crypto_buffer.h"

static inline bool buffer_has_bytes(const crypto_buffer *buf)
{
    return buf != NULL && buf->bytes != NULL && buf->length > 0;
}

#endif
