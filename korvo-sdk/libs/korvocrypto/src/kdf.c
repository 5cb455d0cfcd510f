#include "kdf.h"
#include "buffer_valid.h"

#include <crypt.h>
#include <libscrypt.h>
#include <string.h>

#include "crypto_engine.h"
#include "digest.h"

#define SCRYPT_COST(log2n, r, p) (((uint32_t)(log2n) << 16) | ((uint32_t)(r) << 8) | (uint32_t)(p))

static const kdf_algo k_algos[] = {
    { KDF_TYPE_SCRYPT, KDF_SCRYPT_N17, 16, 32, { 0, 0 }, SCRYPT_COST(17, 8, 1) },
    { KDF_TYPE_SCRYPT, KDF_SCRYPT_N18, 16, 32, { 0, 0 }, SCRYPT_COST(18, 8, 1) },
    { KDF_TYPE_SCRYPT, KDF_SCRYPT_N19, 16, 32, { 0, 0 }, SCRYPT_COST(19, 8, 1) },
    { KDF_TYPE_SCRYPT, KDF_SCRYPT_N20, 16, 32, { 0, 0 }, SCRYPT_COST(20, 8, 1) },
    { KDF_TYPE_BCRYPT, KDF_BCRYPT_2Y, 22, 64, { 0, 0 }, 15 },
    { KDF_TYPE_HKDF, KDF_HKDF_SHA256, 32, 32, { 0, 0 }, 0 },
    { KDF_TYPE_HKDF, KDF_HKDF_SHA384, 48, 48, { 0, 0 }, 0 },
    { KDF_TYPE_HKDF, KDF_HKDF_SHA512, 64, 64, { 0, 0 }, 0 },
    { KDF_TYPE_HKDF, KDF_HKDF_EXPAND_SHA512, 64, 0, { 0, 0 }, 0 },
};

/* bcrypt "$2y$" with cost 15: the prefix of every setting and hash text. */
static const char k_bcrypt_prefix[] = "$2y$15$";
#define BCRYPT_PREFIX_LEN 7u
#define BCRYPT_HASH_LEN 60u
#define BCRYPT_SETTING_SIZE 64u
#define BCRYPT_RANDOM_LEN 16u

const kdf_algo *kdf_algo_find(uint32_t kdf_id)
{
    for (size_t i = 0; i < sizeof k_algos / sizeof k_algos[0]; ++i) {
        if (k_algos[i].kdf_id == kdf_id) {
            return &k_algos[i];
        }
    }
    return NULL;
}

/* Length of the zero-terminated text at s, looking at most max bytes; max
 * when no terminator is found. */
static size_t text_len(const char *s, size_t max)
{
    const char *end = memchr(s, 0, max);
    return end != NULL ? (size_t)(end - s) : max;
}

static bool meta_valid(const kdf_algo *algo, const crypto_buffer *salt, const crypto_buffer *info)
{
    const kdf_algo *row = kdf_algo_find(algo->kdf_id);
    if (row == NULL || row->kdf_type != algo->kdf_type) {
        return false;
    }
    if ((salt != NULL && !buffer_has_bytes(salt)) || (info != NULL && !buffer_has_bytes(info))) {
        return false;
    }
    if (algo->kdf_type == KDF_TYPE_HKDF) {
        return salt != NULL || info != NULL;
    }
    return salt != NULL && salt->length == algo->salt_len;
}

kdf_meta *kdf_meta_create(kdf_algo algo, crypto_buffer *salt, crypto_buffer *info)
{
    if (!meta_valid(&algo, salt, info)) {
        return NULL;
    }
    kdf_meta *meta = crypto_alloc_zero(sizeof *meta);
    if (meta == NULL) {
        return NULL;
    }
    meta->algo = algo;
    meta->salt = salt;
    meta->info = info;
    return meta;
}

kdf_meta *kdf_meta_copy(const kdf_meta *meta)
{
    if (meta == NULL) {
        return NULL;
    }
    crypto_buffer *salt = meta->salt != NULL ? crypto_buffer_copy(meta->salt) : NULL;
    crypto_buffer *info = meta->info != NULL ? crypto_buffer_copy(meta->info) : NULL;
    kdf_meta *copy = NULL;
    if ((meta->salt == NULL || salt != NULL) && (meta->info == NULL || info != NULL)) {
        copy = kdf_meta_create(meta->algo, salt, info);
    }
    if (copy == NULL) {
        crypto_buffer_destroy_zero(&salt);
        crypto_buffer_destroy(&info);
    }
    return copy;
}

void kdf_meta_destroy(kdf_meta **meta)
{
    if (meta == NULL || *meta == NULL) {
        return;
    }
    crypto_buffer_destroy_zero(&(*meta)->salt);
    crypto_buffer_destroy(&(*meta)->info);
    crypto_free(*meta);
    *meta = NULL;
}

crypto_buffer *kdf_meta_serialize(const kdf_meta *meta)
{
    if (meta == NULL || !buffer_has_bytes(meta->salt) || meta->algo.kdf_id > 0xFF) {
        return NULL;
    }
    const uint8_t id = (uint8_t)meta->algo.kdf_id;
    crypto_buffer head = { 1, (uint8_t *)&id };
    const crypto_buffer *parts[] = { &head, meta->salt };
    return crypto_buffer_concat_list(parts, 2);
}

/* The row behind a serialised head: ids 1..5 only. */
static const kdf_algo *head_algo(const crypto_buffer *buf)
{
    if (!buffer_has_bytes(buf) || buf->length < 2) {
        return NULL;
    }
    const kdf_algo *algo = kdf_algo_find(buf->bytes[0]);
    if (algo == NULL || algo->kdf_type == KDF_TYPE_HKDF) {
        return NULL;
    }
    return algo;
}

size_t kdf_meta_head_len(const crypto_buffer *buf)
{
    const kdf_algo *algo = head_algo(buf);
    return algo != NULL ? 1u + algo->salt_len : 0u;
}

kdf_meta *kdf_meta_from_buffer(const crypto_buffer *buf)
{
    const kdf_algo *algo = head_algo(buf);
    if (algo == NULL || buf->length < 1u + algo->salt_len) {
        return NULL;
    }
    crypto_buffer *salt = crypto_buffer_copy_section(buf, 1, algo->salt_len);
    kdf_meta *meta = salt != NULL ? kdf_meta_create(*algo, salt, NULL) : NULL;
    if (meta == NULL) {
        crypto_buffer_destroy_zero(&salt);
    }
    return meta;
}

/* The whole "$2y$15$..." text of bcrypt over input and the meta's salt.
 * crypt_rn reads the input up to its first zero byte and at most 72 bytes of
 * it; the server's hashes were made the same way, so this is kept. */
static crypto_buffer *derive_bcrypt(const kdf_meta *meta, const crypto_buffer *input)
{
    if (meta->algo.kdf_id != KDF_BCRYPT_2Y || meta->salt == NULL
        || meta->salt->length + BCRYPT_PREFIX_LEN >= BCRYPT_SETTING_SIZE
        || input->length >= CRYPTO_BUFFER_MAX_LEN) {
        return NULL;
    }
    char setting[BCRYPT_SETTING_SIZE] = { 0 };
    memcpy(setting, k_bcrypt_prefix, BCRYPT_PREFIX_LEN);
    memcpy(setting + BCRYPT_PREFIX_LEN, meta->salt->bytes, (size_t)meta->salt->length);

    crypto_buffer *phrase = crypto_buffer_create_zero((size_t)input->length + 1);
    struct crypt_data *work = crypto_alloc_zero(sizeof *work);
    crypto_buffer *out = NULL;
    if (phrase != NULL && work != NULL) {
        memcpy(phrase->bytes, input->bytes, (size_t)input->length);
        const char *hash = crypt_rn((const char *)phrase->bytes, setting, work, (int)sizeof *work);
        /* libxcrypt reports failure with NULL or with a text starting '*';
         * neither is a hash, and neither may ever become key bytes. */
        if (hash != NULL && hash[0] != '*' && text_len(hash, BCRYPT_SETTING_SIZE) == BCRYPT_HASH_LEN
            && memcmp(hash, k_bcrypt_prefix, BCRYPT_PREFIX_LEN) == 0) {
            out = crypto_buffer_create_with_bytes((const uint8_t *)hash, BCRYPT_HASH_LEN);
        }
    }
    if (work != NULL) {
        crypto_zero(work, sizeof *work);
        crypto_free(work);
    }
    crypto_buffer_destroy_zero(&phrase);
    return out;
}

static crypto_buffer *derive_scrypt(const kdf_meta *meta, const crypto_buffer *input)
{
    const uint32_t log2n = (meta->algo.cost >> 16) & 0xFF;
    const uint32_t r = (meta->algo.cost >> 8) & 0xFF;
    const uint32_t p = meta->algo.cost & 0xFF;
    if (log2n == 0 || log2n > 63 || r == 0 || p == 0 || meta->algo.output_len == 0
        || !buffer_has_bytes(meta->salt)) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create_zero(meta->algo.output_len);
    if (out == NULL) {
        return NULL;
    }
    if (libscrypt_scrypt(input->bytes, (size_t)input->length, meta->salt->bytes,
                         (size_t)meta->salt->length, (uint64_t)1 << log2n, r, p, out->bytes,
                         (size_t)out->length)
        != 0) {
        crypto_buffer_destroy_zero(&out);
    }
    return out;
}

static crypto_buffer *derive_hkdf(const kdf_meta *meta, const crypto_buffer *input)
{
    const size_t len = meta->algo.output_len;
    switch (meta->algo.kdf_id) {
    case KDF_HKDF_SHA256:
        return hkdf_extract_expand(input, meta->salt, meta->info, *digest_find(DIGEST_SHA256), len);
    case KDF_HKDF_SHA384:
        return hkdf_extract_expand(input, meta->salt, meta->info, *digest_find(DIGEST_SHA384), len);
    case KDF_HKDF_SHA512:
        return hkdf_extract_expand(input, meta->salt, meta->info, *digest_find(DIGEST_SHA512), len);
    case KDF_HKDF_EXPAND_SHA512:
        return hkdf_expand_only(input, meta->info, *digest_find(DIGEST_SHA512), len);
    default:
        return NULL;
    }
}

crypto_buffer *kdf_derive(const kdf_meta *meta, const crypto_buffer *input)
{
    if (meta == NULL || input == NULL || input->bytes == NULL) {
        return NULL;
    }
    switch (meta->algo.kdf_type) {
    case KDF_TYPE_BCRYPT:
        return derive_bcrypt(meta, input);
    case KDF_TYPE_SCRYPT:
        return derive_scrypt(meta, input);
    case KDF_TYPE_HKDF:
        return input->length > 0 ? derive_hkdf(meta, input) : NULL;
    default:
        return NULL;
    }
}

/* The 22 salt characters of a fresh "$2y$15$" setting. */
static crypto_buffer *new_bcrypt_salt(const kdf_algo *algo)
{
    crypto_buffer *random = openssl_random_bytes(BCRYPT_RANDOM_LEN);
    if (random == NULL) {
        return NULL;
    }
    const size_t size = (size_t)algo->salt_len + 1 + BCRYPT_PREFIX_LEN;
    char *setting = crypto_alloc_zero(size);
    crypto_buffer *salt = NULL;
    if (setting != NULL
        && crypt_gensalt_rn("$2y$", algo->cost, (const char *)random->bytes, BCRYPT_RANDOM_LEN,
                            setting, (int)size)
               != NULL
        && setting[0] != '*' && text_len(setting, size) == size - 1
        && memcmp(setting, k_bcrypt_prefix, BCRYPT_PREFIX_LEN) == 0) {
        salt = crypto_buffer_create_with_bytes((const uint8_t *)setting + BCRYPT_PREFIX_LEN,
                                               algo->salt_len);
    }
    if (setting != NULL) {
        crypto_zero(setting, size);
        crypto_free(setting);
    }
    crypto_buffer_destroy_zero(&random);
    return salt;
}

static kdf_result *result_of(const kdf_meta *meta, const crypto_buffer *input)
{
    crypto_buffer *hash = kdf_derive(meta, input);
    kdf_meta *copy = hash != NULL ? kdf_meta_copy(meta) : NULL;
    kdf_result *result = copy != NULL ? crypto_alloc_zero(sizeof *result) : NULL;
    if (result == NULL) {
        crypto_buffer_destroy_zero(&hash);
        kdf_meta_destroy(&copy);
        return NULL;
    }
    result->meta = copy;
    result->hash = hash;
    return result;
}

kdf_result *kdf_new_salt(const kdf_algo *algo, const crypto_buffer *input)
{
    if (algo == NULL || input == NULL) {
        return NULL;
    }
    crypto_buffer *salt = NULL;
    switch (algo->kdf_type) {
    case KDF_TYPE_BCRYPT:
        salt = new_bcrypt_salt(algo);
        break;
    case KDF_TYPE_SCRYPT:
    case KDF_TYPE_HKDF:
        salt = openssl_random_bytes(algo->salt_len);
        break;
    default:
        return NULL;
    }
    kdf_meta *meta = salt != NULL ? kdf_meta_create(*algo, salt, NULL) : NULL;
    if (meta == NULL) {
        crypto_buffer_destroy_zero(&salt);
        return NULL;
    }
    kdf_result *result = result_of(meta, input);
    kdf_meta_destroy(&meta);
    return result;
}

kdf_result *kdf_with_params(const kdf_meta *meta, const crypto_buffer *input)
{
    if (meta == NULL || input == NULL) {
        return NULL;
    }
    return result_of(meta, input);
}

void kdf_result_destroy(kdf_result **result)
{
    if (result == NULL || *result == NULL) {
        return;
    }
    crypto_buffer_destroy_zero(&(*result)->hash);
    kdf_meta_destroy(&(*result)->meta);
    crypto_free(*result);
    *result = NULL;
}
