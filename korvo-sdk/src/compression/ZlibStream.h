#pragma once

#include <QByteArray>
#include <QtGlobal>

// One zlib stream (RFC 1950) in memory, written and read through the
// compressing device.
class ZlibStream
{
public:
    // Large enough for any device backup this client writes; it only stops a
    // tiny hostile stream from inflating into all of memory.
    static constexpr qint64 DefaultInflateLimit = qint64(4) * 1024 * 1024 * 1024;

    // The whole of |data| as one stream at the default compression level.
    // False only when the device fails.
    static bool compress(const QByteArray &data, QByteArray *out);

    // True when |data| is exactly one complete stream whose checksum holds and
    // whose contents fit into |limit| bytes.
    static bool inflate(const QByteArray &data, QByteArray *out,
                        qint64 limit = DefaultInflateLimit);
};
