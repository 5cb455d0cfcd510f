// File encryption of 100 MB through the engine beside raw AES-256-GCM over
// the same bytes, file to file with plain stdio and, for scale, held in
// memory, in the same run:
//   build/bench/bench_crypto_files [--benchmark_filter=...]
// The files live in a temporary folder (TMPDIR, else /tmp); the engine's
// figures include reading the input and writing the output file.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "crypto_engine.h"

namespace {

constexpr size_t kSize = 100u << 20;

struct Fixture {
    Fixture()
        : engine(openssl_crypto_engine()), key(engine.random_key(engine.default_cipher))
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/korvo-bench-XXXXXX";
        std::vector<char> dirName(pattern.begin(), pattern.end());
        dirName.push_back('\0');
        if (mkdtemp(dirName.data()) != nullptr) {
            dir = dirName.data();
        }
        plain.resize(kSize);
        RAND_bytes(plain.data(), int(plain.size()));
        FILE *f = std::fopen(in().c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(plain.data(), 1, plain.size(), f);
            std::fclose(f);
        }
        engine.encrypt_file(key, in().c_str(), sealed().c_str());
    }
    ~Fixture()
    {
        std::remove(in().c_str());
        std::remove(sealed().c_str());
        std::remove(out().c_str());
        rmdir(dir.c_str());
        cipher_key_destroy(&key);
    }
    std::string in() const { return dir + "/plain"; }
    std::string sealed() const { return dir + "/sealed"; }
    std::string out() const { return dir + "/out"; }

    crypto_engine engine;
    cipher_key *key;
    std::string dir;
    std::vector<unsigned char> plain;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_EngineEncryptFile(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        std::remove(f.out().c_str());
        if (!f.engine.encrypt_file(f.key, f.in().c_str(), f.out().c_str())) {
            state.SkipWithError("encrypt_file failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_EngineDecryptFile(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        std::remove(f.out().c_str());
        if (!f.engine.decrypt_file(f.key, f.sealed().c_str(), f.out().c_str(), true)) {
            state.SkipWithError("decrypt_file failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// One EVP context over the whole buffer in memory: no files at all.
void BM_RawGcmEncryptInMemory(benchmark::State &state)
{
    Fixture &f = fixture();
    std::vector<unsigned char> cipherText(kSize);
    unsigned char iv[12];
    unsigned char tag[16];
    for (auto _ : state) {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        int fin = 0;
        const bool ok = ctx != nullptr && RAND_bytes(iv, sizeof iv) == 1
                        && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                                              f.key->key_data->bytes, iv) == 1
                        && EVP_EncryptUpdate(ctx, cipherText.data(), &n, f.plain.data(),
                                             int(kSize)) == 1
                        && EVP_EncryptFinal_ex(ctx, cipherText.data() + n, &fin) == 1
                        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) {
            state.SkipWithError("raw encrypt failed");
            break;
        }
        benchmark::DoNotOptimize(tag);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// The same file-to-file work written directly against libcrypto and stdio:
// 4096-byte reads, a header with a placeholder tag rewritten at the end.
void BM_RawGcmEncryptFile(benchmark::State &state)
{
    Fixture &f = fixture();
    unsigned char iv[12];
    unsigned char tag[16] = {};
    unsigned char in[4096];
    unsigned char outBlock[4096 + 16];
    for (auto _ : state) {
        std::remove(f.out().c_str());
        FILE *src = std::fopen(f.in().c_str(), "rb");
        FILE *dst = std::fopen(f.out().c_str(), "wb");
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        bool ok = src != nullptr && dst != nullptr && ctx != nullptr
                  && RAND_bytes(iv, sizeof iv) == 1 && std::fputc(0, dst) == 0
                  && std::fwrite(iv, 1, sizeof iv, dst) == sizeof iv
                  && std::fwrite(tag, 1, sizeof tag, dst) == sizeof tag
                  && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, f.key->key_data->bytes,
                                        iv) == 1;
        size_t got = sizeof in;
        while (ok && got == sizeof in) {
            got = std::fread(in, 1, sizeof in, src);
            int n = 0;
            ok = EVP_EncryptUpdate(ctx, outBlock, &n, in, int(got)) == 1
                 && std::fwrite(outBlock, 1, size_t(n), dst) == size_t(n);
        }
        int fin = 0;
        ok = ok && EVP_EncryptFinal_ex(ctx, outBlock, &fin) == 1
             && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag) == 1
             && std::fseek(dst, 1 + long(sizeof iv), SEEK_SET) == 0
             && std::fwrite(tag, 1, sizeof tag, dst) == sizeof tag;
        EVP_CIPHER_CTX_free(ctx);
        if (src != nullptr) {
            std::fclose(src);
        }
        if (dst != nullptr) {
            ok = std::fclose(dst) == 0 && ok;
        }
        if (!ok) {
            state.SkipWithError("raw file encrypt failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

} // namespace

BENCHMARK(BM_EngineEncryptFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineDecryptFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawGcmEncryptFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawGcmEncryptInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
