#pragma once

#include <QByteArray>

#include <zlib.h>

// A zlib stream of |mebibytes| MiB of zero bytes, made of one compressed MiB
// repeated (each piece ends in a full flush, so it stands alone): the test
// never holds the inflated size in memory.
inline QByteArray zeroStream(int mebibytes)
{
    QByteArray zeros(1 << 20, '\0');
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    QByteArray tail(64, Qt::Uninitialized);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    z.next_in = reinterpret_cast<Bytef *>(zeros.data());
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef *>(piece.data());
    z.avail_out = uInt(piece.size());
    deflate(&z, Z_FULL_FLUSH);
    piece.resize(piece.size() - qsizetype(z.avail_out));
    z.next_out = reinterpret_cast<Bytef *>(tail.data());
    z.avail_out = uInt(tail.size());
    deflate(&z, Z_FINISH);
    tail.resize(tail.size() - qsizetype(z.avail_out));
    deflateEnd(&z);

    QByteArray stream = QByteArray::fromHex("789c");
    stream.reserve(2 + piece.size() * mebibytes + tail.size() + 4);
    for (int i = 0; i < mebibytes; ++i)
        stream.append(piece);
    stream.append(tail);
    // Adler-32 of n zero bytes: a = 1, b = n mod 65521.
    const quint32 adler = (quint32((quint64(mebibytes) << 20) % 65521) << 16) | 1u;
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.append(char((adler >> shift) & 0xff));
    return stream;
}
