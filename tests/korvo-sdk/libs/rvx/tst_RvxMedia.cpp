#include "CallnetServer.h"
#include "MediaCipherHooks.h"
#include "PublisherProcess.h"
#include "RVX.h"
#include "RvxTestInit.h"
#include "RVXStandIn.h"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// The test pattern as documented: bar colours (R, G, B) left to right at
// frame 0, bars moving left by 4 pixels a frame, the frame number in a
// bottom strip of 32 blocks (height / 8 rows), most significant bit first.
const int Bars[8][3] = {{174, 174, 174}, {174, 174, 0}, {0, 174, 174}, {0, 174, 0},
                        {174, 0, 174},   {174, 0, 0},   {0, 0, 174},   {0, 0, 0}};

struct Received
{
    int kind;
    int code;          // event code, or the counter of a frame
    uint32_t sequence; // frames
    bool barsMatch;
    QByteArray source;
    int width;
    int height;
};

// Reads a BGRX frame as the pattern: its counter and whether every bar
// (away from edges) has its colour within 2 per channel.
Received readFrame(RVXAVPacket packet)
{
    RVXAVDescriptor d;
    Received r{RVXPacketKindMedia, -1, 0, false, {}, 0, 0};
    if (RVXAVPacketGetDescriptor(packet, &d) != 0 || d.colorSpace != RVXColorSpaceBGRX
        || d.lineSizes[0] != d.width * 4)
        return r;
    const int w = d.width, h = d.height, strip = h / 8;
    const uint8_t *pixels = d.planes[0];
    uint32_t counter = 0;
    for (int block = 0; block < 32; ++block) {
        const int x = (block * w / 32 + (block + 1) * w / 32) / 2;
        const uint8_t *p = pixels + (size_t(h - strip / 2) * w + x) * 4;
        counter = (counter << 1) | (p[1] > 128 ? 1u : 0u);
    }
    r.code = int(counter);
    r.sequence = d.sequence;
    const int shift = int((counter * 4) % uint32_t(w));
    auto barAt = [&](int x) { return ((x + shift) % w) * 8 / w; };
    r.barsMatch = true;
    for (int row : {h / 8, (h - strip) / 2}) {
        for (int x = 4; x < w - 4; x += 3) {
            if (barAt(x - 4) != barAt(x + 4))
                continue;
            const uint8_t *p = pixels + (size_t(row) * w + x) * 4;
            const int *c = Bars[barAt(x)];
            if (std::abs(p[2] - c[0]) > 2 || std::abs(p[1] - c[1]) > 2 || std::abs(p[0] - c[2]) > 2)
                r.barsMatch = false;
        }
    }
    return r;
}

struct Collector
{
    std::mutex mutex;
    QList<Received> items;
    int levels = 0;
    int voice = 0;

    QList<Received> snapshot()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return items;
    }
    int frames()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return int(std::count_if(items.begin(), items.end(), [](const Received &r) { return r.kind == 0; }));
    }
    bool hasEvent(int code)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return std::any_of(items.begin(), items.end(), [&](const Received &r) { return r.kind == 1 && r.code == code; });
    }
};

void onVideo(const char *, RVXAVPacket packet, void *userData, int32_t kind)
{
    auto *collector = static_cast<Collector *>(userData);
    Received r{kind, -1, 0, false, {}, 0, 0};
    if (kind == RVXPacketKindMedia) {
        r = readFrame(packet);
    } else if (kind == RVXPacketKindEvent) {
        uint8_t *data = nullptr;
        uint32_t size = 0;
        if (RVXAVPacketGetBuffer(packet, 0, &data, &size, nullptr, nullptr) == 0 && size == 4)
            r.code = data[0];
    } else if (kind == RVXPacketKindFormatChange) {
        RVXVideoFormatInfo info;
        if (RVXAVFormatGetVideoFormatInfo(packet, &info) == 0) {
            r.source = info.source;
            r.width = int(info.width);
            r.height = int(info.height);
        }
    }
    std::lock_guard<std::mutex> guard(collector->mutex);
    collector->items.append(r);
}

void onAudio(const char *, RVXAVPacket packet, void *userData, int32_t kind)
{
    auto *collector = static_cast<Collector *>(userData);
    Received r{kind, -1, 0, false, {}, 0, 0};
    if (kind == RVXPacketKindFormatChange) {
        RVXAudioFormatInfo info;
        if (RVXAVFormatGetAudioFormatInfo(packet, &info) == 0)
            r.width = int(info.sampleRate);
    }
    std::lock_guard<std::mutex> guard(collector->mutex);
    collector->items.append(r);
}

void onMonitor(const char *, RVXAVPacket packet, void *userData, int32_t kind)
{
    auto *collector = static_cast<Collector *>(userData);
    std::lock_guard<std::mutex> guard(collector->mutex);
    if (kind == RVXPacketKindMedia) {
        RVXAVDescriptor d;
        if (RVXAVPacketGetDescriptor(packet, &d) == 0 && (d.flags & RVXDescriptorFlagAudioLevel) && d.audioLevel > 50)
            ++collector->levels;
    } else if (kind == RVXPacketKindEvent) {
        uint8_t *data = nullptr;
        uint32_t size = 0;
        if (RVXAVPacketGetBuffer(packet, 0, &data, &size, nullptr, nullptr) == 0 && size == 4
            && data[0] == RVXMonitorVoiceActivity)
            ++collector->voice;
    }
}

// A callback that ends its own subscription from within, at the first
// packet of the kind given: nothing may reach it once that call returned,
// not even the rest of what the same packet brought.
struct SelfEnding
{
    int endAtKind = RVXPacketKindMedia;
    char subscriptionId[512] = {};
    std::atomic<int> calls{0};
    std::atomic<int> answer{-1};
    std::atomic<int> second{-1};
    std::atomic<bool> ended{false};
    std::atomic<int> callsAfterEnd{0};
};

void onSelfEnding(const char *, RVXAVPacket packet, void *userData, int32_t kind)
{
    auto *state = static_cast<SelfEnding *>(userData);
    ++state->calls;
    if (state->ended) {
        ++state->callsAfterEnd;
        return;
    }
    if (kind != state->endAtKind)
        return;
    state->answer = RVXHubVideoUnsubscribe(state->subscriptionId);
    state->second = RVXHubVideoUnsubscribe(state->subscriptionId);
    // The packet of this call stays readable until the call returns.
    RVXAVDescriptor d;
    if (kind == RVXPacketKindMedia && RVXAVPacketGetDescriptor(packet, &d) != 0)
        state->answer = -2;
    state->ended = true;
}

// A callback that takes its time with each frame, to be unsubscribed from
// another thread while it runs.
struct Slow
{
    std::atomic<bool> inside{false};
    std::atomic<int> frames{0};
};

void onSlow(const char *, RVXAVPacket, void *userData, int32_t kind)
{
    auto *state = static_cast<Slow *>(userData);
    if (kind != RVXPacketKindMedia)
        return;
    state->inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ++state->frames;
    state->inside = false;
}

// Ends a subscription when the test leaves, before its collector goes: no
// callback may reach a collector after that.
struct SubscriptionGuard
{
    const RVXSubscribeResult &result;
    bool video;
    ~SubscriptionGuard()
    {
        if (result.subscriptionId[0])
            video ? RVXHubVideoUnsubscribe(result.subscriptionId) : RVXHubAudioUnsubscribe(result.subscriptionId);
    }
};

QByteArray hubOf(const QByteArray &streamId)
{
    return streamId.left(streamId.lastIndexOf('/'));
}

} // namespace

class tst_RvxMedia : public QObject
{
    Q_OBJECT

private:
    CallnetServer m_server;
    MediaCipherHooks::Key m_key{};
    MediaCipherHooks::Key m_otherKey{};

    int subscribeVideo(const QByteArray &url, Collector *collector, RVXSubscribeResult *result,
                       const MediaCipherHooks::Key *key = nullptr)
    {
        const RVXProperty options[] = {
            {"streamID", reinterpret_cast<int64_t>(url.constData() + url.lastIndexOf('/') + 1)},
            {"callback", reinterpret_cast<int64_t>(&onVideo)},
            {"userdata", reinterpret_cast<int64_t>(collector)},
            {"destColorSpace", RVXColorSpaceBGRX},
            {"decryptCallback", key ? reinterpret_cast<int64_t>(&MediaCipherHooks::decryptHook) : 0},
            {"decryptUserData", reinterpret_cast<int64_t>(key)},
            {"cryptoPadding", key ? MediaCipherHooks::Overhead : 0},
            {"monitorCallback", 0},
            {nullptr, 0}};
        std::memset(result, 0, sizeof *result);
        return RVXHubVideoSubscribe(url.constData(), options, result);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        std::memset(m_key.bytes, 0x42, sizeof m_key.bytes);
        std::memset(m_otherKey.bytes, 0x17, sizeof m_otherKey.bytes);
    }

    void init()
    {
        QCOMPARE(rvxtest::initialize("subscriber"), 0);
        QCOMPARE(RVXHubInitialize(0, 0, 0), 0);
    }
    void cleanup() { RVXShutdown(); }

    void patternArrivesWholeAndInOrder()
    {
        PublisherProcess a;
        QVERIFY(a.start(m_server.address("hub")));
        QCOMPARE(hubOf(a.videoId), m_server.address("hub"));
        QCOMPARE(a.videoId.size() - a.videoId.lastIndexOf('/') - 1, 5);
        Collector b;
        RVXSubscribeResult result{};
        SubscriptionGuard guard{result, true};
        QCOMPARE(subscribeVideo(a.videoId, &b, &result), 0);
        QVERIFY(std::strlen(result.subscriptionId) > 0);
        QCOMPARE(a.command("start"), QByteArray("ok start"));
        QTRY_VERIFY_WITH_TIMEOUT(b.frames() >= 12, 5000);

        const QList<Received> items = b.snapshot();
        QCOMPARE(items.at(0).kind, int(RVXPacketKindFormatChange));
        QCOMPARE(items.at(0).source, QByteArray("pattern"));
        QCOMPARE(items.at(0).width, 320);
        QCOMPARE(items.at(0).height, 180);
        QCOMPARE(items.at(1).kind, int(RVXPacketKindEvent));
        QCOMPARE(items.at(1).code, int(RVXAVEventStart));
        int expected = 1;
        for (const Received &r : items.mid(2)) {
            QCOMPARE(r.kind, int(RVXPacketKindMedia));
            QCOMPARE(r.code, expected);
            QCOMPARE(r.sequence, uint32_t(expected));
            QVERIFY2(r.barsMatch, qPrintable(QStringLiteral("bar colours of frame %1").arg(expected)));
            ++expected;
        }

        // The hub's congestion notices reach the subscriber as events.
        const QString key = QString::fromLatin1(a.videoId.mid(a.videoId.lastIndexOf('/') + 1));
        m_server.request("congestion", {{"key", key}, {"event", int(RVXAVEventSenderCongestion)}});
        m_server.request("congestion", {{"key", key}, {"event", int(RVXAVEventReceiverCongestion)}});
        QTRY_VERIFY_WITH_TIMEOUT(b.hasEvent(RVXAVEventSenderCongestion) && b.hasEvent(RVXAVEventReceiverCongestion), 3000);

        a.command("mute");
        QTRY_VERIFY_WITH_TIMEOUT(b.hasEvent(RVXAVEventPause), 3000);
        a.command("unmute");
        QTRY_VERIFY_WITH_TIMEOUT(b.hasEvent(RVXAVEventUnpause), 3000);
        a.command("unpublish");
        QTRY_VERIFY_WITH_TIMEOUT(b.hasEvent(RVXAVEventStop), 3000);
        QCOMPARE(RVXHubVideoUnsubscribe(result.subscriptionId), 0);
        QCOMPARE(RVXHubVideoUnsubscribe(result.subscriptionId), int32_t(RVXErrorNotFound));
        result.subscriptionId[0] = 0;
    }

    void encryptedStreamCarriesNoPlainBytes()
    {
        const QByteArray keyHex = QByteArray(reinterpret_cast<const char *>(m_key.bytes), 32).toHex();
        PublisherProcess a;
        QVERIFY(a.start(m_server.address("hub"), keyHex));
        Collector right;
        Collector wrong;
        RVXSubscribeResult rightResult{};
        RVXSubscribeResult wrongResult{};
        SubscriptionGuard rightGuard{rightResult, true};
        SubscriptionGuard wrongGuard{wrongResult, true};
        QCOMPARE(subscribeVideo(a.videoId, &right, &rightResult, &m_key), 0);
        QCOMPARE(subscribeVideo(a.videoId, &wrong, &wrongResult, &m_otherKey), 0);
        a.command("start");
        QTRY_VERIFY_WITH_TIMEOUT(right.frames() >= 8, 5000);
        for (const Received &r : right.snapshot()) {
            if (r.kind == RVXPacketKindMedia)
                QVERIFY(r.barsMatch);
        }
        QCOMPARE(wrong.frames(), 0);
        uint32_t received = 0, dropped = 0;
        QCOMPARE(RVXStandInGetSubscriptionCounters(wrongResult.subscriptionId, &received, &dropped), 0);
        QCOMPARE(received, 0u);
        QVERIFY(dropped >= 8);

        // The hub saw sealed packets only: no run of equal bytes a flat
        // picture would give, and no inner header.
        QByteArray sample;
        const QByteArray key = a.videoId.mid(a.videoId.lastIndexOf('/') + 1);
        for (const QJsonValue &stream : m_server.request("streams").value("streams").toArray()) {
            if (stream.toObject().value("key").toString().toLatin1() == key)
                sample = QByteArray::fromHex(stream.toObject().value("sample").toString().toLatin1());
        }
        QVERIFY(sample.size() > 10000);
        QVERIFY(!sample.contains("RVXm"));
        int longest = 1, run = 1;
        for (int i = 1; i < sample.size(); ++i) {
            run = sample[i] == sample[i - 1] ? run + 1 : 1;
            longest = std::max(longest, run);
        }
        QVERIFY2(longest < 8, qPrintable(QString::number(longest)));
    }

    void ownStreamAnswersEleven()
    {
        RVXScene scene = RVXSceneCreate();
        RVXNode source = RVXAVSourceCreate();
        QVERIFY(source);
        RVXSceneAddNode(scene, source);
        const RVXProperty options[] = {{"FPS", 15}, {nullptr, 0}};
        RVXPublishResult published;
        QCOMPARE(RVXHubVideoPublish(source, m_server.address("hub"), options, &published), 0);
        QVERIFY(published.node);
        Collector collector;
        RVXSubscribeResult result{};
        QCOMPARE(subscribeVideo(published.streamId, &collector, &result), int32_t(RVXErrorOwnStream));
        QCOMPARE(RVXHubVideoUnpublish(published.streamId), 0);
        RVXSceneDestroy(scene);
        RVXNodeRelease(source);
    }

    void dropProbabilityApplies_data()
    {
        QTest::addColumn<double>("dropProb");
        QTest::newRow("none dropped") << 0.0;
        QTest::newRow("all dropped") << 1.0;
    }
    void dropProbabilityApplies()
    {
        QFETCH(double, dropProb);
        QCOMPARE(RVXNetSimulationSetProperty("dropProb", &dropProb, 8), 0);
        RVXScene scene = RVXSceneCreate();
        RVXNode camera = RVXAVCameraCreate(nullptr, "YUV420P", 16, 16, 15);
        QVERIFY(camera);
        RVXSceneAddNode(scene, camera);
        const RVXProperty options[] = {{nullptr, 0}};
        RVXPublishResult published;
        QCOMPARE(RVXHubVideoPublish(camera, m_server.address("hub"), options, &published), 0);
        RVXNodeRaiseEvent(camera, RVXAVEventStart, 0);
        QTest::qWait(600);
        RVXNodeRaiseEvent(camera, RVXAVEventStop, 0);
        QCOMPARE(RVXHubVideoUnpublish(published.streamId), 0);
        const QByteArray id(published.streamId);
        const QString key = QString::fromLatin1(id.mid(id.lastIndexOf('/') + 1));
        int packets = -1;
        QTRY_VERIFY([&] {
            for (const QJsonValue &stream : m_server.request("streams").value("streams").toArray()) {
                if (stream.toObject().value("key").toString() == key)
                    packets = stream.toObject().value("packets").toInt();
            }
            return dropProb > 0.5 ? packets == 0 : packets >= 4;
        }());
        RVXSceneDestroy(scene);
        RVXNodeRelease(camera);
    }

    void subscribeOptionsAreChecked_data()
    {
        QTest::addColumn<int>("colorSpace");
        QTest::addColumn<int>("expected");
        QTest::newRow("BGRX") << int(RVXColorSpaceBGRX) << 0;
        QTest::newRow("I420 refused") << int(RVXColorSpaceI420) << int(RVXErrorInvalidArgument);
        QTest::newRow("unknown refused") << 3 << int(RVXErrorInvalidArgument);
    }
    void subscribeOptionsAreChecked()
    {
        QFETCH(int, colorSpace);
        QFETCH(int, expected);
        PublisherProcess a;
        QVERIFY(a.start(m_server.address("hub")));
        Collector collector;
        const RVXProperty options[] = {{"callback", reinterpret_cast<int64_t>(&onVideo)},
                                       {"userdata", reinterpret_cast<int64_t>(&collector)},
                                       {"somethingNew", 12345},
                                       {"destColorSpace", colorSpace},
                                       {nullptr, 0}};
        RVXSubscribeResult result{};
        std::memset(&result, 0, sizeof result);
        SubscriptionGuard guard{result, true};
        QCOMPARE(RVXHubVideoSubscribe(a.videoId.constData(), options, &result), int32_t(expected));
    }

    void toneReachesBothMonitors()
    {
        PublisherProcess a;
        QVERIFY(a.start(m_server.address("hub")));
        Collector events;
        Collector monitor;
        const RVXProperty options[] = {{"streamID", 0},
                                       {"callback", reinterpret_cast<int64_t>(&onAudio)},
                                       {"userdata", reinterpret_cast<int64_t>(&events)},
                                       {"audioOutputDev", reinterpret_cast<int64_t>("default")},
                                       {"monitorCallback", reinterpret_cast<int64_t>(&onMonitor)},
                                       {"monitorUserData", reinterpret_cast<int64_t>(&monitor)},
                                       {"monitorStreamID", reinterpret_cast<int64_t>("publisher-hash")},
                                       {nullptr, 0}};
        RVXSubscribeResult result{};
        std::memset(&result, 0, sizeof result);
        SubscriptionGuard guard{result, false};
        QCOMPARE(RVXHubAudioSubscribe(a.audioId.constData(), options, &result), 0);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.voice > 0 && monitor.levels > 20, 5000);
        QCOMPARE(events.snapshot().value(0).kind, int(RVXPacketKindFormatChange));
        QCOMPARE(events.snapshot().value(0).width, 48000);
        const QList<QByteArray> counts = a.command("monitors").split(' ');
        QCOMPARE(counts.size(), 4);
        QVERIFY(counts[1].toInt() > 20);
        QVERIFY(counts[2].toInt() > 0);
        QCOMPARE(RVXHubAudioUnsubscribe(result.subscriptionId), 0);
        result.subscriptionId[0] = 0;
    }

    void callbackMayEndItsOwnSubscription_data()
    {
        QTest::addColumn<int>("endAtKind");
        QTest::newRow("at the format change, before the frame it came with") << int(RVXPacketKindFormatChange);
        QTest::newRow("at a frame") << int(RVXPacketKindMedia);
    }
    void callbackMayEndItsOwnSubscription()
    {
        QFETCH(int, endAtKind);
        PublisherProcess a;
        QVERIFY(a.start(m_server.address("hub")));
        SelfEnding state;
        state.endAtKind = endAtKind;
        const RVXProperty options[] = {{"callback", reinterpret_cast<int64_t>(&onSelfEnding)},
                                       {"userdata", reinterpret_cast<int64_t>(&state)},
                                       {"destColorSpace", RVXColorSpaceBGRX},
                                       {nullptr, 0}};
        RVXSubscribeResult result{};
        std::memset(&result, 0, sizeof result);
        QCOMPARE(RVXHubVideoSubscribe(a.videoId.constData(), options, &result), 0);
        std::memcpy(state.subscriptionId, result.subscriptionId, sizeof state.subscriptionId);
        a.command("start");
        QTRY_VERIFY_WITH_TIMEOUT(state.ended, 5000);
        QCOMPARE(state.answer.load(), 0);
        QCOMPARE(state.second.load(), int(RVXErrorNotFound));
        // Frames keep coming from the publisher; none reaches the callback.
        QTest::qWait(400);
        QCOMPARE(state.callsAfterEnd.load(), 0);
        QCOMPARE(state.calls.load(), endAtKind == RVXPacketKindFormatChange ? 1 : 3);
        QCOMPARE(RVXHubVideoUnsubscribe(result.subscriptionId), int32_t(RVXErrorNotFound));
    }

    void unsubscribeWaitsForTheCallbackUnderWay_data()
    {
        QTest::addColumn<bool>("byShutdown");
        QTest::newRow("unsubscribe") << false;
        QTest::newRow("library shut down") << true;
    }
    void unsubscribeWaitsForTheCallbackUnderWay()
    {
        QFETCH(bool, byShutdown);
        PublisherProcess a;
        QVERIFY(a.start(m_server.address("hub")));
        Slow state;
        const RVXProperty options[] = {{"callback", reinterpret_cast<int64_t>(&onSlow)},
                                       {"userdata", reinterpret_cast<int64_t>(&state)},
                                       {"destColorSpace", RVXColorSpaceBGRX},
                                       {nullptr, 0}};
        RVXSubscribeResult result{};
        std::memset(&result, 0, sizeof result);
        QCOMPARE(RVXHubVideoSubscribe(a.videoId.constData(), options, &result), 0);
        a.command("start");
        // Caught inside a callback (each takes longer than a frame's
        // period): the call must wait for it to return.
        QTRY_VERIFY_WITH_TIMEOUT(state.inside, 5000);
        const int32_t answer = byShutdown ? RVXShutdown() : RVXHubVideoUnsubscribe(result.subscriptionId);
        QVERIFY(!state.inside);
        QCOMPARE(answer, 0);
        QVERIFY(state.frames >= 1);
        const int frames = state.frames;
        QTest::qWait(500);
        QCOMPARE(state.frames.load(), frames);
        QVERIFY(!state.inside);
    }

    void unknownStreamIsRefused()
    {
        Collector collector;
        RVXSubscribeResult result{};
        const QByteArray url = m_server.address("hub") + "/zzzzz";
        QCOMPARE(subscribeVideo(url, &collector, &result), int32_t(RVXErrorNotFound));
        QCOMPARE(subscribeVideo("no-hub-here", &collector, &result), int32_t(RVXErrorInvalidArgument));
        // Nothing listens there: the connection is refused, not waited for.
        QCOMPARE(subscribeVideo("127.0.0.1:1/zzzzz", &collector, &result), int32_t(RVXErrorIo));
    }
};

QTEST_GUILESS_MAIN(tst_RvxMedia)
#include "tst_RvxMedia.moc"
