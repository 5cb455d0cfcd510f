#include <QtTest>

#include <sys/mman.h>
#include <zlib.h>

#include "compression/ZlibStream.h"
#include "support/ZeroStream.h"

namespace {
// An independent zlib writer's output for the text below.
const QByteArray Plain = QByteArray("korvo device backup ").repeated(8);
const QByteArray Stream = QByteArray::fromHex("789ccbce2f2acb5748492dcb4c4e55484a4cce2e2d50c81e446200dffe3bb9");

// |size| readable zero bytes that cost no memory until touched.
struct LazyZeros
{
    explicit LazyZeros(size_t size)
        : size(size),
          at(mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~LazyZeros()
    {
        if (at != MAP_FAILED)
            munmap(at, size);
    }
    size_t size;
    void *at;
};
} // namespace

class tst_ZlibStream : public QObject
{
    Q_OBJECT
private slots:
    void inflatesKnownStream()
    {
        QByteArray out;
        QVERIFY(ZlibStream::inflate(Stream, &out));
        QCOMPARE(out, Plain);
    }

    void compressesToOneZlibStream()
    {
        QByteArray out;
        QVERIFY(ZlibStream::compress(Plain, &out));
        QCOMPARE(out.toHex(), Stream.toHex());  // default level, RFC 1950 header 78 9c
        QByteArray empty;
        QVERIFY(ZlibStream::compress(QByteArray(), &empty));
        QByteArray back("x");
        QVERIFY(ZlibStream::inflate(empty, &back));
        QVERIFY(back.isEmpty());
    }

    void rejectsDamagedStreams_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("empty input") << QByteArray();
        QTest::newRow("checksum cut off") << Stream.left(Stream.size() - 4);
        QTest::newRow("cut in the middle") << Stream.left(12);
        QByteArray flipped = Stream;
        flipped[Stream.size() - 1] = char(flipped[Stream.size() - 1] ^ 0x01);
        QTest::newRow("wrong checksum") << flipped;
        QTest::newRow("raw deflate without header") << Stream.mid(2, Stream.size() - 6);
        QTest::newRow("not compressed") << QByteArray("plain text, not a stream");
    }
    void rejectsDamagedStreams()
    {
        QFETCH(QByteArray, stream);
        QByteArray out("stale");
        QVERIFY(!ZlibStream::inflate(stream, &out));
        QVERIFY(out.isEmpty());
    }

    void stopsAtTheLimit()
    {
        const QByteArray big(1 << 20, 'z');
        QByteArray packed;
        QVERIFY(ZlibStream::compress(big, &packed));
        QVERIFY(packed.size() < 4096);
        QByteArray out;
        QVERIFY(!ZlibStream::inflate(packed, &out, big.size() - 1));
        QVERIFY(ZlibStream::inflate(packed, &out, big.size()));
        QCOMPARE(out, big);
    }

    // A stream that would inflate past what any reader can take is refused
    // even under a larger limit, while it is measured.
    void refusesWhatItCannotSize()
    {
        const QByteArray stream = zeroStream(2100);
        QByteArray out("stale");
        QVERIFY(!ZlibStream::inflate(stream, &out, qint64(4) << 30));
        QVERIFY(out.isEmpty());

        const QByteArray small = zeroStream(3);
        QVERIFY(ZlibStream::inflate(small, &out));
        QCOMPARE(out, QByteArray(3 << 20, '\0'));
    }

    // Input longer than a stream can carry is refused before it is read.
    void compressRefusesOversizedInput()
    {
        const LazyZeros zeros(size_t(ZlibStream::MaxStreamBytes) + 1);
        QVERIFY(zeros.at != MAP_FAILED);
        const QByteArray huge = QByteArray::fromRawData(static_cast<const char *>(zeros.at),
                                                        qsizetype(zeros.size));
        QByteArray out("stale");
        QVERIFY(!ZlibStream::compress(huge, &out));
        QVERIFY(out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_ZlibStream)
#include "tst_ZlibStream.moc"
