#include "password_blob.h"
#include "buffer_valid.h"

static bool engine_usable(const crypto_engine *engine)
{
    return engine != NULL && engine->encrypt_data != NULL && engine->decrypt_data != NULL;
}

/* A key of cipher c made of a copy of the derived bytes. */
static cipher_key *derived_key(cipher c, const crypto_buffer *hash)
{
    crypto_buffer *bytes = crypto_buffer_copy(hash);
    cipher_key *key = bytes != NULL ? cipher_key_create(c, bytes) : NULL;
    if (key == NULL) {
        crypto_buffer_destroy_zero(&bytes);
    }
    return key;
}

crypto_buffer *password_protect(const crypto_engine *engine, const kdf_algo *algo, cipher c,
                                const crypto_buffer *data, const crypto_buffer *password)
{
    if (!engine_usable(engine) || algo == NULL || !buffer_has_bytes(data) || password == NULL
        || algo->kdf_type != KDF_TYPE_SCRYPT || !c.is_authenticated
        || algo->output_len != c.key_len) {
        return NULL;
    }
    kdf_result *derived = kdf_new_salt(algo, password);
    cipher_key *key = derived != NULL ? derived_key(c, derived->hash) : NULL;
    cipher_result *sealed = key != NULL ? engine->encrypt_data(data, NULL, key, NULL) : NULL;
    crypto_buffer *head = sealed != NULL ? kdf_meta_serialize(derived->meta) : NULL;
    crypto_buffer *body = head != NULL ? cipher_result_serialize(sealed) : NULL;
    crypto_buffer *blob = body != NULL ? crypto_buffer_concat(head, body) : NULL;
    crypto_buffer_destroy(&body);
    crypto_buffer_destroy(&head);
    cipher_result_destroy(&sealed);
    cipher_key_destroy(&key);
    kdf_result_destroy(&derived);
    return blob;
}

crypto_buffer *password_unprotect(const crypto_engine *engine, const crypto_buffer *blob,
                                  const crypto_buffer *password)
{
    if (!engine_usable(engine) || !buffer_has_bytes(blob) || password == NULL) {
        return NULL;
    }
    const size_t head_len = kdf_meta_head_len(blob);
    if (head_len == 0 || head_len >= blob->length) {
        return NULL;
    }
    kdf_meta *meta = kdf_meta_from_buffer(blob);
    crypto_buffer *body =
        meta != NULL ? crypto_buffer_copy_section(blob, head_len, (size_t)blob->length - head_len)
                     : NULL;
    cipher_result *sealed = body != NULL ? cipher_result_from_buffer(body) : NULL;
    crypto_buffer *plain = NULL;
    /* A head whose derived length cannot be the cipher's key length (bcrypt)
     * fails anyway; checking first spares the costly derivation. */
    if (sealed != NULL && meta->algo.output_len == sealed->cipher.key_len) {
        kdf_result *derived = kdf_with_params(meta, password);
        cipher_key *key = derived != NULL && derived->hash->length == sealed->cipher.key_len
                              ? derived_key(sealed->cipher, derived->hash)
                              : NULL;
        if (key != NULL) {
            plain = engine->decrypt_data(sealed, NULL, key, true);
        }
        cipher_key_destroy(&key);
        kdf_result_destroy(&derived);
    }
    cipher_result_destroy(&sealed);
    crypto_buffer_destroy(&body);
    kdf_meta_destroy(&meta);
    return plain;
}
