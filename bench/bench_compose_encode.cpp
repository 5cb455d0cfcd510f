// A text's encode through the compose context for 1 and 10 recipient
// devices, beside the library's own packet encode of the same body for the
// same devices, in one run:
//   build/bench/bench_compose_encode
// The compose side is what a send does once the devices are known: a fresh
// context, the body, the recipient's apps, encode (packet, hash, targets)
// with the runtime's library encoder. The raw side is crypto_packet_encode
// and the packet's serialisation. Goal: the compose side at most 1.1x the
// raw one. Both sides are nearly all elliptic-curve work, so on a shared
// machine compare the best of several passes
// (--benchmark_repetitions=10) rather than one run.
#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"
#include "crypto_ctx_test_util.h"

#include "messaging/KorvoApp.h"
#include "messaging/KorvoComposeCtx.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace KorvoCore;

namespace {

constexpr int kMaxDevices = 10;
const QByteArray kBody(512, 'b');
const QString kChannel = QStringLiteral("S-bench-room");

struct World
{
    World()
    {
        engine = openssl_crypto_engine();
        senderKeys.reset(root_keys_generate(&engine));
        peerKeys.reset(root_keys_generate(&engine));
        sender = makeDevice(engine, senderKeys.get(), "alice", "alice laptop", 1);
        peer = fixture.user(QStringLiteral("bob@example.org"));
        for (int i = 0; i < kMaxDevices; ++i) {
            const QByteArray name = "bob device " + QByteArray::number(i);
            devices.push_back(makeDevice(engine, peerKeys.get(), "bob", name, uint64_t(100 + i)));
            const QString appId = QStringLiteral("bob-app-%1").arg(i);
            std::shared_ptr<node> key(nodeOf(devices.back()), [](node *n) { node_destroy(&n); });
            // Verified once, as the sender's directory entries are.
            node_verify(key.get(), &engine);
            keyRecords.push_back(key);
            appIds.append(appId);
            // A validated device's app carries the id the switchboard knows.
            KorvoApp::DeviceValues values;
            values.appId = appId;
            apps.append(KorvoApp::getKorvoApp(fixture.session.get(), appId, values, peer, false));
        }
        env.self = fixture.self;
        env.realContext = sender.ctx.get();
        KorvoComposeCtx::setEnvironment(&env);
    }
    ~World() { KorvoComposeCtx::setEnvironment(nullptr); }

    ConvoTestFixture fixture;
    FakeComposeEnvironment env;
    crypto_engine engine{};
    RootKeysPtr senderKeys;
    RootKeysPtr peerKeys;
    Device sender;
    KorvoUser *peer = nullptr;
    std::vector<Device> devices;
    std::vector<std::shared_ptr<node>> keyRecords;
    QStringList appIds;
    QList<KorvoApp *> apps;
};

World &world()
{
    static World w;
    return w;
}

void BM_ComposeEncode(benchmark::State &state)
{
    World &w = world();
    const int count = int(state.range(0));
    KorvoComposeCtx::Recipient recipient{w.peer, {}};
    for (int i = 0; i < count; ++i)
        recipient.devices.append({w.keyRecords[size_t(i)], w.appIds.at(i), false});
    const QList<KorvoApp *> apps = w.apps.mid(0, count);
    qsizetype bytes = 0;
    for (auto _ : state) {
        KorvoComposeCtx ctx(nullptr, 1000, kChannel, false, 86400, 0);
        ctx.setBody(kBody);
        ctx.addRecipient(w.peer, apps);
        if (!ctx.encode({recipient})) {
            state.SkipWithError("compose encode failed");
            break;
        }
        bytes = ctx.packet.size();
        benchmark::DoNotOptimize(ctx.messageHash);
    }
    state.counters["packet_bytes"] = double(bytes);
}

void BM_RawPacketEncode(benchmark::State &state)
{
    World &w = world();
    const int count = int(state.range(0));
    ArrayPtr nodes(node_array_create(uint32_t(count)));
    for (int i = 0; i < count; ++i)
        crypto_array_set(nodes.get(), uint32_t(i), w.keyRecords[size_t(i)].get(), true);
    const PayloadPtr message = makePayload(kChannel.toLocal8Bit(), kBody);
    size_t bytes = 0;
    for (auto _ : state) {
        EncodeResultPtr encoded(crypto_packet_encode(w.sender.ctx.get(), message.get(), nodes.get()));
        if (!encoded) {
            state.SkipWithError("raw encode failed");
            break;
        }
        crypto_buffer *wire = packet_serialize(encoded->packet);
        bytes = size_t(wire->length);
        crypto_buffer_destroy(&wire);
    }
    state.counters["packet_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_ComposeEncode)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPacketEncode)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
