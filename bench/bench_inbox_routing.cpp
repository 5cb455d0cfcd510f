// Routing of committed received messages, measured against the
// conversation's own add in one run: 10 000 decoded texts from 100 known
// peers, each in its one-to-one conversation. processInbox (validation,
// routing into the conversation through the runtime's records, the offer to
// the registry's managers, the clean-up) beside addMessage of the same
// messages into the same conversations; goal: at most 1.5x. Reported as
// messages per second.
#include "ConvoTestSupport.h"
#include "FakeMessageSession.h"

#include "messageservice/KorvoInboxRouter.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messaging/KorvoInbox.h"
#include "runtime/KorvoRuntimeInboxModel.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace KorvoCore;

namespace {

constexpr int kMessages = 10000;
constexpr int kPeers = 100;

struct World
{
    World()
    {
        messages.sharedContext = fixture.session->cryptoContext();
        messages.usersSession = fixture.session.get();
        messages.self = fixture.self;
        KorvoConvo::setMessageSession(&messages);
        for (int p = 0; p < kPeers; ++p) {
            KorvoUser *peer = fixture.user(QStringLiteral("peer%1@example.com").arg(p));
            const QString id = KorvoConvo::computeVGroupID(fixture.session.get(), {peer}, false);
            auto *convo = new KorvoConvo(fixture.session.get(), id, QStringLiteral("title"), {peer}, 3600, 0, true,
                                         false, true);
            KorvoConvo::convoAdd(id, convo, false);
            peers.push_back(peer);
            convos.push_back(convo);
        }
    }

    // Fresh records with ids not used before in this run.
    std::vector<KorvoInbox *> incoming()
    {
        std::vector<KorvoInbox *> out;
        out.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            KorvoUser *peer = peers[size_t(i % kPeers)];
            const int serial = ++next;
            auto *m = new KorvoInbox(KorvoMessage::Downloaded, false, QStringLiteral("%1").arg(serial, 32, 16, QChar('0')),
                                     convos[size_t(i % kPeers)]->vGroupID, 1000, 0, 1700000000 + serial, 0,
                                     QStringLiteral("app"), peer->userId(), serial, peer, &messages);
            m->senderUser = peer;
            m->bodyText = QStringLiteral("message text number %1 with some words in it").arg(i);
            out.push_back(m);
        }
        return out;
    }

    ConvoTestFixture fixture;
    FakeMessageSession messages;
    std::vector<KorvoUser *> peers;
    std::vector<KorvoConvo *> convos;
    int next = 0;
};

World &world()
{
    static World w;
    return w;
}

void BM_ProcessInbox(benchmark::State &state)
{
    World &w = world();
    KorvoRuntimeInboxModel model(KorvoRuntimeInboxModel::Hooks{});
    KorvoMsgSubscriberMgr registry;
    registry.setInboxModel(&model, KorvoInboxRouter::Options());
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<KorvoInbox *> batch = w.incoming();
        state.ResumeTiming();
        for (KorvoInbox *m : batch)
            registry.processInbox(m);
        state.PauseTiming();
        for (KorvoInbox *m : batch) {
            if (m->deleted || !m->convo)
                state.SkipWithError("a message was not routed into its conversation");
        }
        state.ResumeTiming();
    }
    state.counters["messages/s"] =
        benchmark::Counter(double(state.iterations()) * kMessages, benchmark::Counter::kIsRate);
}

void BM_AddMessage(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<KorvoInbox *> batch = w.incoming();
        state.ResumeTiming();
        for (int i = 0; i < kMessages; ++i)
            w.convos[size_t(i % kPeers)]->addMessage(batch[size_t(i)]);
    }
    state.counters["messages/s"] =
        benchmark::Counter(double(state.iterations()) * kMessages, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ProcessInbox)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AddMessage)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
