#pragma once

// AES-256-GCM packet hooks shaped like the call engine's: the sealed form is
// a version byte, a 12-byte nonce, the ciphertext and a 16-byte tag, 29
// bytes more than the plain text; the packet's sequence is the associated
// data. Encrypt reads the buffer behind its 29 bytes of room and writes the
// sealed form over the whole buffer; decrypt writes the plain text at the
// start. A failure zero-fills the buffer.
#include "RVX.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

namespace MediaCipherHooks {

constexpr uint32_t Overhead = 29;

struct Key
{
    unsigned char bytes[32];
};

inline bool seal(const Key &key, uint32_t sequence, const uint8_t *plain, int size, uint8_t *out)
{
    out[0] = 1;
    RAND_bytes(out + 1, 12);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes, out + 1) == 1
              && EVP_EncryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(&sequence), 4) == 1
              && EVP_EncryptUpdate(ctx, out + 13, &length, plain, size) == 1
              && EVP_EncryptFinal_ex(ctx, out + 13 + length, &length) == 1
              && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out + 13 + size) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

inline bool open(const Key &key, uint32_t sequence, const uint8_t *sealed, int size, uint8_t *out)
{
    if (size < int(Overhead) || sealed[0] != 1)
        return false;
    const int plainSize = size - int(Overhead);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    std::vector<uint8_t> tag(sealed + 13 + plainSize, sealed + size);
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.bytes, sealed + 1) == 1
              && EVP_DecryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(&sequence), 4) == 1
              && EVP_DecryptUpdate(ctx, out, &length, sealed + 13, plainSize) == 1
              && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1
              && EVP_DecryptFinal_ex(ctx, out + length, &length) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

inline void run(RVXAVPacket packet, void *userData, bool encrypt)
{
    uint8_t *data = nullptr;
    uint32_t size = 0;
    RVXAVDescriptor descriptor;
    if (!userData || RVXAVPacketGetBuffer(packet, 0, &data, &size, nullptr, nullptr) != 0
        || RVXAVPacketGetDescriptor(packet, &descriptor) != 0)
        return;
    const Key &key = *static_cast<const Key *>(userData);
    std::vector<uint8_t> input = encrypt ? std::vector<uint8_t>(data + Overhead, data + size)
                                         : std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> output(encrypt ? size : size);
    const bool ok = encrypt ? seal(key, descriptor.sequence, input.data(), int(input.size()), output.data())
                            : open(key, descriptor.sequence, input.data(), int(input.size()), output.data());
    if (!ok) {
        std::memset(data, 0, size);
        return;
    }
    std::memcpy(data, output.data(), encrypt ? size : size - Overhead);
}

inline void encryptHook(const char *, RVXAVPacket packet, void *userData, int32_t kind)
{
    if (kind == RVXPacketKindMedia)
        run(packet, userData, true);
}

inline void decryptHook(const char *, RVXAVPacket packet, void *userData, int32_t kind)
{
    if (kind == RVXPacketKindMedia)
        run(packet, userData, false);
}

} // namespace MediaCipherHooks
