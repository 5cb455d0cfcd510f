#include "crypto_alloc.h"

#include <stdlib.h>

#include <openssl/crypto.h>

void *crypto_alloc(size_t n)
{
    if (n == 0) {
        return NULL;
    }
    return malloc(n);
}

void *crypto_alloc_zero(size_t n)
{
    if (n == 0) {
        return NULL;
    }
    return calloc(1, n);
}

void crypto_free(void *p)
{
    free(p);
}

void crypto_zero(void *p, size_t n)
{
    if (p == NULL || n == 0) {
        return;
    }
    OPENSSL_cleanse(p, n);
}
