#include "ec_key.h"
#include "buffer_valid.h"

#include "ec_key_backend.h"

#include <string.h>

#define P521_FIELD_LEN 66u
#define P521_POINT_LEN (1u + 2u * P521_FIELD_LEN) /* 0x04 || X || Y */

static const ec_curve k_p521 = {
    .curve_id = EC_CURVE_P521,
    .signature_field_len = 143,
    .raw_signature_len = 2 * P521_FIELD_LEN,
    .public_key_len = 1 + P521_POINT_LEN,
};

const ec_curve *ec_curve_find(uint32_t curve_id)
{
    return curve_id == EC_CURVE_P521 ? &k_p521 : NULL;
}

ec_curve ec_curve_p521(void)
{
    return k_p521;
}

ec_key *ec_key_create(ec_curve curve, crypto_buffer *pub_data, crypto_buffer *pri_data)
{
    if (!buffer_has_bytes(pub_data) || (pri_data != NULL && !buffer_has_bytes(pri_data))) {
        return NULL;
    }
    ec_key *key = crypto_alloc_zero(sizeof *key);
    if (key == NULL) {
        return NULL;
    }
    key->curve = curve;
    key->pub_data = pub_data;
    key->pri_data = pri_data;
    return key;
}

ec_key *ec_key_copy(const ec_key *key)
{
    if (key == NULL) {
        return NULL;
    }
    crypto_buffer *pub = crypto_buffer_copy(key->pub_data);
    crypto_buffer *pri = NULL;
    if (key->pri_data != NULL) {
        pri = crypto_buffer_copy(key->pri_data);
        if (pri == NULL) {
            crypto_buffer_destroy(&pub);
            return NULL;
        }
    }
    ec_key *copy = ec_key_create(key->curve, pub, pri);
    if (copy == NULL) {
        crypto_buffer_destroy(&pub);
        crypto_buffer_destroy_zero(&pri);
        return NULL;
    }
    /* Without the decoded form the copy still works, only slower. */
    (void)ec_key_backend_copy(copy, key);
    return copy;
}

void ec_key_destroy(ec_key **key)
{
    if (key == NULL || *key == NULL) {
        return;
    }
    crypto_buffer_destroy_zero(&(*key)->pub_data);
    crypto_buffer_destroy_zero(&(*key)->pri_data);
    ec_key_backend_free(&(*key)->backend);
    crypto_free(*key);
    *key = NULL;
}

crypto_buffer *ec_key_padded_public(const ec_key *key)
{
    if (key == NULL || !buffer_has_bytes(key->pub_data)) {
        return NULL;
    }
    const size_t want = key->curve.public_key_len;
    if (want == 0 || key->pub_data->length > want) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create_zero(want);
    if (out != NULL) {
        memcpy(out->bytes, key->pub_data->bytes, (size_t)key->pub_data->length);
    }
    return out;
}

ecdsa_result *ecdsa_result_create(ec_curve curve, digest dg, crypto_buffer *sig_data)
{
    if (!buffer_has_bytes(sig_data)) {
        return NULL;
    }
    ecdsa_result *sig = crypto_alloc_zero(sizeof *sig);
    if (sig == NULL) {
        return NULL;
    }
    sig->curve = curve;
    sig->digest = dg;
    sig->sig_data = sig_data;
    return sig;
}

ecdsa_result *ecdsa_result_copy(const ecdsa_result *sig)
{
    if (sig == NULL) {
        return NULL;
    }
    crypto_buffer *der = crypto_buffer_copy(sig->sig_data);
    ecdsa_result *copy = ecdsa_result_create(sig->curve, sig->digest, der);
    if (copy == NULL) {
        crypto_buffer_destroy(&der);
    }
    return copy;
}

void ecdsa_result_destroy(ecdsa_result **sig)
{
    if (sig == NULL || *sig == NULL) {
        return;
    }
    crypto_buffer_destroy(&(*sig)->sig_data);
    crypto_free(*sig);
    *sig = NULL;
}

crypto_buffer *ecdsa_result_serialize(const ecdsa_result *sig)
{
    if (sig == NULL || !buffer_has_bytes(sig->sig_data) || sig->curve.curve_id > 0x0F
        || sig->digest.digest_id > 0x0F) {
        return NULL;
    }
    const size_t field = sig->curve.signature_field_len;
    const size_t der_len = (size_t)sig->sig_data->length;
    if (der_len + 2 > field) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create_zero(field);
    if (out == NULL) {
        return NULL;
    }
    const size_t pad = field - 2 - der_len;
    out->bytes[0] = (uint8_t)((sig->curve.curve_id << 4) | sig->digest.digest_id);
    out->bytes[1] = (uint8_t)pad;
    memcpy(out->bytes + 2 + pad, sig->sig_data->bytes, der_len);
    return out;
}

ecdsa_result *ecdsa_result_from_buffer(const crypto_buffer *buf)
{
    if (!buffer_has_bytes(buf) || buf->length <= 1) {
        return NULL;
    }
    const ec_curve *curve = ec_curve_find(buf->bytes[0] >> 4);
    const digest *dg = digest_find(buf->bytes[0] & 0x0F);
    if (curve == NULL || dg == NULL) {
        return NULL;
    }
    const size_t start = (size_t)buf->bytes[1] + 2;
    if (start >= buf->length) {
        return NULL;
    }
    crypto_buffer *der = crypto_buffer_copy_section(buf, start, (size_t)buf->length - start);
    ecdsa_result *sig = ecdsa_result_create(*curve, *dg, der);
    if (sig == NULL) {
        crypto_buffer_destroy(&der);
    }
    return sig;
}
