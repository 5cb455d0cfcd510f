// A 1 KiB message sent and read in a three-member chat of the group-messaging
// stand-in (seal and sign on the sender, envelope bytes both ways, verify and
// open on a reader), beside the same work done with raw OpenSSL calls on keys
// loaded once: AES-256-GCM encrypt, P-521 ECDSA (SHA-512) sign and verify,
// GCM decrypt. The goal is at most 1.5 times the raw time.
//   build/bench/bench_mls

#include <benchmark/benchmark.h>

#include "ClientState.h"
#include "EcKey.h"
#include "GroupEngine.h"
#include "KorvoMlsDelivery.h"

#include "crypto_engine.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QCborArray>

#include <vector>

using namespace KorvoMlsSdk;
using namespace KorvoMlsSdk::detail;

namespace {

const std::string kChat = "0b8c8a4e-6a41-4c55-9d1c-7a3c3e6f2d10";

struct Chat
{
    ClientState states[3];
    std::unique_ptr<GroupEngine> engines[3];
    QByteArray payload = QByteArray(1024, 'm');

    Chat()
    {
        openssl_crypto_init();
        const char *users[] = {"alice", "bob", "carol"};
        for (int i = 0; i < 3; ++i) {
            engines[i] = std::make_unique<GroupEngine>(states[i]);
            engines[i]->createIdentity(std::string(users[i]) + "-1", users[i], "bench.test");
        }
        QCborArray changes{GroupEngine::createChange(3, "", kRoleGroupMember)};
        for (int i = 1; i < 3; ++i) {
            const KeyPackage kp = *GroupEngine::readKeyPackage(engines[i]->newKeyPackage());
            changes.append(GroupEngine::addChange(kp, kRoleGroupMember, kWelcomeCreated));
        }
        std::unique_ptr<EcKey> enc = EcKey::generate();
        OutboxJob job;
        job.kind = JobKind::CreateChat;
        job.chat_id = kChat;
        job.args[QStringLiteral("enc")] = enc->privateBytes();
        states[0].outbox.push_back(job);
        std::string error;
        const Envelope commit = *engines[0]->buildCommit(kChat, changes, enc->privateBytes(), &error);
        states[0].outbox.front().sent_sequence = commit.sequence;
        bool changed = false;
        engines[0]->receive(Delivery{1, 1, commit.encode()}, commit, &changed);
        for (const WelcomeSlot &slot : commit.welcomes) {
            Envelope welcome;
            welcome.chat_id = kChat;
            welcome.epoch = 1;
            welcome.kind = EnvelopeKind::Welcome;
            welcome.sender = commit.sender;
            welcome.ciphertext = slot.ciphertext;
            welcome.signature = slot.signature;
            const int reader = slot.client_id == "bob-1" ? 1 : 2;
            engines[reader]->receive(Delivery{1, 1, welcome.encode()}, welcome, &changed);
        }
    }
};

Chat &chat()
{
    static Chat c;
    return c;
}

void BM_SendAndRead_Library(benchmark::State &state)
{
    Chat &c = chat();
    std::uint64_t msn = 1;
    std::size_t read = 0;
    for (auto _ : state) {
        const Envelope sent = *c.engines[0]->sealMessage(kChat, "upload", c.payload);
        Delivery delivery{++msn, 1, sent.encode()};
        const Bytes wire = delivery.encode();
        const Delivery arrived = *Delivery::decode(wire);
        const Envelope envelope = *Envelope::decode(arrived.envelope);
        bool changed = false;
        read += c.engines[1]->receive(arrived, envelope, &changed).size();
    }
    if (read != state.iterations())
        state.SkipWithError("a message was not read");
    state.counters["msgs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

struct Raw
{
    EVP_PKEY *key = nullptr;
    unsigned char aesKey[32];
    unsigned char iv[12];
    std::vector<unsigned char> plain = std::vector<unsigned char>(1024, 'm');

    Raw()
    {
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521");
        RAND_bytes(aesKey, sizeof aesKey);
        RAND_bytes(iv, sizeof iv);
    }
    ~Raw() { EVP_PKEY_free(key); }
};

void BM_SendAndRead_RawGcmSignVerify(benchmark::State &state)
{
    static Raw r;
    std::vector<unsigned char> sealed(1024 + 16);
    std::vector<unsigned char> opened(1024);
    unsigned char sig[160];
    for (auto _ : state) {
        int len = 0;
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, r.aesKey, r.iv);
        EVP_EncryptUpdate(ctx, sealed.data(), &len, r.plain.data(), int(r.plain.size()));
        EVP_EncryptFinal_ex(ctx, sealed.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 1024);
        EVP_CIPHER_CTX_free(ctx);

        EVP_MD_CTX *md = EVP_MD_CTX_new();
        size_t sigLen = sizeof sig;
        EVP_DigestSignInit_ex(md, nullptr, "SHA512", nullptr, nullptr, r.key, nullptr);
        EVP_DigestSign(md, sig, &sigLen, sealed.data(), sealed.size());
        EVP_MD_CTX_free(md);

        md = EVP_MD_CTX_new();
        EVP_DigestVerifyInit_ex(md, nullptr, "SHA512", nullptr, nullptr, r.key, nullptr);
        const int verified = EVP_DigestVerify(md, sig, sigLen, sealed.data(), sealed.size());
        EVP_MD_CTX_free(md);

        ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, r.aesKey, r.iv);
        EVP_DecryptUpdate(ctx, opened.data(), &len, sealed.data(), 1024);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, sealed.data() + 1024);
        const int ok = EVP_DecryptFinal_ex(ctx, opened.data() + len, &len);
        EVP_CIPHER_CTX_free(ctx);
        if (verified != 1 || ok != 1)
            state.SkipWithError("raw round trip failed");
        benchmark::DoNotOptimize(opened.data());
    }
    state.counters["msgs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_SendAndRead_Library);
BENCHMARK(BM_SendAndRead_RawGcmSignVerify);
BENCHMARK_MAIN();
