#include <QtTest>

#include "compression/ZlibStream.h"

namespace {
// An independent zlib writer's output for the text below.
const QByteArray Plain = QByteArray("korvo device backup ").repeated(8);
const QByteArray Stream = QByteArray::fromHex("789ccbce2f2acb5748492dcb4c4e55484a4cce2e2d50c81e446200dffe3bb9");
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
};

QTEST_GUILESS_MAIN(tst_ZlibStream)
#include "tst_ZlibStream.moc"
