// Cost of reading a secret through the key storage layers, against a plain
// file read of the same bytes: the file store, the manager once the keychain
// is skipped, and the hop to the keychain worker thread.
#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoLegacyKeyStorage.h"
#include "keystorage/KorvoThreadedKeyStorage.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

namespace {

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

class MemoryStore : public KorvoKeyStorage
{
public:
    QHash<QString, QByteArray> entries;
    bool fail = false;
    bool writeSecret(const QString &k, const QByteArray &d) override
    {
        if (fail)
            return false;
        entries.insert(k, d);
        return true;
    }
    QByteArray readSecret(const QString &k, Error *e) override
    {
        if (fail) {
            if (e)
                *e = AccessDenied;
            return {};
        }
        const QByteArray d = entries.value(k);
        if (e)
            *e = d.isEmpty() ? EntryNotFound : NoError;
        return d;
    }
    bool deleteSecret(const QString &k) override { return entries.remove(k) > 0; }
    bool hasSecret(const QString &k) override { return !fail && entries.contains(k); }
    bool isAvailable() override { return true; }
};

const QString key = QStringLiteral("dbkey.encData");
const QByteArray secret(93, '\x42'); // about the size of a wrapped database key

struct Fixture
{
    Fixture() { KorvoLegacyKeyStorage(dir.path()).writeSecret(key, secret); }
    QTemporaryDir dir;
};

void BM_RawFileRead(benchmark::State &state)
{
    Fixture f;
    const QString path = f.dir.filePath(QStringLiteral("dkd.kor"));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll());
    }
}
BENCHMARK(BM_RawFileRead);

void BM_FileStoreRead(benchmark::State &state)
{
    Fixture f;
    KorvoLegacyKeyStorage store(f.dir.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.readSecret(key, nullptr));
}
BENCHMARK(BM_FileStoreRead);

void BM_ManagerReadKeychainSkipped(benchmark::State &state)
{
    Fixture f;
    auto *keychain = new MemoryStore;
    keychain->fail = true;
    KorvoKeyStorageManager manager(keychain, new KorvoLegacyKeyStorage(f.dir.path()));
    manager.readSecret(key); // the failing keychain is skipped from here on
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.readSecret(key));
}
BENCHMARK(BM_ManagerReadKeychainSkipped);

void BM_MemoryStoreRead(benchmark::State &state)
{
    MemoryStore store;
    store.writeSecret(key, secret);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.readSecret(key, nullptr));
}
BENCHMARK(BM_MemoryStoreRead);

void BM_WorkerThreadRead(benchmark::State &state)
{
    auto *inner = new MemoryStore;
    inner->writeSecret(key, secret);
    KorvoThreadedKeyStorage store(inner, 10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.readSecret(key, nullptr));
}
BENCHMARK(BM_WorkerThreadRead);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
