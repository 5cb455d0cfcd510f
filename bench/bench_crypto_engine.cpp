// The engine's AES-256-GCM beside the same work done with raw libcrypto EVP
// calls, on small, medium and large buffers:
//   build/bench/bench_crypto_engine
// Both sides draw a random IV, run a fresh cipher context and read or set the
// tag. The engine also allocates its result buffers; the raw side writes into
// a buffer allocated once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "crypto_engine.h"

namespace {

constexpr int kIvLen = 12;
constexpr int kTagLen = 16;

struct Fixture {
    explicit Fixture(size_t size)
        : engine(openssl_crypto_engine()),
          key(engine.random_key(engine.default_cipher)),
          plain(engine.random_bytes(size)),
          sealed(engine.encrypt_data(plain, nullptr, key, nullptr))
    {
    }
    ~Fixture()
    {
        cipher_result_destroy(&sealed);
        crypto_buffer_destroy_zero(&plain);
        cipher_key_destroy(&key);
    }
    crypto_engine engine;
    cipher_key *key;
    crypto_buffer *plain;
    cipher_result *sealed;
};

void setSizes(benchmark::internal::Benchmark *b)
{
    b->Arg(64)->Arg(4 << 10)->Arg(1 << 20);
}

void BM_EngineGcmEncrypt(benchmark::State &state)
{
    Fixture f(size_t(state.range(0)));
    for (auto _ : state) {
        cipher_result *result = f.engine.encrypt_data(f.plain, nullptr, f.key, nullptr);
        if (result == nullptr) {
            state.SkipWithError("encrypt failed");
            break;
        }
        benchmark::DoNotOptimize(result->auth_tag->bytes);
        cipher_result_destroy(&result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_RawEvpGcmEncrypt(benchmark::State &state)
{
    Fixture f(size_t(state.range(0)));
    const int len = int(state.range(0));
    std::vector<unsigned char> out(static_cast<size_t>(len));
    unsigned char iv[kIvLen];
    unsigned char tag[kTagLen];
    for (auto _ : state) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        int fin = 0;
        const bool ok = ctx != nullptr && RAND_bytes(iv, kIvLen) == 1
                        && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                                              f.key->key_data->bytes, iv) == 1
                        && EVP_EncryptUpdate(ctx, out.data(), &n, f.plain->bytes, len) == 1
                        && EVP_EncryptFinal_ex(ctx, out.data() + n, &fin) == 1
                        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) {
            state.SkipWithError("encrypt failed");
            break;
        }
        benchmark::DoNotOptimize(tag);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_EngineGcmDecrypt(benchmark::State &state)
{
    Fixture f(size_t(state.range(0)));
    for (auto _ : state) {
        crypto_buffer *plain = f.engine.decrypt_data(f.sealed, nullptr, f.key, true);
        if (plain == nullptr) {
            state.SkipWithError("decrypt failed");
            break;
        }
        benchmark::DoNotOptimize(plain->bytes);
        crypto_buffer_destroy(&plain);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_RawEvpGcmDecrypt(benchmark::State &state)
{
    Fixture f(size_t(state.range(0)));
    const int len = int(state.range(0));
    std::vector<unsigned char> out(static_cast<size_t>(len));
    for (auto _ : state) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        int fin = 0;
        const bool ok = ctx != nullptr
                        && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kIvLen, nullptr) == 1
                        && EVP_DecryptInit_ex(ctx, nullptr, nullptr, f.key->key_data->bytes,
                                              f.sealed->iv->bytes) == 1
                        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen,
                                               f.sealed->auth_tag->bytes) == 1
                        && EVP_DecryptUpdate(ctx, out.data(), &n, f.sealed->cipher_text->bytes,
                                             len) == 1
                        && EVP_DecryptFinal_ex(ctx, out.data() + n, &fin) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) {
            state.SkipWithError("decrypt failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_EngineGcmEncrypt)->Apply(setSizes);
BENCHMARK(BM_RawEvpGcmEncrypt)->Apply(setSizes);
BENCHMARK(BM_EngineGcmDecrypt)->Apply(setSizes);
BENCHMARK(BM_RawEvpGcmDecrypt)->Apply(setSizes);

BENCHMARK_MAIN();
