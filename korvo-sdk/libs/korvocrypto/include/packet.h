#ifndef KORVO_PACKET_H
#define KORVO_PACKET_H

/* Message packets: the payload encrypted once under a random message key, a
 * header handing that key to each recipient device through key exchanges,
 * and the sending device's signature over both.
 *
 * Wire form: [version][curve id][content][signature field]
 *   version   4 when written; 2, 3 and 4 are read
 *   curve id  0 (P-521); in version 2 only the low nibble counts
 *   content   the packed record packet {enc_header, enc_payload}
 *   signature the last 143 bytes: SHA-512 ECDSA by the sender's node key */

#include <stdbool.h>
#include <stdint.h>

#include "cipher.h"
#include "crypto_array.h"
#include "crypto_buffer.h"
#include "crypto_ctx.h"
#include "crypto_engine.h"
#include "ec_key.h"
#include "identity.h"
#include "key_exchange.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of parsing and decoding. */
enum {
    PACKET_OK = 0,
    PACKET_ERR_INVALID = 1,           /* missing input, or key and signature on other curves */
    PACKET_ERR_NO_EXCHANGE = 2,       /* no exchange for this device in the header */
    PACKET_ERR_UNREADABLE = 3,        /* content, header or payload cannot be read */
    PACKET_ERR_DECODE_FAILED = 4,     /* key exchange, message key or payload failed */
    PACKET_ERR_SIGNATURE_INVALID = 5, /* the signature does not verify */
};

/* Signature states of a parse result. */
enum {
    PACKET_SIGNATURE_NOT_VERIFIED = 0,
    PACKET_SIGNATURE_VALID = 1,
    PACKET_SIGNATURE_INVALID = 2,
};

typedef struct payload_meta {
    uint64_t ttl;
    uint64_t bor;                /* burn-on-read time; 0 for none */
    crypto_buffer *channel_tag;  /* the conversation's identifier bytes; required */
    uint16_t content_type;
} payload_meta;

typedef struct payload {
    payload_meta *meta;
    crypto_buffer *body;         /* required; zeroed on destroy */
} payload;

typedef struct packet {
    uint8_t version;
    crypto_buffer *content;
    ecdsa_result *signature;
} packet;

typedef struct packet_encode_result {
    cipher_key *message_key;     /* the sender keeps it to open its own copy */
    packet *packet;
} packet_encode_result;

typedef struct packet_parse_result {
    int32_t err;                 /* PACKET_OK or PACKET_ERR_* */
    int32_t signature_status;    /* PACKET_SIGNATURE_* */
    key_exchange_set *key_exchange_set; /* success only */
    key_exchange *own_exchange;  /* this device's exchange, when looked for */
    cipher_result *enc_payload;
} packet_parse_result;

typedef struct parsed_packet {
    packet *packet;
    identity_chain *sender_chain; /* a copy of the chain given to the parse */
    packet_parse_result *parse_result;
} parsed_packet;

typedef struct packet_decode_result {
    int32_t err;                 /* PACKET_OK or PACKET_ERR_DECODE_FAILED */
    cipher_key *message_key;
    payload *payload;
} packet_decode_result;

/* Take ownership of channel_tag, and of meta and body, on success. */
payload_meta *payload_meta_create(uint64_t ttl, uint64_t bor, crypto_buffer *channel_tag,
                                  uint16_t content_type);
void payload_meta_destroy(payload_meta **meta);
payload *payload_create(payload_meta *meta, crypto_buffer *body);
void payload_destroy(payload **p);

/* The packed record payload encrypted under key (no additional data, random
 * IV); bor is written only when not 0. */
cipher_result *payload_encrypt(const payload *p, const crypto_engine *engine, const cipher_key *key);
/* Authenticated ciphers only; content_type is cut to 16 bits, an absent bor
 * reads as 0; an absent or empty channel tag or body fails. */
payload *payload_decrypt(const crypto_engine *engine, const cipher_result *result,
                         const cipher_key *key);

void packet_destroy(packet **p);
crypto_buffer *packet_serialize(const packet *p);
packet *packet_from_buffer(const crypto_buffer *buf);

/* Encodes p for every node of nodes (CRYPTO_ARRAY_NODES, at least one). Each
 * node must verify and carry an ephemeral key pair; otherwise, or on any
 * failed step, nothing is returned. */
packet_encode_result *crypto_packet_encode(const crypto_ctx *ctx, const payload *p,
                                           crypto_array *nodes);
void packet_encode_result_destroy(packet_encode_result **result);

/* Parses and checks a packet from the sender whose chain is given, looking
 * for the exchange of the context's own node identifier. NULL only for a
 * missing argument, bytes that are no packet, or a failed copy of the chain;
 * every other failure is reported in the parse result. The chain itself is
 * not validated here. */
parsed_packet *crypto_ctx_parse_packet(const crypto_ctx *ctx, const crypto_buffer *bytes,
                                       const identity_chain *sender_chain);
/* The same without looking for an own exchange. */
parsed_packet *crypto_ctx_parse_packet_no_exchange(const crypto_ctx *ctx,
                                                   const crypto_buffer *bytes,
                                                   const identity_chain *sender_chain);
void parsed_packet_destroy(parsed_packet **parsed);

/* Opens the own exchange with own_key (the ephemeral key pair its key id
 * names, private part included) and decrypts the payload. NULL unless the
 * parse succeeded; every later failure gives err PACKET_ERR_DECODE_FAILED. */
packet_decode_result *crypto_packet_decode(const crypto_ctx *ctx, const parsed_packet *parsed,
                                           const ec_key *own_key);
/* A successful decode result that owns p and key (how a sender's own copy,
 * opened with the kept message key, is handed on). */
packet_decode_result *packet_decode_result_create(payload *p, cipher_key *key);
void packet_decode_result_destroy(packet_decode_result **result);

#ifdef __cplusplus
}
#endif

#endif
