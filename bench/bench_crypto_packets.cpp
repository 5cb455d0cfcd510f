// Packet encoding for 1, 10, 100 and 1000 recipient devices, and decoding,
// beside the raw libcrypto operations a packet is made of, in the same run:
//   build/bench/bench_crypto_packets
// Raw encode: one P-521 key generation, per device ECDH + HKDF-SHA-512 +
// AES-256-CTR of the 33-byte message key, AES-256-GCM of a header of the
// packet's size and of the payload, and one SHA-512 ECDSA signature. Raw
// decode: ECDSA verification, the header's GCM, one ECDH + HKDF + CTR and the
// payload's GCM. The nodes are verified before the timing starts, as a
// sender's cached directory entries are. Both sides do the same ECDH work:
// the peer point's curve check, not OpenSSL's full public-key check.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include "crypto_array.h"
#include "crypto_ctx.h"
#include "crypto_engine.h"
#include "packet.h"

namespace {

constexpr size_t kBodyLen = 512;

struct Device {
    crypto_ctx *ctx = nullptr;
    ephemeral_keypair *eph = nullptr;
};

Device makeDevice(const crypto_engine &engine, const root_keys *keys, const char *systemId)
{
    Device d;
    crypto_buffer *sid = crypto_buffer_create_with_bytes(
        reinterpret_cast<const uint8_t *>(systemId), strlen(systemId));
    dev_info *info = dev_info_create_random(&engine, sid);
    crypto_buffer *uid = crypto_buffer_create_with_bytes(reinterpret_cast<const uint8_t *>("u"), 1);
    ctx_gen_result *gen = crypto_ctx_generate_with_root_keys(&engine, info, keys, uid);
    d.ctx = gen->ctx;
    gen->ctx = nullptr;
    ctx_gen_result_destroy(&gen);
    d.eph = ephemeral_keypair_generate(d.ctx, 1);
    crypto_buffer_destroy(&uid);
    crypto_buffer_destroy(&sid);
    dev_info_destroy(&info);
    return d;
}

node *nodeOf(const Device &d)
{
    crypto_buffer *pub = crypto_buffer_copy(d.eph->ec_key->pub_data);
    ec_key *key = ec_key_create(d.eph->ec_key->curve, pub, nullptr);
    ephemeral_keypair *kp
        = ephemeral_keypair_create(d.eph->identifier, key, ecdsa_result_copy(d.eph->signature));
    return node_create(crypto_buffer_copy(d.ctx->dev_info->msg_device_id),
                       identity_chain_copy(d.ctx->id_chain), kp);
}

// A sender, up to 1000 recipient devices of 50 accounts, and a payload.
struct World {
    World()
    {
        engine = openssl_crypto_engine();
        root_keys *senderKeys = root_keys_generate(&engine);
        sender = makeDevice(engine, senderKeys, "sender");
        root_keys_destroy(&senderKeys);
        root_keys *keys = nullptr;
        for (int i = 0; i < 1000; ++i) {
            if (i % 20 == 0) {
                root_keys_destroy(&keys);
                keys = root_keys_generate(&engine);
            }
            const std::string sid = "device " + std::to_string(i);
            devices.push_back(makeDevice(engine, keys, sid.c_str()));
        }
        root_keys_destroy(&keys);
        std::vector<uint8_t> body(kBodyLen, 'b');
        payload_meta *meta = payload_meta_create(
            86400, 0, crypto_buffer_create_with_bytes(reinterpret_cast<const uint8_t *>("G1"), 2),
            1000);
        message = payload_create(meta, crypto_buffer_create_with_bytes(body.data(), body.size()));
    }
    crypto_array *nodes(size_t n) const
    {
        crypto_array *a = node_array_create(uint32_t(n));
        for (size_t i = 0; i < n; ++i) {
            node *nd = nodeOf(devices[i]);
            node_verify(nd, &engine);
            crypto_array_set(a, uint32_t(i), nd, false);
        }
        return a;
    }
    crypto_engine engine;
    Device sender;
    std::vector<Device> devices;
    payload *message = nullptr;
};

World &world()
{
    static World w;
    return w;
}

void BM_PacketEncode(benchmark::State &state)
{
    World &w = world();
    crypto_array *nodes = w.nodes(size_t(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        packet_encode_result *r = crypto_packet_encode(w.sender.ctx, w.message, nodes);
        if (r == nullptr) {
            state.SkipWithError("encode failed");
            break;
        }
        crypto_buffer *wire = packet_serialize(r->packet);
        bytes = size_t(wire->length);
        crypto_buffer_destroy(&wire);
        packet_encode_result_destroy(&r);
    }
    state.counters["packet_bytes"] = double(bytes);
    crypto_array_destroy(&nodes, true);
}

// ---- the raw operations ----

EVP_PKEY *rawKeygen()
{
    return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
}

bool rawEcdh(EVP_PKEY *own, EVP_PKEY *peer, unsigned char *secret, size_t *len)
{
    // Without OpenSSL's full public-key check (validate_peer = 0): the library
    // does not run it either, since the peer point is checked on the curve
    // when it is read and P-521 has cofactor 1.
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(own, nullptr);
    const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1
                    && EVP_PKEY_derive_set_peer_ex(ctx, peer, 0) == 1
                    && EVP_PKEY_derive(ctx, secret, len) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

bool rawHkdf(const unsigned char *secret, size_t len, const unsigned char *info, size_t infoLen,
             unsigned char *out)
{
    // Fetched once: the lookup is not part of the operation.
    static EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    char digest[] = "SHA2-512";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char *>(secret),
                                          len),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char *>(info),
                                          infoLen),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = ctx != nullptr && EVP_KDF_derive(ctx, out, 32, params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok;
}

bool rawCipher(const EVP_CIPHER *c, const unsigned char *key, const unsigned char *in, int len,
               unsigned char *out, bool encrypt)
{
    unsigned char iv[16];
    unsigned char tag[16] = {};
    RAND_bytes(iv, EVP_CIPHER_get_iv_length(c));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int fin = 0;
    bool ok = ctx != nullptr && EVP_CipherInit_ex(ctx, c, nullptr, key, iv, encrypt ? 1 : 0) == 1
              && EVP_CipherUpdate(ctx, out, &n, in, len) == 1;
    if (ok && !encrypt && EVP_CIPHER_get_mode(c) == EVP_CIPH_GCM_MODE) {
        // No genuine tag at hand: the cost is the same, the check is ignored.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
        EVP_CipherFinal_ex(ctx, out + n, &fin);
    } else if (ok) {
        ok = EVP_CipherFinal_ex(ctx, out + n, &fin) == 1;
        if (ok && EVP_CIPHER_get_mode(c) == EVP_CIPH_GCM_MODE) {
            ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

struct RawWorld {
    RawWorld()
    {
        signer = rawKeygen();
        for (int i = 0; i < 1000; ++i) {
            peers.push_back(rawKeygen());
        }
    }
    EVP_PKEY *signer;
    std::vector<EVP_PKEY *> peers;
};

RawWorld &rawWorld()
{
    static RawWorld w;
    return w;
}

// Header size of a packet: about 134 bytes for the one-time key and 100 per
// exchange.
int headerLen(size_t devices)
{
    return int(140 + 100 * devices);
}

void BM_RawEncodeOps(benchmark::State &state)
{
    RawWorld &w = rawWorld();
    const size_t n = size_t(state.range(0));
    std::vector<unsigned char> header(size_t(headerLen(n)), 'h');
    std::vector<unsigned char> out(header.size() + kBodyLen + 64);
    std::vector<unsigned char> body(kBodyLen + 16, 'b');
    unsigned char info[134 * 2 + 32] = {};
    unsigned char messageKey[33] = {};
    unsigned char secret[66];
    unsigned char derived[32];
    unsigned char wrapped[33];
    unsigned char sig[160];
    for (auto _ : state) {
        EVP_PKEY *oneTime = rawKeygen();
        bool ok = oneTime != nullptr;
        for (size_t i = 0; ok && i < n; ++i) {
            size_t len = sizeof secret;
            ok = rawEcdh(oneTime, w.peers[i], secret, &len)
                 && rawHkdf(secret, len, info, sizeof info, derived)
                 && rawCipher(EVP_aes_256_ctr(), derived, messageKey, 33, wrapped, true);
        }
        ok = ok && rawCipher(EVP_aes_256_gcm(), messageKey + 1, header.data(), int(header.size()),
                             out.data(), true)
             && rawCipher(EVP_aes_256_gcm(), messageKey + 1, body.data(), int(body.size()),
                          out.data(), true);
        size_t sigLen = sizeof sig;
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        ok = ok && EVP_DigestSignInit(md, nullptr, EVP_sha512(), nullptr, w.signer) == 1
             && EVP_DigestSign(md, sig, &sigLen, out.data(), header.size() + kBodyLen) == 1;
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(oneTime);
        if (!ok) {
            state.SkipWithError("raw encode failed");
            break;
        }
        benchmark::DoNotOptimize(sig);
    }
}

void BM_RawPerDeviceOps(benchmark::State &state)
{
    RawWorld &w = rawWorld();
    EVP_PKEY *oneTime = rawKeygen();
    unsigned char info[134 * 2 + 32] = {};
    unsigned char messageKey[33] = {};
    unsigned char secret[66];
    unsigned char derived[32];
    unsigned char wrapped[33];
    for (auto _ : state) {
        size_t len = sizeof secret;
        if (!(rawEcdh(oneTime, w.peers[0], secret, &len)
              && rawHkdf(secret, len, info, sizeof info, derived)
              && rawCipher(EVP_aes_256_ctr(), derived, messageKey, 33, wrapped, true))) {
            state.SkipWithError("raw per-device failed");
            break;
        }
        benchmark::DoNotOptimize(wrapped);
    }
    EVP_PKEY_free(oneTime);
}

void BM_PacketParseDecode(benchmark::State &state)
{
    World &w = world();
    crypto_array *nodes = w.nodes(size_t(state.range(0)));
    packet_encode_result *r = crypto_packet_encode(w.sender.ctx, w.message, nodes);
    crypto_buffer *wire = packet_serialize(r->packet);
    const Device &reader = w.devices[0];
    for (auto _ : state) {
        parsed_packet *parsed = crypto_ctx_parse_packet(reader.ctx, wire, w.sender.ctx->id_chain);
        packet_decode_result *d = crypto_packet_decode(reader.ctx, parsed, reader.eph->ec_key);
        if (d == nullptr || d->err != PACKET_OK) {
            state.SkipWithError("decode failed");
        }
        packet_decode_result_destroy(&d);
        parsed_packet_destroy(&parsed);
    }
    crypto_buffer_destroy(&wire);
    packet_encode_result_destroy(&r);
    crypto_array_destroy(&nodes, true);
}

void BM_RawDecodeOps(benchmark::State &state)
{
    RawWorld &w = rawWorld();
    const size_t n = size_t(state.range(0));
    std::vector<unsigned char> header(size_t(headerLen(n)), 'h');
    std::vector<unsigned char> out(header.size() + kBodyLen + 64);
    std::vector<unsigned char> body(kBodyLen + 16, 'b');
    unsigned char info[134 * 2 + 32] = {};
    unsigned char key[33] = {};
    unsigned char secret[66];
    unsigned char derived[32];
    unsigned char unwrapped[33];
    unsigned char sig[160];
    size_t sigLen = sizeof sig;
    const std::vector<unsigned char> content(header.size() + kBodyLen, 'c');
    EVP_MD_CTX *signCtx = EVP_MD_CTX_new();
    EVP_DigestSignInit(signCtx, nullptr, EVP_sha512(), nullptr, w.signer);
    EVP_DigestSign(signCtx, sig, &sigLen, content.data(), content.size());
    EVP_MD_CTX_free(signCtx);
    EVP_PKEY *oneTime = rawKeygen();
    for (auto _ : state) {
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        const bool verified
            = EVP_DigestVerifyInit(md, nullptr, EVP_sha512(), nullptr, w.signer) == 1
              && EVP_DigestVerify(md, sig, sigLen, content.data(), content.size()) == 1;
        EVP_MD_CTX_free(md);
        size_t len = sizeof secret;
        rawCipher(EVP_aes_256_gcm(), key + 1, header.data(), int(header.size()), out.data(), false);
        const bool ok = verified && rawEcdh(w.peers[0], oneTime, secret, &len)
                        && rawHkdf(secret, len, info, sizeof info, derived)
                        && rawCipher(EVP_aes_256_ctr(), derived, key, 33, unwrapped, false);
        rawCipher(EVP_aes_256_gcm(), key + 1, body.data(), int(body.size()), out.data(), false);
        if (!ok) {
            state.SkipWithError("raw decode failed");
            break;
        }
        benchmark::DoNotOptimize(unwrapped);
    }
    EVP_PKEY_free(oneTime);
}

void deviceCounts(benchmark::internal::Benchmark *b)
{
    b->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_PacketEncode)->Apply(deviceCounts);
BENCHMARK(BM_RawEncodeOps)->Apply(deviceCounts);
BENCHMARK(BM_RawPerDeviceOps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacketParseDecode)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawDecodeOps)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
