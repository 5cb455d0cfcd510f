#ifndef KORVO_CRYPTO_ALLOC_H
#define KORVO_CRYPTO_ALLOC_H

/* The allocation wrappers every structure of the crypto library goes through. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* n bytes with undefined contents; NULL for n == 0 or when memory runs out. */
void *crypto_alloc(size_t n);

/* n zero bytes; NULL for n == 0 or when memory runs out. */
void *crypto_alloc_zero(size_t n);

/* Frees p; NULL is ignored. */
void crypto_free(void *p);

/* Overwrites n bytes at p with zeros in a way the compiler cannot drop;
 * nothing happens for a NULL p or n == 0. */
void crypto_zero(void *p, size_t n);

#ifdef __cplusplus
}
#endif

#endif
