// The media stand-in's frame path against a plain conversion.
//
// BM_LibyuvConvertAndCopy: what a receiver must do at least for one 640x360
// frame: I420 to BGRX with libyuv, plus one copy of the I420 frame.
// BM_RvxFramesAToB: one run of 10 s. A child process (this program with
// --publish) publishes the test-pattern camera at 640x360 and 15 fps through
// the capture chain; this process subscribes through the fake call server's
// hub, without cipher hooks (the baseline has no cipher either). Counters:
// frames received, frames lost (gaps in the sequence), and the receiving
// process's CPU time per frame (the socket read that copies the frame in,
// unwrapping, the BGRX conversion, the callback and every wake-up between
// frames): the mean over the run and the median of the CPU time spent from
// one frame to the next. Beside it the baseline's median per frame, timed in
// the same process just before the run, and the ratio of the two medians.
// For information, the publishing process's CPU time per frame (drawing the
// pattern, sealing and sending it), and the receiving process's context
// switches per frame (each one a thread put to sleep or woken).
#include "RVX.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Width = 640;
constexpr int Height = 360;
QString g_self;

bool startLibrary(const char *user)
{
    static const char *argv[] = {"KorvoRVX", "--userId", nullptr};
    argv[2] = user;
    RVXInitParams params;
    std::memset(&params, 0, sizeof params);
    params.version = 3;
    params.buildKey = "0bec4000";
    params.argc = 3;
    params.argv = argv;
    params.one = 1;
    return RVXInitialize(&params) == 0 && RVXHubInitialize(0, 0, 0) == 0;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Child: publish the pattern camera until stdin closes.
int publish(const std::string &hub)
{
    if (!startLibrary("bench-publisher"))
        return 3;
    RVXScene scene = RVXSceneCreate();
    RVXNode camera = RVXAVCameraCreate("korvo-test-pattern", "YUV420P", Width, Height, 15);
    const RVXProperty crop[] = {{"width", Width}, {"height", Height}, {nullptr, 0}};
    RVXNode cropNode = RVXNodeCreate("Crop", 0, crop);
    if (!camera || !cropNode)
        return 4;
    RVXSceneAddNode(scene, camera);
    RVXSceneAppendNode(scene, cropNode, 0);
    const RVXProperty options[] = {{"FPS", 15}, {nullptr, 0}};
    RVXPublishResult published;
    if (RVXHubVideoPublish(cropNode, hub.c_str(), options, &published) != 0)
        return 5;
    RVXSceneConnectNodes(scene, published.node, cropNode);
    std::cout << published.streamId << std::endl;
    std::string line;
    std::getline(std::cin, line);
    const double started = cpuSeconds();
    RVXNodeRaiseEvent(camera, RVXAVEventStart, 0);
    std::getline(std::cin, line);
    RVXNodeRaiseEvent(camera, RVXAVEventStop, 0);
    // What publishing cost this process: the pattern drawn, sealed and sent.
    std::cout << cpuSeconds() - started << std::endl;
    RVXShutdown();
    return 0;
}

// The process's context switches so far, voluntary (a wait) and not.
long contextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// One frame of the baseline: one copy of the I420 frame, then its conversion.
struct Baseline
{
    std::vector<uint8_t> i420 = std::vector<uint8_t>(Width * Height * 3 / 2, 100);
    std::vector<uint8_t> copy = std::vector<uint8_t>(i420.size());
    std::vector<uint8_t> bgrx = std::vector<uint8_t>(Width * Height * 4);

    void frame()
    {
        std::memcpy(copy.data(), i420.data(), i420.size());
        libyuv::I420ToARGB(copy.data(), Width, copy.data() + Width * Height, Width / 2,
                           copy.data() + Width * Height * 5 / 4, Width / 2, bgrx.data(), Width * 4, Width, Height);
        benchmark::DoNotOptimize(bgrx.data());
    }
};

// The baseline's median CPU time per frame, in seconds.
double baselineMedian()
{
    Baseline baseline;
    std::vector<double> times;
    for (int i = 0; i < 300; ++i) {
        const double before = threadCpuSeconds();
        baseline.frame();
        times.push_back(threadCpuSeconds() - before);
    }
    return median(times);
}

// The same, one frame every 1/15 s as frames arrive, so the buffers are as
// cold as a receiver's: what the machine's memory costs a frame at that pace.
double pacedBaselineMedian()
{
    Baseline baseline;
    std::vector<double> times;
    for (int i = 0; i < 45; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 15));
        const double before = threadCpuSeconds();
        baseline.frame();
        times.push_back(threadCpuSeconds() - before);
    }
    return median(times);
}

struct Counter
{
    std::atomic<uint32_t> frames{0};
    std::atomic<uint32_t> lost{0};
    uint32_t lastSequence = 0;
    // The process's CPU time between one frame and the next (seconds),
    // written on the library's delivery thread, read once it is stopped.
    double lastCpu = 0;
    std::vector<double> perFrame;
};

void onFrame(const char *, RVXAVPacket packet, void *userData, int32_t kind)
{
    auto *counter = static_cast<Counter *>(userData);
    RVXAVDescriptor d;
    if (kind != RVXPacketKindMedia || RVXAVPacketGetDescriptor(packet, &d) != 0)
        return;
    if (counter->lastSequence && d.sequence != counter->lastSequence + 1)
        counter->lost += d.sequence - counter->lastSequence - 1;
    counter->lastSequence = d.sequence;
    const double now = cpuSeconds();
    if (counter->frames > 0)
        counter->perFrame.push_back(now - counter->lastCpu);
    counter->lastCpu = now;
    ++counter->frames;
}

void BM_LibyuvConvertAndCopy(benchmark::State &state)
{
    Baseline baseline;
    for (auto _ : state)
        baseline.frame();
}
BENCHMARK(BM_LibyuvConvertAndCopy)->Unit(benchmark::kMicrosecond);

void BM_RvxFramesAToB(benchmark::State &state)
{
    QTemporaryDir data;
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KORVO_CALLNET_SERVER), QStringLiteral("--data"), data.path()});
    const QString statePath = data.filePath(QStringLiteral("state.json"));
    for (int i = 0; i < 100 && !QFile::exists(statePath); ++i)
        QThread::msleep(50);
    QFile stateFile(statePath);
    if (!stateFile.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the call server did not start");
        return;
    }
    const int hubPort = QJsonDocument::fromJson(stateFile.readAll()).object()["ports"].toObject()["hub"].toInt();
    const QByteArray hub = "127.0.0.1:" + QByteArray::number(hubPort);

    QProcess publisher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVO_RVX_TEST_DEVICES"), QStringLiteral("1"));
    publisher.setProcessEnvironment(env);
    publisher.start(g_self, {QStringLiteral("--publish"), QString::fromLatin1(hub)});
    while (!publisher.canReadLine() && publisher.waitForReadyRead(5000)) {
    }
    const QByteArray streamId = publisher.readLine().trimmed();
    if (!startLibrary("bench-subscriber")) {
        state.SkipWithError("the library did not start");
        return;
    }
    const double baseline = baselineMedian();
    const double pacedBaseline = pacedBaselineMedian();
    Counter counter;
    counter.perFrame.reserve(1024);
    const RVXProperty options[] = {{"callback", reinterpret_cast<int64_t>(&onFrame)},
                                   {"userdata", reinterpret_cast<int64_t>(&counter)},
                                   {"destColorSpace", RVXColorSpaceBGRX}, {nullptr, 0}};
    RVXSubscribeResult result{};
    if (RVXHubVideoSubscribe(streamId.constData(), options, &result) != 0) {
        state.SkipWithError("subscribing failed");
        RVXShutdown();
        return;
    }
    double cpu = 0;
    long switches = 0;
    for (auto _ : state) {
        const long switchesBefore = contextSwitches();
        const double before = cpuSeconds();
        publisher.write("go\n");
        publisher.waitForBytesWritten(1000);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        publisher.write("stop\n");
        publisher.waitForBytesWritten(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cpu = cpuSeconds() - before;
        switches = contextSwitches() - switchesBefore;
    }
    while (!publisher.canReadLine() && publisher.waitForReadyRead(3000)) {
    }
    const double publisherCpu = publisher.readLine().trimmed().toDouble();
    RVXHubVideoUnsubscribe(result.subscriptionId);
    RVXShutdown();
    publisher.closeWriteChannel();
    publisher.waitForFinished(3000);
    server.terminate();
    server.waitForFinished(3000);
    const uint32_t frames = counter.frames;
    state.counters["frames"] = frames;
    state.counters["lost"] = counter.lost.load();
    state.counters["cpu_us_per_frame"] = frames ? cpu * 1e6 / frames : 0;
    const double frameMedian = median(counter.perFrame);
    state.counters["cpu_us_per_frame_median"] = frameMedian * 1e6;
    state.counters["baseline_us_median"] = baseline * 1e6;
    state.counters["ratio_of_medians"] = baseline > 0 ? frameMedian / baseline : 0;
    state.counters["publisher_cpu_us_per_frame"] = frames ? publisherCpu * 1e6 / frames : 0;
    state.counters["switches_per_frame"] = frames ? double(switches) / frames : 0;
    state.counters["paced_baseline_us_median"] = pacedBaseline * 1e6;
    state.counters["ratio_to_paced"] = pacedBaseline > 0 ? frameMedian / pacedBaseline : 0;
}
BENCHMARK(BM_RvxFramesAToB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    if (argc == 3 && std::strcmp(argv[1], "--publish") == 0)
        return publish(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
