// Received audio is played: a second library instance publishes the 1 kHz
// test tone, this one subscribes, and what reaches the speakers of a private
// PulseAudio (two null sinks) is recorded from their monitors.
#include "CallnetServer.h"
#include "PublisherProcess.h"
#include "RVX.h"
#include "RvxTestInit.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

constexpr int Rate = 48000;

// Records one sink's monitor as 48 kHz mono 16-bit samples, for as long as
// the test runs; a measurement is what arrived between two reads.
class SinkRecorder
{
public:
    explicit SinkRecorder(const QByteArray &sink)
        : m_sink(sink)
    {
    }
    ~SinkRecorder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    void start()
    {
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"),
                         QStringLiteral("--device=") + QString::fromLatin1(m_sink) + QStringLiteral(".monitor")});
    }
    // True once the monitor delivers.
    bool delivering()
    {
        if (!m_process.waitForStarted(3000))
            return false;
        QDeadlineTimer deadline(5000);
        while (m_process.bytesAvailable() < 4800 && !deadline.hasExpired())
            m_process.waitForReadyRead(100);
        return !deadline.hasExpired();
    }
    QList<qint16> take()
    {
        const QByteArray bytes = m_process.readAllStandardOutput();
        QList<qint16> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
        return samples;
    }

private:
    QByteArray m_sink;
    QProcess m_process;
};

struct Heard
{
    double peak = 0;          // 0..1
    double frequency = 0;     // rising zero crossings per second of sound
    double soundingShare = 0; // of the 10 ms blocks after the first sound, those not silent
};

Heard listen(const QList<qint16> &samples)
{
    Heard heard;
    constexpr int Block = Rate / 100;
    int first = -1;
    int crossings = 0;
    for (int i = 0; i < samples.size(); ++i) {
        heard.peak = std::max(heard.peak, std::abs(samples[i]) / 32768.0);
        if (first < 0 && std::abs(samples[i]) > 300)
            first = i - i % Block;
        if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0)
            ++crossings;
    }
    if (first < 0)
        return heard;
    int blocks = 0;
    int sounding = 0;
    for (int start = first; start + Block <= samples.size(); start += Block, ++blocks) {
        int blockPeak = 0;
        for (int i = start; i < start + Block; ++i)
            blockPeak = std::max(blockPeak, std::abs(int(samples[i])));
        sounding += blockPeak > 300 ? 1 : 0;
    }
    heard.soundingShare = blocks ? double(sounding) / blocks : 0;
    heard.frequency = sounding ? crossings / (sounding * 0.01) : 0;
    return heard;
}

} // namespace

class tst_RvxPlayback : public QObject
{
    Q_OBJECT

private:
    CallnetServer m_server;
    SinkRecorder m_null{"korvo_null"};
    SinkRecorder m_spare{"korvo_spare"};

    SinkRecorder &recorder(const QByteArray &sink) { return sink == "korvo_spare" ? m_spare : m_null; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_null.start();
        m_spare.start();
        QVERIFY(m_null.delivering() && m_spare.delivering());
    }

    void init()
    {
        QCOMPARE(rvxtest::initialize("listener"), 0);
    }
    void cleanup() { RVXShutdown(); }

    // The speaker is the one the subscription names, else the one selected
    // for the library; only that speaker sounds, and it falls silent once
    // the subscription ends.
    void tonePlaysOnTheChosenSpeaker_data()
    {
        QTest::addColumn<QByteArray>("outputOption");
        QTest::addColumn<QByteArray>("selected");
        QTest::addColumn<QByteArray>("playing");
        QTest::addColumn<QByteArray>("quiet");
        QTest::newRow("named by the subscription") << QByteArray("PortAudio:korvo_spare") << QByteArray()
                                                   << QByteArray("korvo_spare") << QByteArray("korvo_null");
        QTest::newRow("system default") << QByteArray("default") << QByteArray("korvo_spare")
                                        << QByteArray("korvo_null") << QByteArray("korvo_spare");
        QTest::newRow("selected for the library") << QByteArray() << QByteArray("korvo_spare")
                                                  << QByteArray("korvo_spare") << QByteArray("korvo_null");
    }
    void tonePlaysOnTheChosenSpeaker()
    {
        QFETCH(QByteArray, outputOption);
        QFETCH(QByteArray, selected);
        QFETCH(QByteArray, playing);
        QFETCH(QByteArray, quiet);
        if (!selected.isEmpty())
            QCOMPARE(RVXAVAudioSelectOutputDevice(selected.constData()), 0);
        PublisherProcess a;
        QVERIFY(a.start(m_server.address("hub")));

        QList<RVXProperty> options{{"streamID", 0}};
        if (!outputOption.isEmpty())
            options.append({"audioOutputDev", reinterpret_cast<int64_t>(outputOption.constData())});
        options.append({nullptr, 0});
        RVXSubscribeResult result;
        std::memset(&result, 0, sizeof result);
        QCOMPARE(RVXHubAudioSubscribe(a.audioId.constData(), options.constData(), &result), 0);

        SinkRecorder &played = recorder(playing);
        SinkRecorder &silent = recorder(quiet);
        QTest::qWait(300);
        played.take();
        silent.take();
        QTest::qWait(1000);
        const Heard tone = listen(played.take());
        const Heard other = listen(silent.take());

        QVERIFY2(tone.peak > 0.45 && tone.peak < 0.55, qPrintable(QString::number(tone.peak)));
        QVERIFY2(std::abs(tone.frequency - 1000.0) < 50.0, qPrintable(QString::number(tone.frequency)));
        // Without a jitter buffer a late packet plays as silence, and a busy
        // machine delays some; a dropped or lost stream sounds half the time
        // or less.
        QVERIFY2(tone.soundingShare > 0.6, qPrintable(QString::number(tone.soundingShare)));
        QVERIFY2(other.peak < 0.01, qPrintable(QString::number(other.peak)));

        QCOMPARE(RVXHubAudioUnsubscribe(result.subscriptionId), 0);
        QTest::qWait(300);
        played.take();
        QTest::qWait(500);
        QVERIFY(listen(played.take()).peak < 0.01);
    }

    // A speaker that is not there plays nothing, and the subscription still
    // delivers what it carries besides the sound.
    void missingSpeakerPlaysNothing()
    {
        PublisherProcess a;
        QVERIFY(a.start(m_server.address("hub")));
        const RVXProperty options[] = {{"audioOutputDev", reinterpret_cast<int64_t>("PortAudio:no-such-speaker")},
                                       {nullptr, 0}};
        RVXSubscribeResult result;
        std::memset(&result, 0, sizeof result);
        QCOMPARE(RVXHubAudioSubscribe(a.audioId.constData(), options, &result), 0);
        QTest::qWait(300);
        m_null.take();
        m_spare.take();
        QTest::qWait(800);
        QVERIFY(listen(m_null.take()).peak < 0.01);
        QVERIFY(listen(m_spare.take()).peak < 0.01);
        QCOMPARE(RVXHubAudioUnsubscribe(result.subscriptionId), 0);
    }
};

QTEST_MAIN(tst_RvxPlayback)
#include "tst_RvxPlayback.moc"
