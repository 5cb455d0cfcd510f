#include "compression/ZlibStream.h"

#include <QBuffer>
#include <QDebug>

#include <quazip/quaziodevice.h>

bool ZlibStream::compress(const QByteArray &data, QByteArray *out)
{
    if (!out)
        return false;
    out->clear();
    QBuffer sink(out);
    if (!sink.open(QIODevice::WriteOnly))
        return false;
    QuaZIODevice device(&sink);
    if (!device.open(QIODevice::WriteOnly)) {
        qWarning() << "ZLIB STREAM:" << "could not start compression";
        return false;
    }
    const bool written = device.write(data) == data.size();
    device.close();
    if (!written) {
        qWarning() << "ZLIB STREAM:" << "compression failed";
        out->clear();
        return false;
    }
    return true;
}

bool ZlibStream::inflate(const QByteArray &data, QByteArray *out, qint64 limit)
{
    if (!out)
        return false;
    out->clear();
    QByteArray input = data;
    QBuffer source(&input);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QuaZIODevice device(&source);
    if (!device.open(QIODevice::ReadOnly))
        return false;

    constexpr qint64 chunk = 64 * 1024;
    QByteArray block(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(block.data(), chunk);
        if (got < 0) {
            qWarning() << "ZLIB STREAM:" << "inflate failed:" << device.errorString();
            out->clear();
            return false;
        }
        if (got == 0)
            break;
        if (out->size() + got > limit) {
            qWarning() << "ZLIB STREAM:" << "inflated data exceeds" << limit << "bytes";
            out->clear();
            return false;
        }
        out->append(block.constData(), got);
    }
    // The device reports its end only after the stream's end marker and
    // checksum; a cut or damaged stream stops short of it.
    if (!device.atEnd()) {
        qWarning() << "ZLIB STREAM:" << "stream incomplete or damaged";
        out->clear();
        return false;
    }
    return true;
}
