#ifndef KORVO_PASSWORD_BLOB_H
#define KORVO_PASSWORD_BLOB_H

/* Password-protected blobs: [kdf id][salt] followed by the serialised cipher
 * result of the data under the key derived from the password. */

#include "cipher.h"
#include "crypto_buffer.h"
#include "crypto_engine.h"
#include "kdf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Protects data under password. algo must be scrypt, cipher authenticated,
 * and algo's output_len equal to the cipher's key_len; NULL otherwise. */
crypto_buffer *password_protect(const crypto_engine *engine, const kdf_algo *algo, cipher c,
                                const crypto_buffer *data, const crypto_buffer *password);

/* The data of a blob made by password_protect; NULL for a wrong password, a
 * tampered blob or a malformed head. */
crypto_buffer *password_unprotect(const crypto_engine *engine, const crypto_buffer *blob,
                                  const crypto_buffer *password);

#ifdef __cplusplus
}
#endif

#endif
