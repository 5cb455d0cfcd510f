// P-521 ECDSA (SHA-512) sign and verify and ECDH through the crypto library,
// beside the same work done with raw OpenSSL calls on keys loaded once.
// The library decodes a key's bytes once and keeps the decoded form; the raw
// side loads its keys once.
//   build/bench/bench_crypto_ec

#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>


#include "ec_key.h"

namespace {

struct Fixture {

    ec_key *own = nullptr;
    ec_key *peer = nullptr;
    ec_key *ownPublic = nullptr;
    crypto_buffer *data = nullptr;
    ecdsa_result *sig = nullptr;
    EVP_PKEY *rawOwn = nullptr;
    EVP_PKEY *rawPeerPublic = nullptr;
    EVP_PKEY *rawOwnPublic = nullptr;
    std::vector<unsigned char> rawSig;

    Fixture()
    {
        own = openssl_ec_generate(ec_curve_p521());
        peer = openssl_ec_generate(ec_curve_p521());
        ownPublic = openssl_ec_import(own->pub_data, false);
        std::vector<uint8_t> bytes(256, 0x5a);
        data = crypto_buffer_create_with_bytes(bytes.data(), bytes.size());
        sig = openssl_ecdsa_sign(own, data, digest_sha512());

        rawOwn = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
        EVP_PKEY *rawPeer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
        rawPeerPublic = publicOnly(rawPeer);
        rawOwnPublic = publicOnly(rawOwn);
        EVP_PKEY_free(rawPeer);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        size_t len = 0;
        EVP_DigestSignInit_ex(ctx, nullptr, "SHA512", nullptr, nullptr, rawOwn, nullptr);
        EVP_DigestSign(ctx, nullptr, &len, bytes.data(), bytes.size());
        rawSig.resize(len);
        EVP_DigestSign(ctx, rawSig.data(), &len, bytes.data(), bytes.size());
        rawSig.resize(len);
        EVP_MD_CTX_free(ctx);
    }

    static EVP_PKEY *publicOnly(EVP_PKEY *key)
    {
        unsigned char point[133];
        size_t len = 0;
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len);
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, (char *)"secp521r1", 0),
            OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, len),
            OSSL_PARAM_construct_end(),
        };
        EVP_PKEY *pub = nullptr;
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        EVP_PKEY_fromdata_init(ctx);
        EVP_PKEY_fromdata(ctx, &pub, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(ctx);
        return pub;
    }

    ~Fixture()
    {
        ec_key_destroy(&own);
        ec_key_destroy(&peer);
        ec_key_destroy(&ownPublic);
        crypto_buffer_destroy(&data);
        ecdsa_result_destroy(&sig);
        EVP_PKEY_free(rawOwn);
        EVP_PKEY_free(rawPeerPublic);
        EVP_PKEY_free(rawOwnPublic);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_Sign_Library(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        ecdsa_result *sig = openssl_ecdsa_sign(f.own, f.data, digest_sha512());
        benchmark::DoNotOptimize(sig);
        ecdsa_result_destroy(&sig);
    }
    state.counters["ops/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// A key assembled from its stored bytes (no decoded form kept yet): the
// first call decodes the DER and keeps it, so the median is what signing
// costs once the key is in use.
void BM_Sign_Library_KeyFromBytes(benchmark::State &state)
{
    Fixture &f = fixture();
    ec_key *key = ec_key_create(f.own->curve, crypto_buffer_copy(f.own->pub_data),
                                crypto_buffer_copy(f.own->pri_data));
    for (auto _ : state) {
        ecdsa_result *sig = openssl_ecdsa_sign(key, f.data, digest_sha512());
        benchmark::DoNotOptimize(sig);
        ecdsa_result_destroy(&sig);
    }
    ec_key_destroy(&key);
    state.counters["ops/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Sign_RawOpenSSL(benchmark::State &state)
{
    Fixture &f = fixture();
    unsigned char out[160];
    for (auto _ : state) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        size_t len = sizeof out;
        EVP_DigestSignInit_ex(ctx, nullptr, "SHA512", nullptr, nullptr, f.rawOwn, nullptr);
        EVP_DigestSign(ctx, out, &len, f.data->bytes, size_t(f.data->length));
        benchmark::DoNotOptimize(out);
        EVP_MD_CTX_free(ctx);
    }
    state.counters["ops/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Verify_Library(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        bool ok = openssl_ecdsa_verify(f.sig, f.ownPublic, f.data);
        if (!ok) {
            state.SkipWithError("verification failed");
        }
        benchmark::DoNotOptimize(ok);
    }
    state.counters["ops/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Verify_RawOpenSSL(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestVerifyInit_ex(ctx, nullptr, "SHA512", nullptr, nullptr, f.rawOwnPublic, nullptr);
        int ok = EVP_DigestVerify(ctx, f.rawSig.data(), f.rawSig.size(), f.data->bytes,
                                  size_t(f.data->length));
        if (ok != 1) {
            state.SkipWithError("verification failed");
        }
        benchmark::DoNotOptimize(ok);
        EVP_MD_CTX_free(ctx);
    }
    state.counters["ops/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Ecdh_Library(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        crypto_buffer *secret = openssl_ecdh_shared_secret(f.own, f.peer);
        benchmark::DoNotOptimize(secret);
        crypto_buffer_destroy_zero(&secret);
    }
    state.counters["ops/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Ecdh_RawOpenSSL(benchmark::State &state)
{
    Fixture &f = fixture();
    unsigned char out[66];
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, f.rawOwn, nullptr);
        size_t len = sizeof out;
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer_ex(ctx, f.rawPeerPublic, 0);
        EVP_PKEY_derive(ctx, out, &len);
        benchmark::DoNotOptimize(out);
        EVP_PKEY_CTX_free(ctx);
    }
    state.counters["ops/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Sign_Library);
BENCHMARK(BM_Sign_Library_KeyFromBytes);
BENCHMARK(BM_Sign_RawOpenSSL);
BENCHMARK(BM_Verify_Library);
BENCHMARK(BM_Verify_RawOpenSSL);
BENCHMARK(BM_Ecdh_Library);
BENCHMARK(BM_Ecdh_RawOpenSSL);

BENCHMARK_MAIN();
