// Time from process start to the INITIALIZED state on an empty data location,
// against starting a bare application object (the same kind of process, the
// same offscreen platform) that does nothing else. Both are measured as
// whole processes in the same run; the client should stay within 5x.
//
//   build/bench/bench_runtime
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

QProcessEnvironment environment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Runs the program until `marker` shows on its standard output, then lets
// it finish; false when it never showed.
bool runUntil(const QString &program, const QStringList &arguments, const QString &home,
              const QByteArray &marker, benchmark::State &state)
{
    QProcess process;
    process.setProcessEnvironment(environment(home));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    QByteArray seen;
    while (!seen.contains(marker)) {
        if (!process.waitForReadyRead(30000))
            return false;
        seen += process.readAllStandardOutput();
    }
    state.PauseTiming();
    process.write("quit\n");
    process.closeWriteChannel();
    process.waitForFinished(30000);
    state.ResumeTiming();
    return true;
}

void BM_StartToInitialized(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QTemporaryDir data;
        state.ResumeTiming();
        if (!runUntil(QStringLiteral(KORVO_PROGRAM),
                      {QStringLiteral("-datalocation"), data.path(), QStringLiteral("-disablekeychain")},
                      home.path(), "EVENT state INITIALIZED", state)) {
            state.SkipWithError("the client did not reach INITIALIZED");
            return;
        }
    }
}
BENCHMARK(BM_StartToInitialized)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareApplication(benchmark::State &state)
{
    const QString self = QCoreApplication::applicationFilePath();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        state.ResumeTiming();
        if (!runUntil(self, {QStringLiteral("--bare-application")}, home.path(), "READY", state)) {
            state.SkipWithError("the bare application did not start");
            return;
        }
    }
}
BENCHMARK(BM_BareApplication)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare-application") == 0) {
        QGuiApplication app(argc, argv);
        std::puts("READY");
        std::fflush(stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
