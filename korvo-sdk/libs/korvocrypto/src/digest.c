#include "digest.h"

#include <stddef.h>

static const digest digest_table[] = {
    { DIGEST_SHA256, 32 },
    { DIGEST_SHA384, 48 },
    { DIGEST_SHA512, 64 },
};

const digest *digest_find(uint32_t digest_id)
{
    for (size_t i = 0; i < sizeof digest_table / sizeof digest_table[0]; ++i) {
        if (digest_table[i].digest_id == digest_id) {
            return &digest_table[i];
        }
    }
    return NULL;
}

digest digest_sha256(void)
{
    return digest_table[0];
}

digest digest_sha512(void)
{
    return digest_table[2];
}
