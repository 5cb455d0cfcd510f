#ifndef KORVO_CRYPTO_FILE_H
#define KORVO_CRYPTO_FILE_H

/* Encryption of open streams and of files, in blocks of 4096 bytes, without
 * holding the data in memory. An encrypted stream has the layout of a
 * serialised cipher result: [cipher id][IV][tag, authenticated only][text],
 * so a small encrypted file can also be read whole and decrypted in memory. */

#include <stdbool.h>
#include <stdio.h>

#include "cipher.h"
#include "crypto_buffer.h"
#include "digest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of every read from an input stream. */
#define CRYPTO_FILE_BLOCK_LEN 4096u

/* Rewinds out and writes the encrypted form of everything readable from in
 * under key (AES-256-GCM or AES-256-CTR, fresh random IV). For GCM the header
 * is rewritten with the final tag at the end. */
bool openssl_encrypt_file(FILE *in, const cipher_key *key, FILE *out);

/* Reads an encrypted stream from in's position and writes the plaintext to
 * out from its position. The header's cipher decides; the key's length must
 * fit it. authenticated_only refuses a cipher without a tag. On any failure,
 * a wrong tag included, what was written to out is truncated away again where
 * out is a regular file. */
bool openssl_decrypt_file(FILE *in, const cipher_key *key, FILE *out, bool authenticated_only);

/* Digest of everything readable from in (SHA-256, SHA-384 or SHA-512). */
crypto_buffer *openssl_hash_file(FILE *in, digest d);

/* The same between paths. The result is written to out_path + ".temp" and
 * renamed to out_path only after the whole stream succeeded; an existing
 * out_path is never replaced. The temporary file is created by this call
 * alone (owner-only, never through a link): when that name is already taken
 * the call fails and leaves it alone; the file it created is always removed. */
bool openssl_encrypt_file_path(const cipher_key *key, const char *in_path, const char *out_path);
bool openssl_decrypt_file_path(const cipher_key *key, const char *in_path, const char *out_path,
                               bool authenticated_only);

#ifdef __cplusplus
}
#endif

#endif
