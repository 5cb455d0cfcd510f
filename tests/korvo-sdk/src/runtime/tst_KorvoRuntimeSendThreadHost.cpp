// What the send worker asks of the runtime. Without an answer the worker
// counted the client as never online and failed every send with 2002.
#include "../messageservice/WorkerHandOff.h"
#include "../messaging/ConvoTestSupport.h"
#include "../transport/FakeRequestContext.h"

#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceTypes.h"
#include "runtime/KorvoRuntimeMessageService.h"
#include "runtime/KorvoRuntimeSendThreadHost.h"

#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoRuntimeSendThreadHost : public QObject
{
    Q_OBJECT

private slots:
    void followsTheCommitWorkersState();
    void unsubmittedRequestCompletes();
    void withoutServiceOrEnvironment();
};

// Sends wait for the log-on backlog: the host answers the commit worker's
// own state, which reaches "sync end" once the backlog is in.
void tst_KorvoRuntimeSendThreadHost::followsTheCommitWorkersState()
{
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    KorvoRuntimeMessageService runtime(nullptr, nullptr);
    KorvoRuntimeSendThreadHost host(nullptr, runtime.service());
    QCOMPARE(host.commitSyncState(), runtime.service()->commitSyncState());

    runtime.service()->login(nullptr, false);
    QTRY_COMPARE(runtime.service()->serviceState(), int(KorvoMessageServiceTypes::StateLoggedIn));
    KorvoMessageCommitThread *commit = runtime.service()->commitWorker();
    onWorkerThread(commit, [commit] {
        commit->slotCommitMessage(nullptr, KorvoMessageServiceTypes::OnLoginSyncEnd, nullptr, nullptr);
    });
    QCOMPARE(host.commitSyncState(), int(KorvoMessageServiceTypes::OnLoginSyncEnd));
    QVERIFY(runtime.service()->isClientOnline());
}

// A request no task service takes still completes (failed), so the send
// waiting for it ends instead of hanging.
void tst_KorvoRuntimeSendThreadHost::unsubmittedRequestCompletes()
{
    KorvoRuntimeSendThreadHost host(nullptr, nullptr);
    FakeRequestContext context(1, nullptr);
    QSignalSpy completed(&context, &FakeRequestContext::signalRequestCompleted);
    host.submitRequest(&context);
    QCOMPARE(completed.size(), 1);
    QCOMPARE(context.apiStatus, 2002);
}

void tst_KorvoRuntimeSendThreadHost::withoutServiceOrEnvironment()
{
    KorvoRuntimeSendThreadHost host(nullptr, nullptr);
    QCOMPARE(host.commitSyncState(), int(KorvoMessageServiceTypes::NotAvailable));
    QVERIFY(!host.compliance().present);
    QVERIFY(!host.hostGoingToSleep());
}

QTEST_MAIN(tst_KorvoRuntimeSendThreadHost)
#include "tst_KorvoRuntimeSendThreadHost.moc"
