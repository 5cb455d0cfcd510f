// The serialised KDF head of password-protected blobs.
#include <cstddef>
#include <cstdint>

#include "kdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    crypto_buffer *buf = crypto_buffer_create_with_bytes(data, size);
    const size_t head = kdf_meta_head_len(buf);
    kdf_meta *meta = kdf_meta_from_buffer(buf);
    if (meta != nullptr) {
        crypto_buffer *out = kdf_meta_serialize(meta);
        if (out == nullptr || out->length != head) {
            __builtin_trap(); // a parsed head serialises to its own length
        }
        kdf_meta *copy = kdf_meta_copy(meta);
        kdf_meta_destroy(&copy);
        crypto_buffer_destroy(&out);
    }
    kdf_meta_destroy(&meta);
    crypto_buffer_destroy(&buf);
    return 0;
}
