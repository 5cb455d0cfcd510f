// The framing of the library's connections, built from its own source (the
// class is not exported): frames cut anywhere by the socket, and a large
// frame handed over in the buffer it was read into.
#include "RvxFrameCodec.h"

#include <QTest>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> payloadOf(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

// Reads `wire` into the codec as a socket would, `chunk` bytes at a time.
void receive(RvxFrameCodec &codec, const std::vector<uint8_t> &wire, size_t &at, size_t chunk)
{
    const size_t size = std::min(chunk, wire.size() - at);
    uint8_t *room = codec.reserve(size);
    std::memcpy(room, wire.data() + at, size);
    codec.commit(size);
    at += size;
}

} // namespace

class tst_RvxFrameCodec : public QObject
{
    Q_OBJECT

private slots:
    void framesCutAnywhereComeOutWhole_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("header split") << 5;
        QTest::newRow("odd reads") << 4099;
        QTest::newRow("several frames a read") << (1 << 20);
    }

    void framesCutAnywhereComeOutWhole()
    {
        QFETCH(int, chunk);
        const std::vector<std::vector<uint8_t>> sent = {payloadOf(0, 1), payloadOf(3, 2), payloadOf(70000, 3),
                                                       payloadOf(9, 4)};
        std::vector<uint8_t> wire;
        for (size_t i = 0; i < sent.size(); ++i) {
            const auto frame = RvxFrameCodec::encode(uint16_t(i), uint16_t(100 + i), sent[i].data(),
                                                     uint32_t(sent[i].size()));
            wire.insert(wire.end(), frame.begin(), frame.end());
        }
        RvxFrameCodec codec;
        size_t at = 0;
        size_t got = 0;
        RvxFrame frame;
        while (at < wire.size()) {
            receive(codec, wire, at, size_t(chunk));
            while (codec.next(&frame)) {
                QVERIFY(got < sent.size());
                QCOMPARE(frame.channel, uint16_t(got));
                QCOMPARE(frame.id, uint16_t(100 + got));
                QVERIFY(frame.payload == sent[got]);
                ++got;
            }
        }
        QCOMPARE(got, sent.size());
        QVERIFY(!codec.corrupt());
    }

    // A large frame leaves in the read buffer; the start of the next frame,
    // read together with it, carries over into the replacement.
    void handedOverFrameKeepsItsBytesAndTheNextOneCarriesOver()
    {
        const auto big = payloadOf(345600, 9);
        const auto small = payloadOf(40, 5);
        std::vector<uint8_t> wire = RvxFrameCodec::encode(2, 1, big.data(), uint32_t(big.size()));
        const auto second = RvxFrameCodec::encode(2, 2, small.data(), uint32_t(small.size()));
        wire.insert(wire.end(), second.begin(), second.end());

        RvxFrameCodec codec;
        size_t at = 0;
        receive(codec, wire, at, wire.size() - 20); // the first frame and part of the second
        RvxFrameView view;
        QVERIFY(codec.next(&view));
        QCOMPARE(view.size, uint32_t(big.size()));
        const uint8_t *payload = view.payload;
        std::vector<uint8_t> replacement(codec.room(), 0xEE);
        std::vector<uint8_t> taken = codec.detach(std::move(replacement));
        QVERIFY(payload >= taken.data() && payload + big.size() <= taken.data() + taken.size());
        QVERIFY(std::equal(big.begin(), big.end(), payload));

        QVERIFY(!codec.next(&view)); // 20 bytes of the second frame are still missing
        receive(codec, wire, at, 20);
        QVERIFY(codec.next(&view));
        QCOMPARE(view.id, uint16_t(2));
        QVERIFY(std::equal(small.begin(), small.end(), view.payload));
        QVERIFY(!codec.next(&view));
        // The frame handed over is untouched by what the codec did since.
        QVERIFY(std::equal(big.begin(), big.end(), payload));
    }

    // Buffers going round between frames keep their room: once large
    // enough for a frame and a read, they never grow again nor shrink, so no
    // frame costs a fresh allocation.
    void roomStaysOnceFramesGoRound()
    {
        constexpr size_t FrameSize = 200000;
        constexpr size_t MaxRead = 65536;
        const auto big = payloadOf(FrameSize, 3);
        const auto frame = RvxFrameCodec::encode(2, 1, big.data(), uint32_t(big.size()));
        std::vector<uint8_t> wire;
        for (int i = 0; i < 40; ++i)
            wire.insert(wire.end(), frame.begin(), frame.end());
        RvxFrameCodec codec;
        std::vector<uint8_t> spare;
        size_t at = 0;
        size_t lastRoom = 0;
        int frames = 0;
        std::mt19937 random(7);
        while (at < wire.size()) {
            receive(codec, wire, at, 1 + random() % MaxRead);
            RvxFrameView view;
            while (codec.next(&view)) {
                QVERIFY(std::equal(big.begin(), big.end(), view.payload));
                // As the hub session does: the replacement has the same room.
                spare.resize(std::max(spare.size(), codec.room()));
                std::vector<uint8_t> taken = codec.detach(std::move(spare));
                spare = std::move(taken);
                ++frames;
                QVERIFY(codec.room() >= lastRoom);
                lastRoom = codec.room();
            }
        }
        QCOMPARE(frames, 40);
        QVERIFY(lastRoom >= FrameSize);
        QVERIFY(lastRoom <= 2 * (frame.size() + 2 * MaxRead));
    }

    void oversizedLengthMarksTheStreamCorrupt()
    {
        const uint8_t header[8] = {0, 2, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF};
        RvxFrameCodec codec;
        codec.feed(header, sizeof header);
        RvxFrameView view;
        QVERIFY(!codec.next(&view));
        QVERIFY(codec.corrupt());
    }
};

QTEST_GUILESS_MAIN(tst_RvxFrameCodec)
#include "tst_RvxFrameCodec.moc"
