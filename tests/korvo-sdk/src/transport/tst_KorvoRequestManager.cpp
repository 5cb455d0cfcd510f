#include "FakeRequestContext.h"

#include "support/LogCapture.h"
#include "transport/KorvoRequestExecutor.h"
#include "transport/KorvoRequestManager.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using namespace KorvoCore;

namespace {

// An executor that only records what ran; like the real ones it asks the
// manager first.
struct RecordingExecutor : QObject, KorvoRequestExecutor
{
    RecordingExecutor(int nams, int perNam) : manager(this, this, nams, perNam) {}
    bool executeRequest(KorvoRequestContext *context) override
    {
        if (manager.addRequest(context))
            return true;
        started.append(context);
        return true;
    }
    KorvoRequestManager manager;
    QList<KorvoRequestContext *> started;
};

std::unique_ptr<FakeRequestContext> managed(int type, int next = 0)
{
    auto context = std::make_unique<FakeRequestContext>(type, nullptr, next);
    context->countsAgainstLimit = true;
    return context;
}

// A request that goes on to a later step of its own once its counted step
// has ended, announcing each end with its own class's signal (as a send does
// after its validation).
class ChainedContext : public FakeRequestContext
{
    Q_OBJECT
public:
    ChainedContext() : FakeRequestContext(9, nullptr, 1) { countsAgainstLimit = true; }
signals:
    void signalRequestCompleted(ChainedContext *context);
};

void complete(FakeRequestContext *context)
{
    emit context->signalRequestCompleted(context);
    QCoreApplication::processEvents();
}

} // namespace

class tst_KorvoRequestManager : public QObject
{
    Q_OBJECT

private slots:
    void limitQueuesAndCompletionStarts();
    void passThrough_data();
    void passThrough();
    void completionFillsEveryFreePlace();
    void delayedRequestCountsTwice();
    void abortFailsEveryQueuedRequestOnce_data();
    void abortFailsEveryQueuedRequestOnce();
    void abortForgetsRequestsInFlight();
    void chainedRequestFreesItsPlaceWhenItsFirstStepEnds();
};

void tst_KorvoRequestManager::limitQueuesAndCompletionStarts()
{
    RecordingExecutor executor(3, 6);
    QCOMPARE(executor.manager.maxConcurrentRequests(), 18);
    std::vector<std::unique_ptr<FakeRequestContext>> contexts;
    const int types[] = {65, 9, 6};
    LogCapture log;
    for (int i = 0; i < 19; ++i) {
        contexts.push_back(managed(types[i % 3]));
        executor.executeRequest(contexts.back().get());
    }
    QCOMPARE(executor.started.size(), 18);
    QCOMPARE(executor.manager.queuedRequests(), 1);
    QVERIFY(log.contains(QStringLiteral("PENDING REQUESTS (queued, ")));
    QVERIFY(log.contains(QStringLiteral("): queued request, total 1 requests queued.")));

    complete(contexts[0].get());
    QCOMPARE(executor.started.size(), 19);
    QCOMPARE(executor.started.last(), contexts[18].get());
    QCOMPARE(executor.manager.pendingRequests(), 18);
    QVERIFY(log.contains(QStringLiteral("PENDING REQUESTS (update): total 17 requests remaining.")));
}

void tst_KorvoRequestManager::passThrough_data()
{
    QTest::addColumn<bool>("throttled");
    QTest::addColumn<bool>("retry");
    QTest::newRow("not managed (login)") << false << false;
    QTest::newRow("a retry of a managed request") << true << true;
}

void tst_KorvoRequestManager::passThrough()
{
    QFETCH(bool, throttled);
    QFETCH(bool, retry);
    RecordingExecutor executor(1, 1);
    auto first = managed(9);
    executor.executeRequest(first.get()); // fills the one place
    auto other = managed(9);
    other->countsAgainstLimit = throttled;
    other->isRetry = retry;
    LogCapture log;
    QVERIFY(!executor.manager.addRequest(other.get()));
    QCOMPARE(log.count(QStringLiteral("PENDING REQUESTS")), 0);
    QCOMPARE(executor.manager.pendingRequests(), 1);

    // The retried request's final completion still lowers the count once.
    complete(first.get());
    QCOMPARE(executor.manager.pendingRequests(), 0);
}

void tst_KorvoRequestManager::completionFillsEveryFreePlace()
{
    RecordingExecutor executor(1, 2);
    auto a = managed(9), b = managed(9);
    executor.executeRequest(a.get());
    executor.executeRequest(b.get());
    // Two sends that have moved on to type 1: queued, but not counted once run.
    auto s1 = managed(1), s2 = managed(1), c = managed(9);
    executor.executeRequest(s1.get());
    executor.executeRequest(s2.get());
    executor.executeRequest(c.get());
    QCOMPARE(executor.manager.queuedRequests(), 3);

    complete(a.get());
    // One free place: s1 runs (uncounted, so the count stays at 1).
    QCOMPARE(executor.started.size(), 3);
    QCOMPARE(executor.started.at(2), s1.get());
    QCOMPARE(executor.manager.queuedRequests(), 2);
    // Now two places are free: one completion starts both waiting requests.
    complete(b.get());
    QCOMPARE(executor.started.size(), 5);
    QCOMPARE(executor.started.at(3), s2.get());
    QCOMPARE(executor.started.at(4), c.get());
    QCOMPARE(executor.manager.pendingRequests(), 1);
}

void tst_KorvoRequestManager::delayedRequestCountsTwice()
{
    RecordingExecutor executor(1, 6);
    auto context = managed(65);
    QVERIFY(!executor.manager.addRequest(context.get())); // when its delay starts
    QVERIFY(!executor.manager.addRequest(context.get())); // when it runs
    QCOMPARE(executor.manager.pendingRequests(), 2);
    complete(context.get());
    QCOMPARE(executor.manager.pendingRequests(), 0);
}

void tst_KorvoRequestManager::abortFailsEveryQueuedRequestOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("finalType");
    QTest::newRow("profile get") << 9 << 0 << 9;
    QTest::newRow("validation moved on to a send") << 6 << 1 << 1;
    QTest::newRow("validation moved on to another type") << 6 << 9 << 9;
    QTest::newRow("send already at type 1") << 1 << 0 << 1;
}

void tst_KorvoRequestManager::abortFailsEveryQueuedRequestOnce()
{
    QFETCH(int, type);
    QFETCH(int, next);
    QFETCH(int, finalType);
    RecordingExecutor executor(1, 1);
    auto running = managed(9);
    executor.executeRequest(running.get());
    std::vector<std::unique_ptr<FakeRequestContext>> queued;
    QList<FakeRequestContext *> order;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(managed(type, next));
        queued.back()->retriesLeft = 3; // the abort must not retry
        executor.executeRequest(queued.back().get());
    }
    QList<QSignalSpy *> spies;
    for (auto &context : queued) {
        spies.append(new QSignalSpy(context.get(), &FakeRequestContext::signalRequestCompleted));
        connect(context.get(), &FakeRequestContext::signalRequestCompleted, this,
                [&order](FakeRequestContext *c) { order.append(c); });
    }
    executor.manager.abortPendingRequests();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(spies[i]->count(), 1);
        QCOMPARE(queued[size_t(i)]->apiStatus, -100);
        QCOMPARE(queued[size_t(i)]->errorText, KorvoRequestManager::abortText());
        QCOMPARE(queued[size_t(i)]->requestType, finalType);
        QCOMPARE(order.at(i), queued[size_t(i)].get());
    }
    QCOMPARE(executor.manager.pendingRequests(), 0);
    QCOMPARE(executor.manager.queuedRequests(), 0);
    qDeleteAll(spies);
}

void tst_KorvoRequestManager::abortForgetsRequestsInFlight()
{
    RecordingExecutor executor(1, 2);
    auto inFlight = managed(9);
    executor.executeRequest(inFlight.get());
    executor.manager.abortPendingRequests();
    auto fresh = managed(9);
    executor.executeRequest(fresh.get());
    // The old request ending late must not free a place it no longer holds.
    complete(inFlight.get());
    QCOMPARE(executor.manager.pendingRequests(), 1);
}

void tst_KorvoRequestManager::chainedRequestFreesItsPlaceWhenItsFirstStepEnds()
{
    RecordingExecutor executor(1, 2);
    ChainedContext first, second;
    auto waiting = managed(9);
    executor.executeRequest(&first);
    executor.executeRequest(&second);
    executor.executeRequest(waiting.get());
    QCOMPARE(executor.manager.queuedRequests(), 1);

    // Only the first step ends; the later step's own end may never come.
    complete(&first);
    QCOMPARE(executor.manager.pendingRequests(), 2);
    QCOMPARE(executor.manager.queuedRequests(), 0);
    QCOMPARE(executor.started.last(), waiting.get());

    // The later step's end frees nothing a second time.
    emit first.ChainedContext::signalRequestCompleted(&first);
    QCoreApplication::processEvents();
    QCOMPARE(executor.manager.pendingRequests(), 2);
}

QTEST_GUILESS_MAIN(tst_KorvoRequestManager)
#include "tst_KorvoRequestManager.moc"
