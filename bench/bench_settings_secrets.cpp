// Cost of reading a protected preference (a device name kept encrypted in the
// preferences file) against a plain preference read in the same run, with
// the settings key read from the key storage on every read (as before it was
// held per session) and with the key held. The key storage is the standard
// composition with the keychain disabled, so a key read is a file read; a
// real keychain adds its round trip (milliseconds) to every "key each read".
#include "keystorage/KorvoKeyStorage.h"
#include "keystorage/KorvoKeyStorageSetup.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kReads = 10000;

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

// One data folder and home for the whole run, the standard key storage over
// it and a client settings object with one plain and one protected value.
struct Environment
{
    Environment()
    {
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        KorvoStartValues::setDataLocation(data.path());
        KorvoAppContext::initDataPaths(data.path());
        KorvoKeyStorageSetup::Options options;
        options.dataDirectory = data.path();
        options.disableKeychain = true;
        KorvoKeyStorageSetup::installStandard(options);
        settings = std::make_unique<KorvoClientSettings>(false);
        settings->setAvPreferredCameraDevice(QStringLiteral("Integrated Camera (Owner's laptop)"));
        settings->saveWindowGeometry(120, 80, 1024, 768, false);
    }
    ~Environment()
    {
        settings.reset();
        KorvoKeyStorage::setInstance(nullptr);
    }

    QTemporaryDir home;
    QTemporaryDir data;
    std::unique_ptr<KorvoClientSettings> settings;
};

Environment &environment()
{
    static Environment env;
    return env;
}

void BM_PlainPreference(benchmark::State &state)
{
    KorvoClientSettings &settings = *environment().settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.windowX());
}
BENCHMARK(BM_PlainPreference)->Iterations(kReads)->Unit(benchmark::kMicrosecond);

void BM_ProtectedPreferenceKeyEachRead(benchmark::State &state)
{
    KorvoClientSettings &settings = *environment().settings;
    for (auto _ : state) {
        KorvoSettingsSecrets::forgetSettingsKey(); // as every read did before
        benchmark::DoNotOptimize(settings.avPreferredCameraDevice());
    }
}
BENCHMARK(BM_ProtectedPreferenceKeyEachRead)->Iterations(kReads)->Unit(benchmark::kMicrosecond);

void BM_ProtectedPreferenceKeyHeld(benchmark::State &state)
{
    KorvoClientSettings &settings = *environment().settings;
    benchmark::DoNotOptimize(settings.avPreferredCameraDevice()); // the session's one key read
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.avPreferredCameraDevice());
}
BENCHMARK(BM_ProtectedPreferenceKeyHeld)->Iterations(kReads)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (environment().settings->avPreferredCameraDevice().isEmpty())
        return 2; // the protected value did not survive: nothing to measure
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
