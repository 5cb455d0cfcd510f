// The crypto interface beside the crypto library it wraps:
//   build/bench/bench_crypto_iface
// - computeIdHash per second (one SHA-256 over 11759 copies of the name);
// - an AES-256-GCM round trip through cipherKeyEncrypt / cipherKeyDecryptData
//   (serialised key in, serialised result out and back) beside the engine's
//   encrypt_data / decrypt_data on ready-made structures.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"
#include "crypto_engine.h"

namespace {

void BM_ComputeIdHash(benchmark::State &state)
{
    const QString name(int(state.range(0)), QLatin1Char('u'));
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeIdHash(name));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ComputeIdHash)->Arg(8)->Arg(24)->Arg(64);

void BM_WrapperGcmRoundTrip(benchmark::State &state)
{
    const QByteArray key = generateCipherKey();
    const QByteArray plain = cryptoRandomBytes(int(state.range(0)));
    for (auto _ : state) {
        const QByteArray sealed = cipherKeyEncrypt(plain, key);
        const QByteArray opened = cipherKeyDecryptData(sealed, key);
        if (opened.size() != plain.size()) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(opened.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_LibraryGcmRoundTrip(benchmark::State &state)
{
    const crypto_engine engine = openssl_crypto_engine();
    CryptoOwned::CipherKey key(engine.random_key(engine.default_cipher));
    CryptoOwned::Buffer plain(engine.random_bytes(size_t(state.range(0))));
    for (auto _ : state) {
        cipher_result *sealed = engine.encrypt_data(plain.get(), nullptr, key.get(), nullptr);
        crypto_buffer *opened = engine.decrypt_data(sealed, nullptr, key.get(), true);
        if (opened == nullptr) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(opened->bytes);
        crypto_buffer_destroy_zero(&opened);
        cipher_result_destroy(&sealed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_WrapperGcmRoundTrip)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_LibraryGcmRoundTrip)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
