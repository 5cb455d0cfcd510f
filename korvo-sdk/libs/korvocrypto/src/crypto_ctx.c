/* Device identifiers, root keys, storage keys and the crypto context. */

#include "crypto_ctx.h"
#include "buffer_valid.h"

#include "crypto_alloc.h"
#include "ctx_ops.h"
#include "digest.h"
#include "kdf.h"
#include "korvo_records.h"
#include "password_blob.h"

#define DEV_SALT_LEN 64u
#define ID_PART_LEN 32u

/* ---- dev_info ---- */

void dev_info_destroy(dev_info **info)
{
    if (info == NULL || *info == NULL) {
        return;
    }
    crypto_buffer_destroy_zero(&(*info)->dev_salt);
    crypto_buffer_destroy_zero(&(*info)->system_id_hash);
    crypto_buffer_destroy_zero(&(*info)->msg_device_id);
    crypto_buffer_destroy_zero(&(*info)->srv_comm_id);
    crypto_free(*info);
    *info = NULL;
}

dev_info *dev_info_create(const crypto_engine *engine, crypto_buffer *dev_salt,
                          const crypto_buffer *system_id)
{
    if (engine == NULL || engine->hash_data == NULL || !buffer_has_bytes(dev_salt)
        || !buffer_has_bytes(system_id)) {
        return NULL;
    }
    dev_info *info = crypto_alloc_zero(sizeof *info);
    if (info == NULL) {
        return NULL;
    }
    info->system_id_hash = engine->hash_data(system_id, NULL, digest_sha256());
    crypto_buffer *h = engine->hash_data(system_id, dev_salt, digest_sha512());
    if (h != NULL && h->length == 2 * ID_PART_LEN) {
        info->msg_device_id = crypto_buffer_copy_section(h, 0, ID_PART_LEN);
        info->srv_comm_id = crypto_buffer_copy_section(h, ID_PART_LEN, ID_PART_LEN);
    }
    crypto_buffer_destroy_zero(&h);
    if (info->system_id_hash == NULL || info->msg_device_id == NULL || info->srv_comm_id == NULL) {
        dev_info_destroy(&info);
        return NULL;
    }
    info->dev_salt = dev_salt;
    return info;
}

dev_info *dev_info_create_random(const crypto_engine *engine, const crypto_buffer *system_id)
{
    if (engine == NULL || engine->random_bytes == NULL) {
        return NULL;
    }
    crypto_buffer *salt = engine->random_bytes(DEV_SALT_LEN);
    dev_info *info = dev_info_create(engine, salt, system_id);
    if (info == NULL) {
        crypto_buffer_destroy_zero(&salt);
    }
    return info;
}

dev_info *dev_info_copy(const dev_info *info)
{
    if (info == NULL) {
        return NULL;
    }
    dev_info *copy = crypto_alloc_zero(sizeof *copy);
    if (copy == NULL) {
        return NULL;
    }
    copy->dev_salt = crypto_buffer_copy(info->dev_salt);
    copy->system_id_hash = crypto_buffer_copy(info->system_id_hash);
    copy->msg_device_id = crypto_buffer_copy(info->msg_device_id);
    copy->srv_comm_id = crypto_buffer_copy(info->srv_comm_id);
    if (copy->dev_salt == NULL || copy->system_id_hash == NULL || copy->msg_device_id == NULL
        || copy->srv_comm_id == NULL) {
        dev_info_destroy(&copy);
    }
    return copy;
}

/* ---- root keys ---- */

void root_keys_destroy(root_keys **keys)
{
    if (keys == NULL || *keys == NULL) {
        return;
    }
    ec_key_destroy(&(*keys)->node_signature_root);
    cipher_key_destroy(&(*keys)->node_storage_root);
    cipher_key_destroy(&(*keys)->remote_storage_root);
    crypto_free(*keys);
    *keys = NULL;
}

/* Takes ownership of all three on success. */
static root_keys *root_keys_assemble(ec_key *sig, cipher_key *storage, cipher_key *remote)
{
    if (sig == NULL || sig->pri_data == NULL || storage == NULL || remote == NULL) {
        return NULL;
    }
    root_keys *keys = crypto_alloc_zero(sizeof *keys);
    if (keys == NULL) {
        return NULL;
    }
    keys->node_signature_root = sig;
    keys->node_storage_root = storage;
    keys->remote_storage_root = remote;
    return keys;
}

static root_keys *root_keys_assemble_or_free(ec_key *sig, cipher_key *storage, cipher_key *remote)
{
    root_keys *keys = root_keys_assemble(sig, storage, remote);
    if (keys == NULL) {
        ec_key_destroy(&sig);
        cipher_key_destroy(&storage);
        cipher_key_destroy(&remote);
    }
    return keys;
}

root_keys *root_keys_generate(const crypto_engine *engine)
{
    if (engine == NULL || engine->random_key == NULL) {
        return NULL;
    }
    return root_keys_assemble_or_free(ops_ec_generate_on(engine, engine->default_curve),
                                      engine->random_key(engine->default_cipher),
                                      engine->random_key(engine->default_cipher));
}

root_keys *root_keys_copy(const root_keys *keys)
{
    if (keys == NULL) {
        return NULL;
    }
    return root_keys_assemble_or_free(ec_key_copy(keys->node_signature_root),
                                      cipher_key_copy(keys->node_storage_root),
                                      cipher_key_copy(keys->remote_storage_root));
}

crypto_buffer *root_keys_serialize(const root_keys *keys)
{
    if (keys == NULL || keys->node_signature_root == NULL) {
        return NULL;
    }
    crypto_buffer *storage = cipher_key_serialize(keys->node_storage_root);
    crypto_buffer *remote = cipher_key_serialize(keys->remote_storage_root);
    Korvo__Proto__RootKeys record = KORVO__PROTO__ROOT_KEYS__INIT;
    record.version = 1;
    record.has_node_storage_root = 1;
    record.has_remote_storage_root = 1;
    record.has_node_signature_root = 1;
    const bool ok = record_bytes_from_buffer(&record.node_storage_root, storage)
                    && record_bytes_from_buffer(&record.remote_storage_root, remote)
                    && record_bytes_from_buffer(&record.node_signature_root,
                                                keys->node_signature_root->pri_data);
    crypto_buffer *out = ok ? record_pack(&record.base) : NULL;
    record_bytes_clear(&record.node_storage_root);
    record_bytes_clear(&record.remote_storage_root);
    record_bytes_clear(&record.node_signature_root);
    crypto_buffer_destroy_zero(&storage);
    crypto_buffer_destroy_zero(&remote);
    return out;
}

cipher_result *root_keys_export(const root_keys *keys, const crypto_engine *engine,
                                const cipher_key *export_key)
{
    if (engine == NULL || export_key == NULL || engine->encrypt_data == NULL) {
        return NULL;
    }
    crypto_buffer *plain = root_keys_serialize(keys);
    cipher_result *sealed = plain != NULL ? engine->encrypt_data(plain, NULL, export_key, NULL)
                                          : NULL;
    crypto_buffer_destroy_zero(&plain);
    return sealed;
}

/* A serialised cipher key held in a record field. */
static cipher_key *key_from_field(bool present, ProtobufCBinaryData field)
{
    crypto_buffer *raw = record_bytes_to_buffer(present, field);
    cipher_key *key = cipher_key_from_buffer(raw);
    crypto_buffer_destroy_zero(&raw);
    return key;
}

root_keys *root_keys_from_buffer(const crypto_engine *engine, const crypto_buffer *buf)
{
    if (engine == NULL) {
        return NULL;
    }
    Korvo__Proto__RootKeys *record = record_root_keys_unpack(buf);
    if (record == NULL) {
        return NULL;
    }
    crypto_buffer *der
        = record_bytes_to_buffer(record->has_node_signature_root, record->node_signature_root);
    ec_key *sig = der != NULL ? ops_ec_import(engine, der, true) : NULL;
    crypto_buffer_destroy_zero(&der);
    root_keys *keys = root_keys_assemble_or_free(
        sig, key_from_field(record->has_node_storage_root, record->node_storage_root),
        key_from_field(record->has_remote_storage_root, record->remote_storage_root));
    record_free(&record->base);
    return keys;
}

storage_keys *root_keys_to_storage_keys(const root_keys *keys, const crypto_engine *engine,
                                        const dev_info *info)
{
    if (keys == NULL || engine == NULL || engine->hash_data == NULL || info == NULL
        || keys->node_storage_root == NULL || !buffer_has_bytes(info->system_id_hash)) {
        return NULL;
    }
    const cipher c = keys->node_storage_root->cipher;
    crypto_buffer *local_bytes
        = engine->hash_data(keys->node_storage_root->key_data, info->system_id_hash,
                            digest_sha256());
    cipher_key *local = local_bytes != NULL ? cipher_key_create(c, local_bytes) : NULL;
    if (local == NULL) {
        crypto_buffer_destroy_zero(&local_bytes);
    }
    cipher_key *remote = cipher_key_copy(keys->remote_storage_root);
    storage_keys *out = storage_keys_create(local, remote);
    if (out == NULL) {
        cipher_key_destroy(&local);
        cipher_key_destroy(&remote);
    }
    return out;
}

/* ---- storage keys ---- */

storage_keys *storage_keys_create(cipher_key *local_storage, cipher_key *remote_storage)
{
    if (local_storage == NULL || remote_storage == NULL) {
        return NULL;
    }
    storage_keys *keys = crypto_alloc_zero(sizeof *keys);
    if (keys == NULL) {
        return NULL;
    }
    keys->local_storage = local_storage;
    keys->remote_storage = remote_storage;
    return keys;
}

void storage_keys_destroy(storage_keys **keys)
{
    if (keys == NULL || *keys == NULL) {
        return;
    }
    cipher_key_destroy(&(*keys)->local_storage);
    cipher_key_destroy(&(*keys)->remote_storage);
    crypto_free(*keys);
    *keys = NULL;
}

static storage_keys *storage_keys_create_or_free(cipher_key *local, cipher_key *remote)
{
    storage_keys *keys = storage_keys_create(local, remote);
    if (keys == NULL) {
        cipher_key_destroy(&local);
        cipher_key_destroy(&remote);
    }
    return keys;
}

storage_keys *storage_keys_copy(const storage_keys *keys)
{
    if (keys == NULL) {
        return NULL;
    }
    return storage_keys_create_or_free(cipher_key_copy(keys->local_storage),
                                       cipher_key_copy(keys->remote_storage));
}

crypto_buffer *storage_keys_serialize(const storage_keys *keys)
{
    if (keys == NULL) {
        return NULL;
    }
    crypto_buffer *local = cipher_key_serialize(keys->local_storage);
    crypto_buffer *remote = cipher_key_serialize(keys->remote_storage);
    Korvo__Proto__StorageKeys record = KORVO__PROTO__STORAGE_KEYS__INIT;
    record.version = 1;
    record.has_local_storage = 1;
    record.has_remote_storage = 1;
    const bool ok = record_bytes_from_buffer(&record.local_storage, local)
                    && record_bytes_from_buffer(&record.remote_storage, remote);
    crypto_buffer *out = ok ? record_pack(&record.base) : NULL;
    record_bytes_clear(&record.local_storage);
    record_bytes_clear(&record.remote_storage);
    crypto_buffer_destroy_zero(&local);
    crypto_buffer_destroy_zero(&remote);
    return out;
}

storage_keys *storage_keys_from_buffer(const crypto_buffer *buf)
{
    Korvo__Proto__StorageKeys *record = record_storage_keys_unpack(buf);
    if (record == NULL) {
        return NULL;
    }
    storage_keys *keys = storage_keys_create_or_free(
        key_from_field(record->has_local_storage, record->local_storage),
        key_from_field(record->has_remote_storage, record->remote_storage));
    record_free(&record->base);
    return keys;
}

/* ---- the context ---- */

cipher_key *packet_header_key_derive(const crypto_engine *engine, cipher c,
                                     const identity_chain *chain)
{
    if (engine == NULL || engine->hash_data == NULL || chain == NULL || chain->root == NULL
        || chain->node == NULL || c.key_len != digest_sha256().size) {
        return NULL;
    }
    crypto_buffer *bytes = engine->hash_data(chain->root->identifier, chain->node->identifier,
                                             digest_sha256());
    cipher_key *key = bytes != NULL ? cipher_key_create(c, bytes) : NULL;
    if (key == NULL) {
        crypto_buffer_destroy_zero(&bytes);
    }
    return key;
}

crypto_ctx *crypto_ctx_create(const crypto_engine *engine, dev_info *info, identity_chain *chain,
                              storage_keys *keys)
{
    if (engine == NULL || info == NULL || chain == NULL || keys == NULL) {
        return NULL;
    }
    cipher_key *header_key = packet_header_key_derive(engine, engine->default_cipher, chain);
    if (header_key == NULL) {
        return NULL;
    }
    crypto_ctx *ctx = crypto_alloc_zero(sizeof *ctx);
    if (ctx == NULL) {
        cipher_key_destroy(&header_key);
        return NULL;
    }
    ctx->engine = *engine;
    ctx->dev_info = info;
    ctx->id_chain = chain;
    ctx->storage_keys = keys;
    ctx->packet_header_key = header_key;
    ctx->packet_version = CRYPTO_CTX_PACKET_VERSION;
    return ctx;
}

void crypto_ctx_destroy(crypto_ctx **ctx)
{
    if (ctx == NULL || *ctx == NULL) {
        return;
    }
    dev_info_destroy(&(*ctx)->dev_info);
    identity_chain_destroy(&(*ctx)->id_chain);
    storage_keys_destroy(&(*ctx)->storage_keys);
    cipher_key_destroy(&(*ctx)->packet_header_key);
    crypto_free(*ctx);
    *ctx = NULL;
}

crypto_ctx *crypto_ctx_copy(const crypto_ctx *ctx)
{
    if (ctx == NULL) {
        return NULL;
    }
    dev_info *info = dev_info_copy(ctx->dev_info);
    identity_chain *chain = identity_chain_copy(ctx->id_chain);
    storage_keys *keys = storage_keys_copy(ctx->storage_keys);
    crypto_ctx *copy = crypto_ctx_create(&ctx->engine, info, chain, keys);
    if (copy == NULL) {
        dev_info_destroy(&info);
        identity_chain_destroy(&chain);
        storage_keys_destroy(&keys);
        return NULL;
    }
    copy->packet_version = ctx->packet_version;
    return copy;
}

static cipher_result *encrypt_under(const crypto_ctx *ctx, const cipher_key *key,
                                    const crypto_buffer *data)
{
    if (ctx == NULL || key == NULL || data == NULL || ctx->engine.encrypt_data == NULL) {
        return NULL;
    }
    return ctx->engine.encrypt_data(data, NULL, key, NULL);
}

static crypto_buffer *decrypt_under(const crypto_ctx *ctx, const cipher_key *key,
                                    const cipher_result *result)
{
    if (ctx == NULL || key == NULL || result == NULL || ctx->engine.decrypt_data == NULL) {
        return NULL;
    }
    return ctx->engine.decrypt_data(result, NULL, key, true);
}

cipher_result *crypto_ctx_encrypt_local(const crypto_ctx *ctx, const crypto_buffer *data)
{
    return encrypt_under(ctx, ctx != NULL && ctx->storage_keys != NULL
                                  ? ctx->storage_keys->local_storage
                                  : NULL,
                         data);
}

cipher_result *crypto_ctx_encrypt_remote(const crypto_ctx *ctx, const crypto_buffer *data)
{
    return encrypt_under(ctx, ctx != NULL && ctx->storage_keys != NULL
                                  ? ctx->storage_keys->remote_storage
                                  : NULL,
                         data);
}

crypto_buffer *crypto_ctx_decrypt_local(const crypto_ctx *ctx, const cipher_result *result)
{
    return decrypt_under(ctx, ctx != NULL && ctx->storage_keys != NULL
                                  ? ctx->storage_keys->local_storage
                                  : NULL,
                         result);
}

crypto_buffer *crypto_ctx_decrypt_remote(const crypto_ctx *ctx, const cipher_result *result)
{
    return decrypt_under(ctx, ctx != NULL && ctx->storage_keys != NULL
                                  ? ctx->storage_keys->remote_storage
                                  : NULL,
                         result);
}

ephemeral_keypair *ephemeral_keypair_generate(const crypto_ctx *ctx, uint64_t identifier)
{
    if (ctx == NULL || ctx->id_chain == NULL) {
        return NULL;
    }
    return ephemeral_keypair_generate_signed(&ctx->engine, ctx->id_chain->node, identifier);
}

/* ---- generation and import ---- */

void ctx_gen_result_destroy(ctx_gen_result **result)
{
    if (result == NULL || *result == NULL) {
        return;
    }
    crypto_ctx_destroy(&(*result)->ctx);
    cipher_key_destroy(&(*result)->export_key);
    root_keys_destroy(&(*result)->root_keys);
    crypto_free(*result);
    *result = NULL;
}

/* Root identity {U, the root signing key, no signature} and a fresh node. */
static identity_chain *chain_for(const crypto_engine *engine, const root_keys *keys,
                                 const crypto_buffer *user_id)
{
    crypto_buffer *id = crypto_buffer_copy(user_id);
    ec_key *sig = ec_key_copy(keys->node_signature_root);
    identity *root = identity_create(IDENTITY_TYPE_ROOT, id, sig, NULL);
    if (root == NULL) {
        crypto_buffer_destroy(&id);
        ec_key_destroy(&sig);
        return NULL;
    }
    identity *node = identity_create_node(engine, root, NULL);
    identity_chain *chain = node != NULL ? identity_chain_create(root, node) : NULL;
    if (chain == NULL) {
        identity_destroy(&root);
        identity_destroy(&node);
        return NULL;
    }
    if (!identity_chain_validate(chain, engine)) {
        identity_chain_destroy(&chain);
    }
    return chain;
}

ctx_gen_result *crypto_ctx_generate_with_root_keys(const crypto_engine *engine,
                                                   const dev_info *info, const root_keys *keys,
                                                   const crypto_buffer *user_id)
{
    if (engine == NULL || engine->random_key == NULL || info == NULL || keys == NULL
        || !buffer_has_bytes(user_id)) {
        return NULL;
    }
    ctx_gen_result *result = crypto_alloc_zero(sizeof *result);
    if (result == NULL) {
        return NULL;
    }
    identity_chain *chain = chain_for(engine, keys, user_id);
    storage_keys *storage = chain != NULL ? root_keys_to_storage_keys(keys, engine, info) : NULL;
    dev_info *info_copy = storage != NULL ? dev_info_copy(info) : NULL;
    result->ctx = info_copy != NULL ? crypto_ctx_create(engine, info_copy, chain, storage) : NULL;
    if (result->ctx == NULL) {
        identity_chain_destroy(&chain);
        storage_keys_destroy(&storage);
        dev_info_destroy(&info_copy);
        ctx_gen_result_destroy(&result);
        return NULL;
    }
    result->export_key = engine->random_key(engine->default_cipher);
    result->root_keys = root_keys_copy(keys);
    if (result->export_key == NULL || result->root_keys == NULL) {
        ctx_gen_result_destroy(&result);
    }
    return result;
}

ctx_gen_result *crypto_ctx_generate(const crypto_engine *engine, const dev_info *info,
                                    const crypto_buffer *user_id)
{
    root_keys *keys = root_keys_generate(engine);
    ctx_gen_result *result
        = keys != NULL ? crypto_ctx_generate_with_root_keys(engine, info, keys, user_id) : NULL;
    root_keys_destroy(&keys);
    return result;
}

ctx_gen_result *crypto_ctx_generate_with_sig_key(const crypto_engine *engine, const dev_info *info,
                                                 const ec_key *sig_key,
                                                 const crypto_buffer *user_id)
{
    if (sig_key == NULL || sig_key->pri_data == NULL) {
        return NULL;
    }
    root_keys *keys = root_keys_generate(engine);
    ec_key *sig = keys != NULL ? ec_key_copy(sig_key) : NULL;
    ctx_gen_result *result = NULL;
    if (sig != NULL) {
        ec_key_destroy(&keys->node_signature_root);
        keys->node_signature_root = sig;
        result = crypto_ctx_generate_with_root_keys(engine, info, keys, user_id);
    }
    root_keys_destroy(&keys);
    return result;
}

ctx_gen_result *crypto_ctx_import(const crypto_engine *engine, const dev_info *info,
                                  const crypto_buffer *exported_root_keys,
                                  const cipher_key *export_key, const crypto_buffer *user_id)
{
    if (engine == NULL || engine->decrypt_data == NULL || export_key == NULL) {
        return NULL;
    }
    cipher_result *sealed = cipher_result_from_buffer(exported_root_keys);
    crypto_buffer *plain
        = sealed != NULL ? engine->decrypt_data(sealed, NULL, export_key, true) : NULL;
    cipher_result_destroy(&sealed);
    root_keys *keys = plain != NULL ? root_keys_from_buffer(engine, plain) : NULL;
    crypto_buffer_destroy_zero(&plain);
    ctx_gen_result *result
        = keys != NULL ? crypto_ctx_generate_with_root_keys(engine, info, keys, user_id) : NULL;
    root_keys_destroy(&keys);
    if (result == NULL) {
        return NULL;
    }
    cipher_key *copy = cipher_key_copy(export_key);
    if (copy == NULL) {
        ctx_gen_result_destroy(&result);
        return NULL;
    }
    cipher_key_destroy(&result->export_key);
    result->export_key = copy;
    return result;
}

cipher_key *export_key_from_password(const crypto_engine *engine, const crypto_buffer *blob,
                                     const crypto_buffer *password)
{
    crypto_buffer *plain = password_unprotect(engine, blob, password);
    cipher_key *key = cipher_key_from_buffer(plain);
    crypto_buffer_destroy_zero(&plain);
    return key;
}

ctx_gen_result *crypto_ctx_import_with_password(const crypto_engine *engine, const dev_info *info,
                                                const crypto_buffer *protected_export_key,
                                                const crypto_buffer *password,
                                                const crypto_buffer *exported_root_keys,
                                                const crypto_buffer *user_id)
{
    cipher_key *export_key = export_key_from_password(engine, protected_export_key, password);
    ctx_gen_result *result
        = export_key != NULL
              ? crypto_ctx_import(engine, info, exported_root_keys, export_key, user_id)
              : NULL;
    cipher_key_destroy(&export_key);
    return result;
}

crypto_buffer *ctx_gen_result_export_root_keys(const ctx_gen_result *result)
{
    if (result == NULL || result->ctx == NULL) {
        return NULL;
    }
    cipher_result *sealed = root_keys_export(result->root_keys, &result->ctx->engine,
                                             result->export_key);
    crypto_buffer *out = cipher_result_serialize(sealed);
    cipher_result_destroy(&sealed);
    return out;
}

/* The library's own password protection: scrypt N = 2^17, r = 8, p = 1. */
static crypto_buffer *protect(const crypto_engine *engine, const crypto_buffer *data,
                              const crypto_buffer *password)
{
    const kdf_algo *algo = kdf_algo_find(KDF_SCRYPT_N17);
    if (engine == NULL || algo == NULL || data == NULL) {
        return NULL;
    }
    return password_protect(engine, algo, engine->default_cipher, data, password);
}

crypto_buffer *ctx_gen_result_export_key(const ctx_gen_result *result,
                                         const crypto_buffer *password)
{
    if (result == NULL || result->ctx == NULL) {
        return NULL;
    }
    crypto_buffer *plain = cipher_key_serialize(result->export_key);
    crypto_buffer *blob = protect(&result->ctx->engine, plain, password);
    crypto_buffer_destroy_zero(&plain);
    return blob;
}

crypto_buffer *crypto_ctx_export_storage_keys(const crypto_ctx *ctx,
                                              const crypto_buffer *password)
{
    if (ctx == NULL) {
        return NULL;
    }
    crypto_buffer *plain = storage_keys_serialize(ctx->storage_keys);
    crypto_buffer *blob = protect(&ctx->engine, plain, password);
    crypto_buffer_destroy_zero(&plain);
    return blob;
}

storage_keys *storage_keys_from_password(const crypto_engine *engine, const crypto_buffer *blob,
                                         const crypto_buffer *password)
{
    crypto_buffer *plain = password_unprotect(engine, blob, password);
    storage_keys *keys = storage_keys_from_buffer(plain);
    crypto_buffer_destroy_zero(&plain);
    return keys;
}
