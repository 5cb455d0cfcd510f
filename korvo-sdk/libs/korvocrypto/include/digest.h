#ifndef KORVO_DIGEST_H
#define KORVO_DIGEST_H

/* The hash functions of the crypto library, named by a small id. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DIGEST_SHA256 = 1,
    DIGEST_SHA384 = 2,
    DIGEST_SHA512 = 3,
};

/* A row of the digest table, held by value: the id and the output length. */
typedef struct digest {
    uint32_t digest_id;
    uint8_t size;
} digest;

/* The row for id 1, 2 or 3; NULL for any other id. */
const digest *digest_find(uint32_t digest_id);

digest digest_sha256(void);
digest digest_sha512(void);

#ifdef __cplusplus
}
#endif

#endif
