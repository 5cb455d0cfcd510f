#ifndef KORVO_RECORDS_H
#define KORVO_RECORDS_H

/* Packing and unpacking of the library's protobuf-c records (package
 * korvo.proto). Internal to the library: unpacked messages are turned into
 * the library's own structures at once and never handed out.
 *
 * Every unpack function parses with an allocator that zeroes memory before
 * it is freed (the records carry keys), checks the rules a reader applies to
 * that record, and answers malformed input with NULL. Free what it returns
 * with record_free. */

#include <stdbool.h>
#include <stdint.h>

#include <protobuf-c/protobuf-c.h>

#include "crypto_buffer.h"
#include "korvo.pb-c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record's packed bytes; NULL when it cannot be packed or is empty. */
crypto_buffer *record_pack(const ProtobufCMessage *msg);

/* Frees an unpacked record (any of the types below), zeroing it first; NULL
 * is ignored. */
void record_free(ProtobufCMessage *msg);

/* version 0 or 1. */
Korvo__Proto__RootKeys *record_root_keys_unpack(const crypto_buffer *buf);
/* version exactly 1. */
Korvo__Proto__StorageKeys *record_storage_keys_unpack(const crypto_buffer *buf);
Korvo__Proto__StreamKey *record_stream_key_unpack(const crypto_buffer *buf);
Korvo__Proto__Packet *record_packet_unpack(const crypto_buffer *buf);
/* channel_tag present and not empty, body not empty. */
Korvo__Proto__Payload *record_payload_unpack(const crypto_buffer *buf);
Korvo__Proto__KeyExchangeSet *record_key_exchange_set_unpack(const crypto_buffer *buf);

/* A copy of a bytes field; NULL for an absent or empty field. */
crypto_buffer *record_bytes_to_buffer(bool present, ProtobufCBinaryData field);

/* Points field at a copy of buf's bytes (freed with record_bytes_clear);
 * false when buf is NULL or empty or memory runs out. */
bool record_bytes_from_buffer(ProtobufCBinaryData *field, const crypto_buffer *buf);

/* Zeroes and frees the bytes set by record_bytes_from_buffer. */
void record_bytes_clear(ProtobufCBinaryData *field);

/* The burn-on-read time of a payload: 0 when absent. */
uint64_t record_payload_bor(const Korvo__Proto__Payload__Meta__Ephemerality *eph);

/* Sets the burn-on-read time; 0 leaves the field out of the record. */
void record_payload_set_bor(Korvo__Proto__Payload__Meta__Ephemerality *eph, uint64_t bor);

#ifdef __cplusplus
}
#endif

#endif
