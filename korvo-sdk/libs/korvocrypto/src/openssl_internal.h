#ifndef KORVO_OPENSSL_INTERNAL_H
#define KORVO_OPENSSL_INTERNAL_H

/* Helpers shared by the OpenSSL implementations of the engine's operations. */

#include <limits.h>

#include <openssl/evp.h>

#include "digest.h"

/* Longest input handed to a single libcrypto call: its lengths are ints. */
#define OPENSSL_MAX_INPUT ((uint64_t)INT_MAX)

/* The libcrypto hash selected by digest id alone; NULL for any other id. */
const EVP_MD *openssl_md_for(digest d);

/* Its name as the parameter interfaces (KDF, MAC) want it. */
const char *openssl_md_name_for(digest d);

/* The libcrypto cipher for a cipher id; NULL for any other id. */
const EVP_CIPHER *openssl_cipher_for(uint32_t cipher_id);

#endif
