// The readers behind packets, stream keys and storage keys. The first input
// byte picks the reader. Header and payload records are sealed under a fixed
// key first, so the fuzzer reaches the code behind the authenticated
// decryption; whole packets go through the wire parser.
#include <cstddef>
#include <cstdint>

#include "crypto_ctx.h"
#include "crypto_engine.h"
#include "key_exchange.h"
#include "packet.h"
#include "stream_key.h"

namespace {

struct Fixed {
    Fixed() : engine(openssl_crypto_engine()), key(engine.random_key(engine.default_cipher)) {}
    crypto_engine engine;
    cipher_key *key;
};

Fixed &fixed()
{
    static Fixed f;
    return f;
}

cipher_result *seal(const crypto_buffer *record)
{
    return fixed().engine.encrypt_data(record, nullptr, fixed().key, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    crypto_buffer *buf = crypto_buffer_create_with_bytes(data + 1, size - 1);
    const crypto_engine &engine = fixed().engine;
    switch (data[0] % 6) {
    case 0: {
        packet *p = packet_from_buffer(buf);
        crypto_buffer *again = packet_serialize(p);
        crypto_buffer_destroy(&again);
        packet_destroy(&p);
        break;
    }
    case 1: {
        cipher_result *sealed = seal(buf);
        key_exchange_set *set = key_exchange_set_decrypt(&engine, sealed, fixed().key);
        key_exchange *found = key_exchange_set_find(set, buf);
        cipher_result *again = key_exchange_set_encrypt(set, &engine, fixed().key);
        cipher_result_destroy(&again);
        key_exchange_destroy(&found);
        key_exchange_set_destroy(&set);
        cipher_result_destroy(&sealed);
        break;
    }
    case 2: {
        cipher_result *sealed = seal(buf);
        payload *p = payload_decrypt(&engine, sealed, fixed().key);
        cipher_result *again = payload_encrypt(p, &engine, fixed().key);
        cipher_result_destroy(&again);
        payload_destroy(&p);
        cipher_result_destroy(&sealed);
        break;
    }
    case 3: {
        stream_key *k = stream_key_from_buffer(buf);
        crypto_buffer *again = stream_key_serialize(k);
        crypto_buffer_destroy(&again);
        stream_key_destroy(&k);
        break;
    }
    case 4: {
        storage_keys *k = storage_keys_from_buffer(buf);
        crypto_buffer *again = storage_keys_serialize(k);
        crypto_buffer_destroy(&again);
        storage_keys_destroy(&k);
        break;
    }
    default: {
        root_keys *k = root_keys_from_buffer(&engine, buf);
        crypto_buffer *again = root_keys_serialize(k);
        crypto_buffer_destroy(&again);
        root_keys_destroy(&k);
        break;
    }
    }
    crypto_buffer_destroy(&buf);
    return 0;
}
