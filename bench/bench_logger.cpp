// The cost on the calling thread of one qInfo() line with the logger
// running, against a handler that only formats the same line and drops it,
// in the same run; the logger should stay within 3x. The last benchmark
// measures how many lines per second the logger thread writes to its file.
//
//   build/bench/bench_logger
#include "process/KorvoAppContext.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "telemetry/KorvoLogger.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

void formatAndDrop(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    const QString line = KorvoLogger::formatLine(1, type, msg, QString::fromUtf8(context.file), context.line,
                                                 QString::fromUtf8(context.function),
                                                 QDateTime::currentDateTime());
    benchmark::DoNotOptimize(line);
}

// A running logger over a temporary data directory for one benchmark.
class RunningLogger
{
public:
    RunningLogger()
    {
        KorvoStartValues::setEnvironment(KorvoStartValues::Alpha);
        KorvoAppContext::initDataPaths(m_data.path());
        KorvoLog::setProduction(false);
        KorvoLogger::installHandler();
        KorvoLogger::startLogging();
    }
    ~RunningLogger()
    {
        KorvoLogger::stopLogging();
        qInstallMessageHandler(nullptr);
    }

private:
    QTemporaryDir m_data;
};

void BM_InfoLineFormatAndDrop(benchmark::State &state)
{
    qInstallMessageHandler(&formatAndDrop);
    int i = 0;
    for (auto _ : state)
        qInfo() << "BENCH LINE:" << "a typical line of the log with a number" << ++i;
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_InfoLineFormatAndDrop)->Iterations(200000);

void BM_InfoLineWithLogger(benchmark::State &state)
{
    RunningLogger logger;
    int i = 0;
    for (auto _ : state)
        qInfo() << "BENCH LINE:" << "a typical line of the log with a number" << ++i;
}
BENCHMARK(BM_InfoLineWithLogger)->Iterations(200000);

// From the first line to the end of stopLogging, which returns once the
// logger thread has written every queued line.
void BM_LoggerThreadLinesPerSecond(benchmark::State &state)
{
    const int lines = int(state.range(0));
    for (auto _ : state) {
        RunningLogger logger;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < lines; ++i)
            qInfo() << "BENCH LINE:" << "a typical line of the log with a number" << i;
        KorvoLogger::stopLogging();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["lines_per_second"] = double(lines) / (double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_LoggerThreadLinesPerSecond)->Arg(200000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
