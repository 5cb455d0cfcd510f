#ifndef KORVO_EC_KEY_BACKEND_H
#define KORVO_EC_KEY_BACKEND_H

/* The decoded libcrypto form kept beside an ec_key's bytes. Built when the
 * key is made, or on first use for a key assembled from stored bytes; set at
 * most once and read-only afterwards, so a key can be shared by threads. */

#include <stdbool.h>

#include <openssl/evp.h>

#include "ec_key.h"

/* A backend for key made from pkey (which gains one reference). */
bool ec_key_backend_attach(ec_key *key, EVP_PKEY *pkey);

/* A backend for a one-time pair: key has no private bytes (yet), pkey holds
 * the private part; ec_key_private_der makes the bytes when first asked. */
bool ec_key_backend_attach_private(ec_key *key, EVP_PKEY *pkey);

/* A copy of from's backend for key (sharing the libcrypto key). */
bool ec_key_backend_copy(ec_key *key, const ec_key *from);

/* Keeps pkey (decoded from the key's current bytes; gains one reference)
 * beside a key that has no backend yet. When another thread got there first,
 * or the key already has one, nothing changes. The key is logically const:
 * only the cache is filled. */
void ec_key_backend_remember(const ec_key *key, EVP_PKEY *pkey);

void ec_key_backend_free(struct ec_key_backend **backend);

/* A new reference to the decoded key when the backend still matches the
 * key's bytes and holds the private part when it is needed; NULL otherwise. */
EVP_PKEY *ec_key_backend_pkey(const ec_key *key, bool need_private);

#endif
