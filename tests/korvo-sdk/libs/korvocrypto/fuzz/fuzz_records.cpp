// The protobuf-c record parsers; the first input byte picks the record.
// Whatever parses is packed again and parsed back. (protobuf-c keeps unknown
// fields as they came, even ones it would refuse, so the second parse may
// fail; it must not crash.)
#include <cstddef>
#include <cstdint>

#include "korvo_records.h"

namespace {
ProtobufCMessage *parse(uint8_t kind, const crypto_buffer *buf)
{
    switch (kind % 6) {
    case 0: return reinterpret_cast<ProtobufCMessage *>(record_root_keys_unpack(buf));
    case 1: return reinterpret_cast<ProtobufCMessage *>(record_storage_keys_unpack(buf));
    case 2: return reinterpret_cast<ProtobufCMessage *>(record_stream_key_unpack(buf));
    case 3: return reinterpret_cast<ProtobufCMessage *>(record_packet_unpack(buf));
    case 4: return reinterpret_cast<ProtobufCMessage *>(record_payload_unpack(buf));
    default: return reinterpret_cast<ProtobufCMessage *>(record_key_exchange_set_unpack(buf));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    crypto_buffer *buf = crypto_buffer_create_with_bytes(data + 1, size - 1);
    ProtobufCMessage *msg = parse(data[0], buf);
    if (msg != nullptr) {
        crypto_buffer *packed = record_pack(msg);
        if (packed != nullptr) {
            record_free(parse(data[0], packed));
        }
        crypto_buffer_destroy(&packed);
    }
    record_free(msg);
    crypto_buffer_destroy(&buf);
    return 0;
}
