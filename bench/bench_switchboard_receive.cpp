// The switchboard's receive path for stored messages beside the raw work it
// wraps. One run takes 10 000 sealed download_message frames through the
// worker: unseal, parse, the server-MSN guard, the inbox record and the hand-
// off signal to a counting receiver. The baseline opens the same frames with
// AES-256-GCM alone and parses them with protobuf alone. The receive path
// should cost at most 2x the baseline. Log output is discarded in both, so
// that the terminal does not set the pace. Both report the CPU time of the
// thread doing the work: the machine is shared, and wall-clock time there
// mostly measures the other processes. The counter best_ms is the fastest
// single pass, the one least disturbed by that work: compare those.
#include "Switchboard.pb.h"
#include "crypto/CryptoInterface.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUser.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionCrypto.h"
#include "session/KorvoSessionState.h"
#include "switchboard/KorvoSenderDirectory.h"
#include "switchboard/KorvoSwitchboardHost.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "switchboard/KorvoSwitchboardThread.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <memory>

#include <time.h>

using namespace KorvoCore;

namespace {

constexpr int kFrames = 10000;

// The calling thread's CPU time in seconds.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Every sender is known already: the common case of a running client.
class KnownSenders : public KorvoSenderDirectory
{
public:
    KnownSenders()
        : m_user(new KorvoUser(nullptr, QStringLiteral("alias:peer"), QString(), {}, {}, {}, {}, {}, false, true,
                               true))
    {
    }
    QString secureAlias(const QString &text) const override { return QStringLiteral("alias:") + text; }
    KorvoUser *cachedSender(const QString &) const override { return m_user.get(); }
    KorvoUser *senderForIdHash(const QString &) const override { return m_user.get(); }
    void attachSender(KorvoInbox &record, KorvoUser *sender) const override { record.senderUser = sender; }
    bool needsValidation(const KorvoInbox &, bool *roomKey) const override
    {
        *roomKey = false;
        return false;
    }

private:
    std::unique_ptr<KorvoUser> m_user;
};

// Takes each handed-off record and lets it go, as the commit worker does once
// it has stored it; the release is counted in the path.
class CommitSink : public QObject
{
public:
    void take(KorvoSession *, int, const KorvoInboxArrivalPtr &arrival)
    {
        if (arrival->record)
            ++taken;
    }
    int taken = 0;
};

struct Fixture
{
    Fixture() : session(std::make_unique<KorvoSession>(1))
    {
        key = generateCipherKey();
        KorvoSessionState::setActiveSessionKey(key);
        KorvoSwitchboardOptions options;
        options.host = &host;
        options.senderDirectory = &senders;
        service = std::make_unique<KorvoSwitchboardService>(options);
        QObject::connect(service.get(), &KorvoSwitchboardService::signalInboxReceived, &sink, &CommitSink::take,
                         Qt::DirectConnection);
        for (int i = 0; i < kFrames; ++i) {
            SwitchboardMessage m;
            auto *d = m.mutable_download_message();
            d->set_message_id("message-" + std::to_string(i));
            d->set_message_type(1000);
            d->set_timestamp(1700000000 + i);
            d->set_micro_secs(i % 1000000);
            d->set_read_timestamp(0);
            d->set_from_appid("peer-app");
            d->set_from_uname("peer");
            d->set_vgroup_id("Speer-chat");
            d->set_seq_number(i + 1);
            d->set_message_body(std::string(600, char('a' + i % 26)));
            d->set_encryption_type(SwitchboardMessage::DownloadMessage::KORVO);
            std::string bytes;
            m.SerializeToString(&bytes);
            QByteArray sealed;
            activeSessionEncodeDataGCM(session.get(), QByteArray::fromStdString(bytes), sealed, false);
            frames.append(sealed);
        }
    }

    // A log-on reply restarts the guard at MSN 0, so the same frames pass
    // again; the kept records go.
    void reset()
    {
        SwitchboardMessage logon;
        logon.mutable_logon()->set_response(true);
        std::string bytes;
        logon.SerializeToString(&bytes);
        KorvoSwitchboardThread *worker = service->worker();
        KorvoSession *s = session.get();
        const QByteArray data = QByteArray::fromStdString(bytes);
        QMetaObject::invokeMethod(
            worker, [=] { worker->slotReceivedProtobufMsg(s, data); }, Qt::BlockingQueuedConnection);
        sink.taken = 0;
    }

    std::unique_ptr<KorvoSession> session;
    QByteArray key;
    KorvoSwitchboardHost host;
    KnownSenders senders;
    CommitSink sink;
    std::unique_ptr<KorvoSwitchboardService> service;
    QList<QByteArray> frames;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_ReceivePath(benchmark::State &state)
{
    Fixture &f = fixture();
    KorvoSwitchboardThread *worker = f.service->worker();
    KorvoSession *session = f.session.get();
    double best = 1e9;
    for (auto _ : state) {
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
        double seconds = 0;
        QMetaObject::invokeMethod(
            worker,
            [&] {
                const double start = threadCpuSeconds();
                for (const QByteArray &frame : std::as_const(f.frames))
                    worker->slotReceiveAndDecrypt(session, frame);
                seconds = threadCpuSeconds() - start;
            },
            Qt::BlockingQueuedConnection);
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
        benchmark::DoNotOptimize(f.sink.taken);
    }
    state.counters["best_ms"] = best * 1000;
    if (f.sink.taken != kFrames)
        state.SkipWithError("not every frame reached the commit receiver");
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_RawGcmAndProtobuf(benchmark::State &state)
{
    Fixture &f = fixture();
    double best = 1e9;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        qint64 total = 0;
        for (const QByteArray &frame : std::as_const(f.frames)) {
            const QByteArray plain = cipherKeyDecryptData(frame, f.key);
            SwitchboardMessage message;
            message.ParseFromArray(plain.constData(), int(plain.size()));
            total += message.download_message().seq_number();
        }
        benchmark::DoNotOptimize(total);
        const double seconds = threadCpuSeconds() - start;
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    state.counters["best_ms"] = best * 1000;
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

BENCHMARK(BM_ReceivePath)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RawGcmAndProtobuf)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(dropMessages);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
