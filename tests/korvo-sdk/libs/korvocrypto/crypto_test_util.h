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
