#ifndef KORVO_CRYPTO_CTX_H
#define KORVO_CRYPTO_CTX_H

/* What a signed-in device holds to do its cryptography: its derived device
 * identifiers, the account's root keys, the device's storage keys and the
 * crypto context that ties them to the device's identity chain. */

#include <stdbool.h>
#include <stdint.h>

#include "cipher.h"
#include "crypto_buffer.h"
#include "crypto_engine.h"
#include "ec_key.h"
#include "identity.h"
#include "node.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Packet format version a context writes. */
#define CRYPTO_CTX_PACKET_VERSION 4u

/* The device's identifiers, derived from a system identifier text T and a
 * device salt S: system_id_hash = SHA-256(T); H = SHA-512(T || S),
 * msg_device_id = H[0..31], srv_comm_id = H[32..63]. */
typedef struct dev_info {
    crypto_buffer *dev_salt;       /* 64 random bytes, or a stored salt */
    crypto_buffer *system_id_hash; /* 32 bytes */
    crypto_buffer *msg_device_id;  /* 32 bytes: this device in key exchanges */
    crypto_buffer *srv_comm_id;    /* 32 bytes */
} dev_info;

/* The account's long-term secrets. */
typedef struct root_keys {
    ec_key *node_signature_root;     /* root identity's signing key, private part present */
    cipher_key *node_storage_root;   /* root of every device's local storage key */
    cipher_key *remote_storage_root; /* the remote storage key itself */
} root_keys;

typedef struct storage_keys {
    cipher_key *local_storage;  /* data kept on this device */
    cipher_key *remote_storage; /* data kept on the server; the same on every device */
} storage_keys;

typedef struct crypto_ctx {
    crypto_engine engine;
    dev_info *dev_info;
    identity_chain *id_chain;
    storage_keys *storage_keys;
    cipher_key *packet_header_key; /* key of the headers of packets this device sends */
    uint8_t packet_version;
} crypto_ctx;

typedef struct ctx_gen_result {
    crypto_ctx *ctx;
    cipher_key *export_key; /* encrypts the exported root keys */
    root_keys *root_keys;
} ctx_gen_result;

/* Every function answers a missing argument or a failed step with NULL and
 * frees (zeroing secrets) whatever it had built. Creates take ownership of
 * the structures handed to them only on success. */

dev_info *dev_info_create_random(const crypto_engine *engine, const crypto_buffer *system_id);
/* Takes ownership of dev_salt on success. */
dev_info *dev_info_create(const crypto_engine *engine, crypto_buffer *dev_salt,
                          const crypto_buffer *system_id);
dev_info *dev_info_copy(const dev_info *info);
void dev_info_destroy(dev_info **info);

/* Two random keys of the default cipher and a key pair on the default curve. */
root_keys *root_keys_generate(const crypto_engine *engine);
root_keys *root_keys_copy(const root_keys *keys);
void root_keys_destroy(root_keys **keys);
/* Record root_keys, version 1: the DER private signing key and both storage
 * roots as serialised cipher keys. */
crypto_buffer *root_keys_serialize(const root_keys *keys);
/* The serialised root keys encrypted under export_key (random IV). */
cipher_result *root_keys_export(const root_keys *keys, const crypto_engine *engine,
                                const cipher_key *export_key);
/* Needs version 0 or 1, both storage roots and a signing key that imports
 * as a private key. */
root_keys *root_keys_from_buffer(const crypto_engine *engine, const crypto_buffer *buf);
/* remote = a copy of the remote storage root; local = a key of the storage
 * root's cipher made of SHA-256(storage root bytes || system_id_hash). */
storage_keys *root_keys_to_storage_keys(const root_keys *keys, const crypto_engine *engine,
                                        const dev_info *info);

/* Takes ownership of both keys on success. */
storage_keys *storage_keys_create(cipher_key *local_storage, cipher_key *remote_storage);
storage_keys *storage_keys_copy(const storage_keys *keys);
void storage_keys_destroy(storage_keys **keys);
/* Record storage_keys, version 1, both keys serialised. */
crypto_buffer *storage_keys_serialize(const storage_keys *keys);
/* Needs version 1 and two valid serialised cipher keys. */
storage_keys *storage_keys_from_buffer(const crypto_buffer *buf);

/* SHA-256(root identifier || node identifier) as a key of cipher c. */
cipher_key *packet_header_key_derive(const crypto_engine *engine, cipher c,
                                     const identity_chain *chain);

/* Takes ownership of info, chain and keys on success; derives the header key
 * with the engine's default cipher and writes packet version 4. */
crypto_ctx *crypto_ctx_create(const crypto_engine *engine, dev_info *info, identity_chain *chain,
                              storage_keys *keys);
/* Deep copy; keeps the source's packet version. */
crypto_ctx *crypto_ctx_copy(const crypto_ctx *ctx);
void crypto_ctx_destroy(crypto_ctx **ctx);

/* Encryption under the local or remote storage key: no additional data,
 * random IV. Decryption accepts authenticated ciphers only. */
cipher_result *crypto_ctx_encrypt_local(const crypto_ctx *ctx, const crypto_buffer *data);
cipher_result *crypto_ctx_encrypt_remote(const crypto_ctx *ctx, const crypto_buffer *data);
crypto_buffer *crypto_ctx_decrypt_local(const crypto_ctx *ctx, const cipher_result *result);
crypto_buffer *crypto_ctx_decrypt_remote(const crypto_ctx *ctx, const cipher_result *result);

/* A new ephemeral key pair with key id `identifier`, signed by the context's
 * node identity. */
ephemeral_keypair *ephemeral_keypair_generate(const crypto_ctx *ctx, uint64_t identifier);

/* Context generation. `info` is copied; `user_id` (the account's identifier
 * bytes) becomes the root identity's identifier; the node identity gets 32
 * fresh random identifier bytes, so every context has its own header key. */
ctx_gen_result *crypto_ctx_generate(const crypto_engine *engine, const dev_info *info,
                                    const crypto_buffer *user_id);
ctx_gen_result *crypto_ctx_generate_with_sig_key(const crypto_engine *engine, const dev_info *info,
                                                 const ec_key *sig_key,
                                                 const crypto_buffer *user_id);
ctx_gen_result *crypto_ctx_generate_with_root_keys(const crypto_engine *engine,
                                                   const dev_info *info, const root_keys *keys,
                                                   const crypto_buffer *user_id);
/* From exported root keys (a serialised cipher result) and their export key;
 * the result's export key is a copy of export_key. */
ctx_gen_result *crypto_ctx_import(const crypto_engine *engine, const dev_info *info,
                                  const crypto_buffer *exported_root_keys,
                                  const cipher_key *export_key, const crypto_buffer *user_id);
/* As crypto_ctx_import after unprotecting the export key with the password. */
ctx_gen_result *crypto_ctx_import_with_password(const crypto_engine *engine, const dev_info *info,
                                                const crypto_buffer *protected_export_key,
                                                const crypto_buffer *password,
                                                const crypto_buffer *exported_root_keys,
                                                const crypto_buffer *user_id);
void ctx_gen_result_destroy(ctx_gen_result **result);

/* The exported root keys: serialised cipher result under the export key. */
crypto_buffer *ctx_gen_result_export_root_keys(const ctx_gen_result *result);
/* The export key protected by the password (scrypt N = 2^17, r = 8, p = 1,
 * the default cipher). */
crypto_buffer *ctx_gen_result_export_key(const ctx_gen_result *result,
                                         const crypto_buffer *password);
cipher_key *export_key_from_password(const crypto_engine *engine, const crypto_buffer *blob,
                                     const crypto_buffer *password);
/* The context's storage keys protected by the password, as above. */
crypto_buffer *crypto_ctx_export_storage_keys(const crypto_ctx *ctx,
                                              const crypto_buffer *password);
storage_keys *storage_keys_from_password(const crypto_engine *engine, const crypto_buffer *blob,
                                         const crypto_buffer *password);

#ifdef __cplusplus
}
#endif

#endif
