#include "RVX.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QSet>
#include <QTest>

#include <cstring>
#include <mutex>

namespace {

struct Captured
{
    std::mutex mutex;
    int packets = 0;
    uint32_t frameCount = 0;
    int loudest = 0;
};

void capture(const char *, RVXAVPacket packet, void *userData, int32_t kind)
{
    auto *captured = static_cast<Captured *>(userData);
    RVXAVDescriptor d;
    uint8_t *data = nullptr;
    uint32_t size = 0;
    if (kind != RVXPacketKindMedia || RVXAVPacketGetDescriptor(packet, &d) != 0
        || RVXAVPacketGetBuffer(packet, 0, &data, &size, nullptr, nullptr) != 0)
        return;
    int peak = 0;
    for (uint32_t i = 0; i + 1 < size; i += 2)
        peak = std::max(peak, std::abs(int(int16_t(data[i] | (data[i + 1] << 8)))));
    std::lock_guard<std::mutex> guard(captured->mutex);
    ++captured->packets;
    captured->frameCount = d.frameCount;
    captured->loudest = std::max(captured->loudest, peak);
}

} // namespace

// Runs under the private PulseAudio of pulse_fixture.sh: a null sink, a sine
// source (the default) and a silent source.
class tst_RvxDevices : public QObject
{
    Q_OBJECT

private:
    static void start()
    {
        static const char *argv[] = {"KorvoRVX", "--userId", "u"};
        RVXInitParams params;
        std::memset(&params, 0, sizeof params);
        params.version = 3;
        params.buildKey = "89abCDEF";
        params.argc = 3;
        params.argv = argv;
        params.one = 1;
        QCOMPARE(RVXInitialize(&params), 0);
    }

    static QByteArray inputIdFor(const char *name)
    {
        for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
            if (device.id().contains(name))
                return device.id();
        }
        return QByteArray();
    }

    static float peakGainWithin(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        float best = 0.0f;
        while (clock.elapsed() < ms) {
            float gain = 0.0f;
            if (RVXAVAudioGetInputGain(&gain) == 0)
                best = std::max(best, gain);
            QTest::qWait(10);
        }
        return best;
    }

private slots:
    void init() { start(); }
    void cleanup() { RVXShutdown(); }

    void audioListsEqualQtMultimedia()
    {
        RVXAudioDevice *records = nullptr;
        int32_t count = -1;
        QCOMPARE(RVXAVAudioInEnumerate(&records, &count), 0);
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        QCOMPARE(count, int32_t(inputs.size()));
        QVERIFY(count >= 2);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(QByteArray(records[i].id), inputs[i].id());
            QCOMPARE(QString::fromUtf8(records[i].name), inputs[i].description());
            QCOMPARE(bool(records[i].isDefault), inputs[i].isDefault());
            QCOMPARE(bool(records[i].isSelectedForSystemDefault), inputs[i].isDefault());
            QCOMPARE(records[i].isSelected, uint8_t(0));
        }
        RVXAVAudioDeviceEnumerateFree(records);

        QCOMPARE(RVXAVAudioOutEnumerate(&records, &count), 0);
        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        QCOMPARE(count, int32_t(outputs.size()));
        for (int i = 0; i < count; ++i)
            QCOMPARE(QByteArray(records[i].id), outputs[i].id());
        RVXAVAudioDeviceEnumerateFree(records);
    }

    void selectingMarksTheDeviceAndStripsThePrefix()
    {
        const QByteArray silence = inputIdFor("korvo_silence");
        QVERIFY(!silence.isEmpty());
        QCOMPARE(RVXAVAudioSelectInputDevice(("PortAudio:" + silence).constData()), 0);
        RVXAudioDevice *records = nullptr;
        int32_t count = 0;
        QCOMPARE(RVXAVAudioInEnumerate(&records, &count), 0);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(bool(records[i].isSelected), QByteArray(records[i].id) == silence);
            QCOMPARE(records[i].isSelectedForSystemDefault, uint8_t(0));
        }
        RVXAVAudioDeviceEnumerateFree(records);
        QCOMPARE(RVXAVAudioSelectInputDevice("korvo-no-such-mic"), int32_t(RVXErrorNotFound));
        QCOMPARE(RVXAVAudioSelectOutputDevice("default"), 0);
    }

    void camerasEqualQtMultimedia()
    {
        RVXCameraDevice *records = nullptr;
        int32_t count = -1;
        QCOMPARE(RVXAVCameraEnumerate(&records, &count), 0);
        const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
        QCOMPARE(count, int32_t(cameras.size()));
        for (int i = 0; i < count; ++i)
            QCOMPARE(QString::fromUtf8(records[i].description), cameras[i].description());
        RVXAVCameraEnumerateFree(records);
    }

    void gainFollowsTheSineAndTheSilence()
    {
        QCOMPARE(RVXAVAudioStartInputGainMeasurement(inputIdFor("korvo_sine").constData()), 0);
        QVERIFY2(peakGainWithin(200) > 0.1f, "the sine source should read above 0.1 within 200 ms");
        QCOMPARE(RVXAVAudioStopInputGainMeasurement(), 0);
        float gain = 0.0f;
        QCOMPARE(RVXAVAudioGetInputGain(&gain), int32_t(RVXErrorFailed));

        QCOMPARE(RVXAVAudioStartInputGainMeasurement(inputIdFor("korvo_silence").constData()), 0);
        QTest::qWait(150);
        QVERIFY(peakGainWithin(100) < 0.01f);
        QCOMPARE(RVXAVAudioStartInputGainMeasurement("korvo-no-such-mic"), int32_t(RVXErrorNotFound));
    }

    void holdStopsAndRestartsTheMeasurement()
    {
        QCOMPARE(RVXAVAudioStartInputGainMeasurement(inputIdFor("korvo_sine").constData()), 0);
        QVERIFY(peakGainWithin(200) > 0.1f);
        QCOMPARE(RVXAVAudioDeviceOnHold(1), 0);
        float gain = 0.0f;
        QCOMPARE(RVXAVAudioGetInputGain(&gain), int32_t(RVXErrorFailed));
        QCOMPARE(RVXAVAudioDeviceOnHold(0), 0);
        QVERIFY(peakGainWithin(300) > 0.1f);
        QCOMPARE(RVXAVAudioDeviceReset(), 0);
        QVERIFY(peakGainWithin(300) > 0.1f);
    }

    // A real microphone as a capture node: 512-sample packets of what it hears.
    void microphoneNodeDeliversPackets_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("loud");
        QTest::newRow("sine") << QByteArray("korvo_sine") << true;
        QTest::newRow("silence") << QByteArray("korvo_silence") << false;
    }
    void microphoneNodeDeliversPackets()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, loud);
        const QByteArray id = inputIdFor(source.constData());
        QVERIFY(!id.isEmpty());
        RVXScene scene = RVXSceneCreate();
        RVXNode microphone = RVXAVAudioInCreate(("PortAudio:" + id).constData(), 48000, 1, 512);
        QVERIFY(microphone);
        Captured captured;
        const RVXProperty list[] = {{"callback", reinterpret_cast<int64_t>(&capture)},
                                    {"userData", reinterpret_cast<int64_t>(&captured)}, {nullptr, 0}};
        RVXNode monitor = RVXNodeCreate("PacketMonitor", 0, list);
        QCOMPARE(RVXSceneAddNode(scene, microphone), 0);
        QCOMPARE(RVXSceneAppendNode(scene, monitor, 0), 0);
        auto packets = [&captured] {
            std::lock_guard<std::mutex> guard(captured.mutex);
            return captured.packets;
        };
        QTRY_VERIFY_WITH_TIMEOUT(packets() >= 10, 3000);
        RVXSceneDestroy(scene);
        RVXNodeRelease(microphone);
        RVXNodeRelease(monitor);
        std::lock_guard<std::mutex> guard(captured.mutex);
        QCOMPARE(captured.frameCount, 512u);
        QCOMPARE(captured.loudest > 3000, loud);
    }

    void testToneMicrophone()
    {
        qputenv("KORVO_RVX_TEST_DEVICES", "1");
        RVXAudioDevice *records = nullptr;
        int32_t count = 0;
        QCOMPARE(RVXAVAudioInEnumerate(&records, &count), 0);
        QCOMPARE(QByteArray(records[count - 1].id), QByteArray("korvo-test-tone"));
        RVXAVAudioDeviceEnumerateFree(records);
        QCOMPARE(RVXAVAudioStartInputGainMeasurement("korvo-test-tone"), 0);
        const float gain = peakGainWithin(200);
        QVERIFY(gain > 0.45f && gain < 0.55f);
        qunsetenv("KORVO_RVX_TEST_DEVICES");
    }

    void playsTheTestSoundInFull()
    {
        // 3.56 s of 48 kHz 16-bit mono, as the speaker test plays it.
        QByteArray pcm(341820, Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(pcm.data());
        for (int i = 0; i < pcm.size() / 2; ++i)
            samples[i] = qint16((i % 96) * 300 - 14400);
        QCOMPARE(RVXAVAudioStartPlayback(pcm.constData(), uint32_t(pcm.size())), 0);
        pcm.fill('\0'); // the library plays its own copy
        QTest::qWait(3560 + 600);
        // Nothing left to play: stopping is harmless and playback can start again.
        QCOMPARE(RVXAVAudioStopPlayback(), 0);
        QCOMPARE(RVXAVAudioStartPlayback(nullptr, 10), int32_t(RVXErrorInvalidArgument));
    }
};

QTEST_GUILESS_MAIN(tst_RvxDevices)
#include "tst_RvxDevices.moc"
