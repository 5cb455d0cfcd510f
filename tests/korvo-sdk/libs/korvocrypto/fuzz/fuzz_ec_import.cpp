// EC key import from bytes: first input byte picks private (odd) or public.
#include <cstddef>
#include <cstdint>

#include "ec_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    crypto_buffer *bytes = crypto_buffer_create_with_bytes(data + 1, size - 1);
    ec_key *key = openssl_ec_import(bytes, (data[0] & 1) != 0);
    if (key != nullptr) {
        crypto_buffer *padded = ec_key_padded_public(key);
        crypto_buffer_destroy(&padded);
        ec_key *copy = ec_key_copy(key);
        ec_key *again = openssl_ec_import(key->pub_data, false);
        if (again == nullptr) {
            __builtin_trap(); // a key's own public form must import
        }
        ec_key_destroy(&again);
        ec_key_destroy(&copy);
    }
    ec_key_destroy(&key);
    crypto_buffer_destroy(&bytes);
    return 0;
}
