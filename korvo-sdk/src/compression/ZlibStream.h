#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <limits>

// One zlib stream (RFC 1950) in memory, written and read through the
// compressing device.
class ZlibStream
{
public:
    // The most bytes either side of a stream may hold. Everything read from
    // a stream here ends up in a protobuf record, and libprotobuf reads and
    // writes records of at most this many bytes (its sizes are int).
    static constexpr qint64 MaxStreamBytes = std::numeric_limits<int>::max();

    // The limit of an inflate that names none; a caller that knows what its
    // stream can hold passes a smaller one.
    static constexpr qint64 DefaultInflateLimit = MaxStreamBytes;

    // The whole of |data| as one stream at the default compression level.
    // False when |data| is longer than MaxStreamBytes or the device fails.
    static bool compress(const QByteArray &data, QByteArray *out);

    // True when |data| is exactly one complete stream whose checksum holds and
    // whose contents fit into |limit| bytes (at most MaxStreamBytes). The
    // stream is measured before anything is kept, so a stream that inflates
    // past the limit is refused without ever allocating that much.
    static bool inflate(const QByteArray &data, QByteArray *out,
                        qint64 limit = DefaultInflateLimit);

private:
    // The inflated size of |data|; -1 when it is damaged or exceeds |limit|.
    static qint64 inflatedSize(const QByteArray &data, qint64 limit);
    // Inflates |data| into |out|, which ends up exactly |size| bytes long.
    static bool inflateInto(const QByteArray &data, qint64 size, QByteArray *out);
};
