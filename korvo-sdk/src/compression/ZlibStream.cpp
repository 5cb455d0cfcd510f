#include "compression/ZlibStream.h"

#include <QBuffer>
#include <QDebug>

#include <algorithm>

#include <quazip/quaziodevice.h>

namespace {

// The compressing device moves data in pieces of this size, well inside the
// 32-bit counts of zlib.
constexpr qint64 Chunk = 1024 * 1024;

// Reads the whole stream behind |device|, handing each piece to |take|; false
// when the stream is damaged, incomplete or |take| refuses a piece.
template<typename Take>
bool readStream(const QByteArray &data, Take take)
{
    QByteArray input = data; // shared, not copied
    QBuffer source(&input);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QuaZIODevice device(&source);
    // Unbuffered: zlib inflates straight into the block below.
    if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QByteArray block(Chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(block.data(), Chunk);
        if (got < 0) {
            qWarning() << "ZLIB STREAM:" << "inflate failed:" << device.errorString();
            return false;
        }
        if (got == 0)
            break;
        if (!take(block.constData(), got))
            return false;
    }
    // The device reports its end only after the stream's end marker and
    // checksum; a cut or damaged stream stops short of it.
    if (!device.atEnd()) {
        qWarning() << "ZLIB STREAM:" << "stream incomplete or damaged";
        return false;
    }
    return true;
}

} // namespace

bool ZlibStream::compress(const QByteArray &data, QByteArray *out)
{
    if (!out)
        return false;
    out->clear();
    if (data.size() > MaxStreamBytes) {
        qWarning() << "ZLIB STREAM:" << "input of" << data.size() << "bytes is too large";
        return false;
    }
    QBuffer sink(out);
    if (!sink.open(QIODevice::WriteOnly))
        return false;
    QuaZIODevice device(&sink);
    if (!device.open(QIODevice::WriteOnly)) {
        qWarning() << "ZLIB STREAM:" << "could not start compression";
        return false;
    }
    bool written = true;
    for (qint64 at = 0; written && at < data.size(); at += Chunk) {
        const qint64 piece = std::min(Chunk, qint64(data.size()) - at);
        written = device.write(data.constData() + at, piece) == piece;
    }
    device.close();
    if (!written) {
        qWarning() << "ZLIB STREAM:" << "compression failed";
        out->clear();
        return false;
    }
    return true;
}

qint64 ZlibStream::inflatedSize(const QByteArray &data, qint64 limit)
{
    qint64 total = 0;
    const bool ok = readStream(data, [&](const char *, qint64 got) {
        if (got > limit - total) {
            qWarning() << "ZLIB STREAM:" << "inflated data exceeds" << limit << "bytes";
            return false;
        }
        total += got;
        return true;
    });
    return ok ? total : -1;
}

bool ZlibStream::inflateInto(const QByteArray &data, qint64 size, QByteArray *out)
{
    out->resize(qsizetype(size));
    qint64 at = 0;
    const bool ok = readStream(data, [&](const char *bytes, qint64 got) {
        if (got > size - at)
            return false;
        std::copy_n(bytes, got, out->data() + at);
        at += got;
        return true;
    });
    return ok && at == size;
}

bool ZlibStream::inflate(const QByteArray &data, QByteArray *out, qint64 limit)
{
    if (!out)
        return false;
    out->clear();
    const qint64 size = inflatedSize(data, std::clamp(limit, qint64(0), MaxStreamBytes));
    if (size < 0)
        return false;
    if (!inflateInto(data, size, out)) {
        out->clear();
        return false;
    }
    return true;
}
