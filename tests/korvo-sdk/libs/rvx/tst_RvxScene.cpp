#include "RVX.h"
#include "RvxTestInit.h"

#include <QTest>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct Seen
{
    std::mutex mutex;
    QList<QSize> sizes;
    QList<QByteArray> keys;
    int count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return int(sizes.size());
    }
};

void collect(const char *key, RVXAVPacket packet, void *userData, int32_t kind)
{
    auto *seen = static_cast<Seen *>(userData);
    RVXAVDescriptor d;
    if (kind != RVXPacketKindMedia || RVXAVPacketGetDescriptor(packet, &d) != 0)
        return;
    std::lock_guard<std::mutex> guard(seen->mutex);
    seen->sizes.append(QSize(d.width, d.height));
    seen->keys.append(key ? QByteArray(key) : QByteArray("<null>"));
}

// Hands each frame it sees to a push source.
RVXNode g_pushTarget = nullptr;
void pushOn(const char *, RVXAVPacket packet, void *, int32_t kind)
{
    if (kind == RVXPacketKindMedia && g_pushTarget)
        RVXAVSourcePushPacket(g_pushTarget, packet);
}

RVXNode monitorNode(Seen *seen)
{
    const RVXProperty list[] = {{"callback", reinterpret_cast<int64_t>(&collect)},
                                {"userData", reinterpret_cast<int64_t>(seen)}, {nullptr, 0}};
    return RVXNodeCreate("PacketMonitor", 0, list);
}

RVXFormat videoFormat(int64_t width, int64_t height)
{
    const RVXProperty list[] = {{"type", RVXFormatTypeVideo}, {"subtype", reinterpret_cast<int64_t>("YUV420P")},
                                {"width", width}, {"height", height}, {nullptr, 0}};
    return RVXAVFormatCreate(list);
}

} // namespace

class tst_RvxScene : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QCOMPARE(rvxtest::initialize("u"), 0);
    }
    void cleanup()
    {
        g_pushTarget = nullptr;
        RVXShutdown();
    }

    void formatPropertyLists_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("video, unknown names kept") << int(RVXFormatTypeVideo) << true;
        QTest::newRow("audio") << int(RVXFormatTypeAudio) << true;
        QTest::newRow("no type") << 0 << false;
        QTest::newRow("unknown type") << 7 << false;
    }
    void formatPropertyLists()
    {
        QFETCH(int, type);
        QFETCH(bool, accepted);
        const RVXProperty list[] = {{"type", type}, {"subtype", reinterpret_cast<int64_t>("PCM")},
                                    {"samplerate", 48000}, {"futureKnob", -5}, {nullptr, 0}};
        RVXFormat format = RVXAVFormatCreate(list);
        QCOMPARE(format != nullptr, accepted);
        if (format) {
            QCOMPARE(RVXAVFormatDestroy(format), 0);
            QCOMPARE(RVXAVFormatDestroy(format), int32_t(RVXErrorInvalidHandle));
        } else {
            QCOMPARE(RVXGetLastError(), int32_t(RVXErrorInvalidArgument));
        }
    }

    void nodeCreation_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("created");
        for (const char *type : {"Crop", "VideoConverter", "PacketMonitor", "ScreenCapture", "Puller", "VideoResizer"})
            QTest::newRow(type) << QByteArray(type) << true;
        QTest::newRow("unknown type") << QByteArray("Teleporter") << false;
    }
    void nodeCreation()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, created);
        const RVXProperty list[] = {{"width", 64}, {"height", 64}, {"period", 200}, {nullptr, 0}};
        RVXNode node = RVXNodeCreate(type.constData(), 0, list);
        QCOMPARE(node != nullptr, created);
        if (node)
            QCOMPARE(RVXNodeRelease(node), 0);
        else
            QCOMPARE(RVXGetLastError(), int32_t(RVXErrorNotFound));
    }

    // Camera frames pushed into a push source, then cropped and scaled down.
    void pushedFramesAreCroppedAndResized()
    {
        RVXScene scene = RVXSceneCreate();
        RVXNode camera = RVXAVCameraCreate(nullptr, "YUV420P", 640, 360, 15);
        QVERIFY2(camera, "a null camera without cameras is the test pattern");
        const RVXProperty pushList[] = {{"callback", reinterpret_cast<int64_t>(&pushOn)}, {nullptr, 0}};
        RVXNode tap = RVXNodeCreate("PacketMonitor", 0, pushList);
        QCOMPARE(RVXSceneAddNode(scene, camera), 0);
        QCOMPARE(RVXSceneAppendNode(scene, tap, 0), 0);

        RVXNode source = RVXAVSourceCreate();
        RVXFormat format = videoFormat(640, 360);
        QCOMPARE(RVXAVSourceSetFormat(source, format), 0);
        RVXAVFormatDestroy(format);
        const RVXProperty cropList[] = {{"width", 320}, {"height", 320}, {nullptr, 0}};
        RVXNode crop = RVXNodeCreate("Crop", 0, cropList);
        RVXFormat resizeFormat = videoFormat(0, 0);
        const RVXProperty resizeList[] = {{"outputFormat", reinterpret_cast<int64_t>(resizeFormat)},
                                          {"maxWidth", 160}, {"maxHeight", 160}, {nullptr, 0}};
        RVXNode resizer = RVXNodeCreate("VideoResizer", 0, resizeList);
        Seen seen;
        RVXNode monitor = monitorNode(&seen);
        for (RVXNode node : {source, crop, resizer, monitor})
            QCOMPARE(RVXSceneAppendNode(scene, node, 0), 0);
        g_pushTarget = source;
        QCOMPARE(RVXNodeRaiseEvent(camera, RVXAVEventStart, 0), 0);
        QTRY_VERIFY_WITH_TIMEOUT(seen.count() >= 2, 3000);
        QCOMPARE(RVXNodeRaiseEvent(camera, RVXAVEventStop, 0), 0);
        {
            std::lock_guard<std::mutex> guard(seen.mutex);
            // 640x360 cropped to 320x320 around the centre, then fit in 160x160.
            QCOMPARE(seen.sizes.first(), QSize(160, 160));
            QCOMPARE(seen.keys.first(), QByteArray("<null>"));
        }
        RVXSceneDestroy(scene);
        RVXAVFormatDestroy(resizeFormat);
    }

    void connectNodesRetargetsThePublisher()
    {
        RVXScene scene = RVXSceneCreate();
        RVXNode first = RVXAVSourceCreate();
        RVXNode second = RVXAVSourceCreate();
        Seen seen;
        RVXNode target = monitorNode(&seen);
        RVXFormat format = videoFormat(4, 4);
        for (RVXNode node : {first, second}) {
            RVXAVSourceSetFormat(node, format);
            QCOMPARE(RVXSceneAddNode(scene, node), 0);
        }
        QCOMPARE(RVXSceneAddNode(scene, target), 0);

        // Packets to push come from the test camera through a tap.
        const RVXProperty tapList[] = {{"callback", reinterpret_cast<int64_t>(&pushOn)}, {nullptr, 0}};
        RVXNode tap = RVXNodeCreate("PacketMonitor", 0, tapList);
        QCOMPARE(RVXSceneAddNode(scene, tap), 0);
        RVXNode camera = RVXAVCameraCreate(nullptr, "YUV420P", 4, 4, 15);
        QCOMPARE(RVXSceneAddNode(scene, camera), 0);
        QCOMPARE(RVXSceneConnectNodes(scene, tap, camera), 0);

        QCOMPARE(RVXSceneConnectNodes(scene, target, first), 0);
        g_pushTarget = first;
        RVXNodeRaiseEvent(camera, RVXAVEventStart, 0);
        QTRY_VERIFY_WITH_TIMEOUT(seen.count() >= 1, 3000);
        QCOMPARE(RVXSceneConnectNodes(scene, target, second), 0);
        const int fromFirst = seen.count();
        QTest::qWait(250);
        QVERIFY(seen.count() - fromFirst <= 1); // one may have been under way
        g_pushTarget = second;
        QTRY_VERIFY_WITH_TIMEOUT(seen.count() >= fromFirst + 2, 3000);

        // A paused source holds its frames back.
        QCOMPARE(RVXNodePause(second), 0);
        QTest::qWait(100);
        const int beforePause = seen.count();
        QTest::qWait(250);
        QCOMPARE(seen.count(), beforePause);
        QCOMPARE(RVXNodeUnpause(second), 0);
        QTRY_VERIFY_WITH_TIMEOUT(seen.count() > beforePause, 3000);
        RVXNodeRaiseEvent(camera, RVXAVEventStop, 0);
        RVXAVFormatDestroy(format);
        RVXSceneDestroy(scene);
    }

    void handlesLiveWhileCallerOrSceneHoldsThem()
    {
        RVXScene scene = RVXSceneCreate();
        RVXNode held = RVXAVSourceCreate();
        RVXNode loose = RVXAVSourceCreate();
        QCOMPARE(RVXSceneAddNode(scene, held), 0);
        QCOMPARE(RVXSceneAddNode(scene, held), int32_t(RVXErrorInvalidArgument));
        QCOMPARE(RVXNodeRelease(held), 0);
        QCOMPARE(RVXNodeRelease(loose), 0);
        const uint8_t mute = 1;
        QCOMPARE(RVXNodeSetProperty(held, "mute", &mute, 1), 0);
        QCOMPARE(RVXNodeSetProperty(loose, "mute", &mute, 1), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXSceneRemoveNode(scene, held), 0);
        QCOMPARE(RVXNodeRaiseEvent(held, 0, 0), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXSceneDestroy(scene), 0);
        QCOMPARE(RVXSceneDestroy(scene), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXSceneAddNode(scene, held), int32_t(RVXErrorInvalidHandle));
        int foreign = 0;
        QCOMPARE(RVXAVPacketRelease(reinterpret_cast<RVXAVPacket>(&foreign)), int32_t(RVXErrorInvalidHandle));
    }

    // A node made after another was released may reuse its memory; the
    // released handle must still be refused, in a scene as well.
    void releasedNodeHandleStaysRefused()
    {
        RVXScene scene = RVXSceneCreate();
        for (int round = 0; round < 20; ++round) {
            RVXNode released = RVXAVSourceCreate();
            QCOMPARE(RVXNodeRelease(released), 0);
            RVXNode fresh = RVXAVSourceCreate();
            QVERIFY(fresh != released);
            const uint8_t mute = 1;
            QCOMPARE(RVXNodeSetProperty(released, "mute", &mute, 1), int32_t(RVXErrorInvalidHandle));
            QCOMPARE(RVXSceneAddNode(scene, released), int32_t(RVXErrorInvalidHandle));
            QCOMPARE(RVXSceneAddNode(scene, fresh), 0);
            QCOMPARE(RVXNodeRelease(fresh), 0);
            QCOMPARE(RVXSceneRemoveNode(scene, released), int32_t(RVXErrorNotFound));
            QCOMPARE(RVXSceneRemoveNode(scene, fresh), 0);
        }
        QCOMPARE(RVXSceneDestroy(scene), 0);
    }

    void captureDevicesByName_data()
    {
        QTest::addColumn<QByteArray>("camera");
        QTest::addColumn<QByteArray>("microphone");
        QTest::addColumn<int>("error");
        QTest::newRow("missing camera") << QByteArray("no-such-camera") << QByteArray() << int(RVXErrorNotFound);
        QTest::newRow("missing microphone") << QByteArray() << QByteArray("PortAudio:no-such-mic") << int(RVXErrorNotFound);
    }
    void captureDevicesByName()
    {
        QFETCH(QByteArray, camera);
        QFETCH(QByteArray, microphone);
        QFETCH(int, error);
        RVXNode node = camera.isEmpty() ? RVXAVAudioInCreate(microphone.constData(), 48000, 1, 512)
                                        : RVXAVCameraCreate(camera.constData(), "YUV420P", 320, 180, 15);
        QCOMPARE(node, nullptr);
        QCOMPARE(RVXGetLastError(), int32_t(error));
    }
};

QTEST_GUILESS_MAIN(tst_RvxScene)
#include "tst_RvxScene.moc"
