#ifndef KORVO_EC_CURVE_H
#define KORVO_EC_CURVE_H

/* The elliptic curve descriptor. It lives apart from the EC keys because the
 * crypto engine carries a default curve by value. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Id byte of P-521 (secp521r1) in serialised keys and signatures. */
#define EC_CURVE_P521 0u

/* A curve row, held by value. Only P-521 exists. */
typedef struct ec_curve {
    uint32_t curve_id;
    uint8_t signature_field_len; /* serialised signature: 143 */
    uint8_t raw_signature_len;   /* r || s: 132 */
    uint8_t public_key_len;      /* id byte + uncompressed point: 134 */
} ec_curve;

#ifdef __cplusplus
}
#endif

#endif
