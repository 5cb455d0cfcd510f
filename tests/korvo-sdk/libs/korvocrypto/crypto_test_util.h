#pragma once

// Small helpers shared by the crypto library tests: owning wrappers around the
// library's buffers and conversions to and from QByteArray.

#include <QByteArray>
#include <memory>

#include "crypto_buffer.h"

struct BufferDeleter {
    void operator()(crypto_buffer *buf) const { crypto_buffer_destroy_zero(&buf); }
};
using BufferPtr = std::unique_ptr<crypto_buffer, BufferDeleter>;

inline BufferPtr toBuffer(const QByteArray &bytes)
{
    return BufferPtr(crypto_buffer_create_with_bytes(
        reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
}

inline BufferPtr fromHex(const char *hex)
{
    return toBuffer(QByteArray::fromHex(hex));
}

inline QByteArray toBytes(const crypto_buffer *buf)
{
    if (buf == nullptr) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char *>(buf->bytes), qsizetype(buf->length));
}

#include "cipher.h"

struct CipherKeyDeleter {
    void operator()(cipher_key *key) const { cipher_key_destroy(&key); }
};
using CipherKeyPtr = std::unique_ptr<cipher_key, CipherKeyDeleter>;

struct CipherResultDeleter {
    void operator()(cipher_result *result) const { cipher_result_destroy(&result); }
};
using CipherResultPtr = std::unique_ptr<cipher_result, CipherResultDeleter>;

// A blob whose byte i is (first + i) & 0xff, after a leading id byte.
inline QByteArray patterned(uchar id, int bodyLength, int first = 1)
{
    QByteArray blob(1, char(id));
    for (int i = 0; i < bodyLength; ++i) {
        blob.append(char((first + i) & 0xff));
    }
    return blob;
}
