#include "ec_key_backend.h"

#include <string.h>

#include <openssl/crypto.h>
#include <openssl/x509.h>

struct ec_key_backend {
    EVP_PKEY *pkey;
    crypto_buffer *pub;  /* the bytes pkey was made of */
    crypto_buffer *pri;  /* NULL for a public-only key and a one-time pair */
    bool has_private;    /* pkey holds the private part */
};

static bool same_bytes(const crypto_buffer *a, const crypto_buffer *b)
{
    if (a == NULL || b == NULL) {
        return a == b;
    }
    return a->length == b->length && a->bytes != NULL && b->bytes != NULL
           && memcmp(a->bytes, b->bytes, (size_t)a->length) == 0;
}

static struct ec_key_backend *backend_new(EVP_PKEY *pkey, const crypto_buffer *pub,
                                          const crypto_buffer *pri, bool has_private)
{
    struct ec_key_backend *b = crypto_alloc_zero(sizeof *b);
    if (b == NULL) {
        return NULL;
    }
    b->pub = crypto_buffer_copy(pub);
    b->pri = pri != NULL ? crypto_buffer_copy(pri) : NULL;
    if (b->pub == NULL || (pri != NULL && b->pri == NULL) || EVP_PKEY_up_ref(pkey) != 1) {
        ec_key_backend_free(&b);
        return NULL;
    }
    b->pkey = pkey;
    b->has_private = has_private || pri != NULL;
    return b;
}

bool ec_key_backend_attach(ec_key *key, EVP_PKEY *pkey)
{
    if (key == NULL || pkey == NULL || key->backend != NULL) {
        return false;
    }
    key->backend = backend_new(pkey, key->pub_data, key->pri_data, false);
    return key->backend != NULL;
}

bool ec_key_backend_attach_private(ec_key *key, EVP_PKEY *pkey)
{
    if (key == NULL || pkey == NULL || key->backend != NULL || key->pri_data != NULL) {
        return false;
    }
    key->backend = backend_new(pkey, key->pub_data, NULL, true);
    return key->backend != NULL;
}

/* The backend pointer is read and set atomically: a lazily kept backend may
 * be installed while other threads read the same key. */
#if defined(_MSC_VER)
#include <windows.h>
static struct ec_key_backend *backend_load(const ec_key *key)
{
    return (struct ec_key_backend *)InterlockedCompareExchangePointer(
        (PVOID volatile *)&((ec_key *)key)->backend, NULL, NULL);
}
static bool backend_install(const ec_key *key, struct ec_key_backend *b)
{
    return InterlockedCompareExchangePointer((PVOID volatile *)&((ec_key *)key)->backend, b, NULL)
           == NULL;
}
#else
static struct ec_key_backend *backend_load(const ec_key *key)
{
    return __atomic_load_n(&key->backend, __ATOMIC_ACQUIRE);
}
static bool backend_install(const ec_key *key, struct ec_key_backend *b)
{
    struct ec_key_backend *expected = NULL;
    return __atomic_compare_exchange_n(&((ec_key *)key)->backend, &expected, b, false,
                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
#endif

void ec_key_backend_remember(const ec_key *key, EVP_PKEY *pkey)
{
    if (key == NULL || pkey == NULL || backend_load(key) != NULL) {
        return;
    }
    struct ec_key_backend *b = backend_new(pkey, key->pub_data, key->pri_data, false);
    if (b != NULL && !backend_install(key, b)) {
        ec_key_backend_free(&b);
    }
}

bool ec_key_backend_copy(ec_key *key, const ec_key *from)
{
    const struct ec_key_backend *src = from != NULL ? backend_load(from) : NULL;
    if (key == NULL || src == NULL || key->backend != NULL) {
        return false;
    }
    key->backend = backend_new(src->pkey, src->pub, src->pri, src->has_private);
    return key->backend != NULL;
}

void ec_key_backend_free(struct ec_key_backend **backend)
{
    if (backend == NULL || *backend == NULL) {
        return;
    }
    EVP_PKEY_free((*backend)->pkey);
    crypto_buffer_destroy_zero(&(*backend)->pub);
    crypto_buffer_destroy_zero(&(*backend)->pri);
    crypto_free(*backend);
    *backend = NULL;
}

EVP_PKEY *ec_key_backend_pkey(const ec_key *key, bool need_private)
{
    const struct ec_key_backend *b = key != NULL ? backend_load(key) : NULL;
    if (b == NULL) {
        return NULL;
    }
    if (!same_bytes(b->pub, key->pub_data)) {
        return NULL;
    }
    if (need_private && (!b->has_private || !same_bytes(b->pri, key->pri_data))) {
        return NULL;
    }
    return EVP_PKEY_up_ref(b->pkey) == 1 ? b->pkey : NULL;
}

bool ec_key_has_private(const ec_key *key)
{
    if (key == NULL) {
        return false;
    }
    if (key->pri_data != NULL) {
        return true;
    }
    const struct ec_key_backend *b = backend_load(key);
    return b != NULL && b->has_private && b->pri == NULL && same_bytes(b->pub, key->pub_data);
}

const crypto_buffer *ec_key_private_der(ec_key *key)
{
    if (key == NULL || key->pri_data != NULL || !ec_key_has_private(key)) {
        return key != NULL ? key->pri_data : NULL;
    }
    struct ec_key_backend *b = key->backend;
    unsigned char *der = NULL;
    const int len = i2d_PrivateKey(b->pkey, &der);
    crypto_buffer *pri = len > 0 ? crypto_buffer_create_with_bytes(der, (size_t)len) : NULL;
    crypto_buffer *kept = pri != NULL ? crypto_buffer_copy(pri) : NULL;
    if (der != NULL) {
        OPENSSL_clear_free(der, len > 0 ? (size_t)len : 0);
    }
    if (kept == NULL) {
        crypto_buffer_destroy_zero(&pri);
        return NULL;
    }
    /* The kept form now stands for these bytes, as for any other pair. */
    b->pri = kept;
    key->pri_data = pri;
    return pri;
}
