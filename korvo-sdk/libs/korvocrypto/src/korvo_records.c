#include "korvo_records.h"
#include "buffer_valid.h"

#include <string.h>

/* Room in front of every block for its size, keeping malloc's alignment. */
#define BLOCK_HEADER 16u

/* Records hold keys: every block protobuf-c allocates while unpacking is
 * zeroed before it goes back. */
static void *zeroing_alloc(void *allocator_data, size_t size)
{
    (void)allocator_data;
    if (size > SIZE_MAX - BLOCK_HEADER) {
        return NULL;
    }
    uint8_t *block = crypto_alloc(size + BLOCK_HEADER);
    if (block == NULL) {
        return NULL;
    }
    memcpy(block, &size, sizeof size);
    return block + BLOCK_HEADER;
}

static void zeroing_free(void *allocator_data, void *pointer)
{
    (void)allocator_data;
    if (pointer == NULL) {
        return;
    }
    uint8_t *block = (uint8_t *)pointer - BLOCK_HEADER;
    size_t size = 0;
    memcpy(&size, block, sizeof size);
    crypto_zero(block, size + BLOCK_HEADER);
    crypto_free(block);
}

static ProtobufCAllocator zeroing_allocator(void)
{
    ProtobufCAllocator allocator = { zeroing_alloc, zeroing_free, NULL };
    return allocator;
}

crypto_buffer *record_pack(const ProtobufCMessage *msg)
{
    if (msg == NULL) {
        return NULL;
    }
    const size_t size = protobuf_c_message_get_packed_size(msg);
    if (size == 0 || size > CRYPTO_BUFFER_MAX_LEN) {
        return NULL;
    }
    crypto_buffer *out = crypto_buffer_create(size);
    if (out != NULL && protobuf_c_message_pack(msg, out->bytes) != size) {
        crypto_buffer_destroy_zero(&out);
    }
    return out;
}

void record_free(ProtobufCMessage *msg)
{
    if (msg != NULL) {
        ProtobufCAllocator allocator = zeroing_allocator();
        protobuf_c_message_free_unpacked(msg, &allocator);
    }
}

static ProtobufCMessage *unpack(const ProtobufCMessageDescriptor *descriptor,
                                const crypto_buffer *buf)
{
    if (!buffer_has_bytes(buf)) {
        return NULL;
    }
    ProtobufCAllocator allocator = zeroing_allocator();
    return protobuf_c_message_unpack(descriptor, &allocator, (size_t)buf->length, buf->bytes);
}

/* Returns msg when ok, else frees it and returns NULL. */
static ProtobufCMessage *keep_if(ProtobufCMessage *msg, bool ok)
{
    if (msg != NULL && !ok) {
        record_free(msg);
        return NULL;
    }
    return msg;
}

Korvo__Proto__RootKeys *record_root_keys_unpack(const crypto_buffer *buf)
{
    Korvo__Proto__RootKeys *rec =
        (Korvo__Proto__RootKeys *)unpack(&korvo__proto__root_keys__descriptor, buf);
    return (Korvo__Proto__RootKeys *)keep_if((ProtobufCMessage *)rec,
                                             rec != NULL && rec->version <= 1);
}

Korvo__Proto__StorageKeys *record_storage_keys_unpack(const crypto_buffer *buf)
{
    Korvo__Proto__StorageKeys *rec =
        (Korvo__Proto__StorageKeys *)unpack(&korvo__proto__storage_keys__descriptor, buf);
    return (Korvo__Proto__StorageKeys *)keep_if((ProtobufCMessage *)rec,
                                                rec != NULL && rec->version == 1);
}

Korvo__Proto__StreamKey *record_stream_key_unpack(const crypto_buffer *buf)
{
    return (Korvo__Proto__StreamKey *)unpack(&korvo__proto__stream_key__descriptor, buf);
}

Korvo__Proto__Packet *record_packet_unpack(const crypto_buffer *buf)
{
    return (Korvo__Proto__Packet *)unpack(&korvo__proto__packet__descriptor, buf);
}

Korvo__Proto__Payload *record_payload_unpack(const crypto_buffer *buf)
{
    Korvo__Proto__Payload *rec =
        (Korvo__Proto__Payload *)unpack(&korvo__proto__payload__descriptor, buf);
    const bool ok = rec != NULL && rec->metadata != NULL
                    && rec->metadata->ephemerality_settings != NULL
                    && rec->metadata->has_channel_tag && rec->metadata->channel_tag.len > 0
                    && rec->body.len > 0;
    return (Korvo__Proto__Payload *)keep_if((ProtobufCMessage *)rec, ok);
}

Korvo__Proto__KeyExchangeSet *record_key_exchange_set_unpack(const crypto_buffer *buf)
{
    return (Korvo__Proto__KeyExchangeSet *)unpack(&korvo__proto__key_exchange_set__descriptor,
                                                  buf);
}

crypto_buffer *record_bytes_to_buffer(bool present, ProtobufCBinaryData field)
{
    if (!present || field.len == 0 || field.data == NULL) {
        return NULL;
    }
    return crypto_buffer_create_with_bytes(field.data, field.len);
}

bool record_bytes_from_buffer(ProtobufCBinaryData *field, const crypto_buffer *buf)
{
    if (field == NULL || !buffer_has_bytes(buf)) {
        return false;
    }
    uint8_t *copy = crypto_alloc((size_t)buf->length);
    if (copy == NULL) {
        return false;
    }
    memcpy(copy, buf->bytes, (size_t)buf->length);
    field->data = copy;
    field->len = (size_t)buf->length;
    return true;
}

void record_bytes_clear(ProtobufCBinaryData *field)
{
    if (field == NULL || field->data == NULL) {
        return;
    }
    crypto_zero(field->data, field->len);
    crypto_free(field->data);
    field->data = NULL;
    field->len = 0;
}

uint64_t record_payload_bor(const Korvo__Proto__Payload__Meta__Ephemerality *eph)
{
    return eph != NULL && eph->has_bor ? eph->bor : 0;
}

void record_payload_set_bor(Korvo__Proto__Payload__Meta__Ephemerality *eph, uint64_t bor)
{
    if (eph != NULL) {
        eph->bor = bor;
        eph->has_bor = bor != 0;
    }
}
