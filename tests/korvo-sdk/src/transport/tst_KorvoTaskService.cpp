#include "FakeRequestContext.h"
#include "LocalHttpServer.h"
#include "TransportTestSession.h"

#include "crypto/CryptoInterface.h"
#include "support/LogCapture.h"
#include "transport/KorvoRequestManager.h"
#include "transport/KorvoTaskService.h"
#include "transport/KorvoTaskThread.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using namespace KorvoCore;

class tst_KorvoTaskService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void serverCheckBeforeLoginLogsInAndRuns();
    void refusedWhileLoggedOut_data();
    void refusedWhileLoggedOut();
    void everyEndCompletesOnce_data();
    void everyEndCompletesOnce();
    void retryAfterServerError();
    void limitedRequestsNeverExceedEighteen();
    void managersTakenInTurn();
    void logoutFailsQueuedAndInFlight();
    void networkResetEndsRequestsInFlight();

private:
    std::unique_ptr<FakeRequestContext> makeContext(int type, const QString &path);
    void logIn();
    QByteArray sealed(const QByteArray &json) const
    {
        return cipherKeyEncrypt(json, m_session->sessionKey);
    }

    std::unique_ptr<TransportTestSession> m_session;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<KorvoTaskService> m_service;
};

void tst_KorvoTaskService::init()
{
    m_session = std::make_unique<TransportTestSession>();
    m_server = std::make_unique<LocalHttpServer>();
    m_server->setAnswer("/object", {200, sealed("{\"ok\":1}")});
    m_service = std::make_unique<KorvoTaskService>(3);
}

void tst_KorvoTaskService::cleanup()
{
    m_service.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_server.reset();
    m_session.reset();
}

std::unique_ptr<FakeRequestContext> tst_KorvoTaskService::makeContext(int type, const QString &path)
{
    auto context = std::make_unique<FakeRequestContext>(type, m_session->session.get());
    context->url = QUrl(m_server->url(path));
    return context;
}

void tst_KorvoTaskService::logIn()
{
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
}

void tst_KorvoTaskService::serverCheckBeforeLoginLogsInAndRuns()
{
    auto context = makeContext(68, "/object");
    QSignalSpy completed(context.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(context.get(), false, 0));
    QTRY_COMPARE(completed.count(), 1);
    QVERIFY(m_service->isLoggedIn());
    QCOMPARE(m_service->state(), int(KorvoTaskService::LoggedIn));
    QCOMPARE(context->apiStatus, 0);
    QCOMPARE(context->objectCalls, 1);
    QCOMPARE(context->lastObject.value("ok").toInt(), 1);
    QCOMPARE(context->httpStatus, 200);
}

void tst_KorvoTaskService::refusedWhileLoggedOut_data()
{
    QTest::addColumn<bool>("autoDelete");
    QTest::newRow("creator waits for it") << false;
    QTest::newRow("auto-delete") << true;
}

void tst_KorvoTaskService::refusedWhileLoggedOut()
{
    QFETCH(bool, autoDelete);
    auto owned = makeContext(1, "/object");
    owned->retriesLeft = 3;
    QPointer<FakeRequestContext> context(autoDelete ? owned.release() : owned.get());
    QSignalSpy completed(context.data(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(!m_service->makeRequest(context, autoDelete, 0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (autoDelete) {
        QVERIFY(!context);
        QCOMPARE(completed.count(), 0);
        return;
    }
    QCOMPARE(completed.count(), 1);
    QCOMPARE(context->apiStatus, -100);
    QCOMPARE(context->errorText, KorvoTaskService::loggedOutText());
    QCOMPARE(m_server->requests, 0);
}

void tst_KorvoTaskService::everyEndCompletesOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("object reply") << "object" << 0 << "";
    QTest::newRow("array reply") << "array" << 0 << "";
    QTest::newRow("string reply") << "string" << 9 << "Validation Error";
    QTest::newRow("server error, no retries left") << "error" << -100 << "Network Error Encountered.";
    QTest::newRow("expired session (77)") << "expired" << -100 << "Session Timeout.";
    QTest::newRow("preconditions fail") << "preconditions" << -100 << "not ready";
    QTest::newRow("cannot be built") << "unbuildable" << -100 << "Failure to create http request.";
    QTest::newRow("unknown kind: dropped at posting") << "badkind" << -100 << "Request could not be sent.";
}

namespace {

struct ShapedContext : FakeRequestContext
{
    using FakeRequestContext::FakeRequestContext;
    QString how;
    bool checkPreconditions() override
    {
        if (how != QLatin1String("preconditions"))
            return true;
        errorText = QStringLiteral("not ready");
        return false;
    }
    KorvoHttpRequest *createRequest() override
    {
        KorvoHttpRequest *request = FakeRequestContext::createRequest();
        if (request && how == QLatin1String("badkind"))
            request->kind = 9;
        return request;
    }
};

} // namespace

void tst_KorvoTaskService::everyEndCompletesOnce()
{
    QFETCH(QString, how);
    QFETCH(int, apiStatus);
    QFETCH(QString, errorText);

    m_server->setAnswer("/array", {200, sealed("[1]")});
    m_server->setAnswer("/string", {200, sealed("\"s\"")});
    m_server->setAnswer("/error", {500, "oops"});
    m_server->setAnswer("/expired", {200, "77"});
    logIn();

    ShapedContext context(9, m_session->session.get());
    context.how = how;
    context.buildOk = how != QLatin1String("unbuildable");
    const QString path = QStringList{"object", "array", "string", "error", "expired"}.contains(how)
                             ? "/" + how
                             : QStringLiteral("/object");
    context.url = QUrl(m_server->url(path));
    QSignalSpy completed(&context, &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&context, false, 0));
    QTRY_COMPARE(completed.count(), 1);
    QTest::qWait(100);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(context.apiStatus, apiStatus);
    QCOMPARE(context.errorText, errorText);
}

void tst_KorvoTaskService::retryAfterServerError()
{
    m_server->setAnswer("/error", {503, "busy"});
    logIn();
    auto context = makeContext(9, "/error");
    context->retriesLeft = 1;
    QSignalSpy completed(context.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(context.get(), false, 0));
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(m_server->hits.value("/error"), 2);
    QCOMPARE(context->apiStatus, -100);
    QCOMPARE(context->httpStatus, 503);
    QCOMPARE(context->attempts, 1);
}

void tst_KorvoTaskService::limitedRequestsNeverExceedEighteen()
{
    m_server->setAnswer("/slow", {200, sealed("{}"), 150});
    logIn();
    std::vector<std::unique_ptr<FakeRequestContext>> contexts;
    int done = 0;
    for (int i = 0; i < 30; ++i) {
        contexts.push_back(makeContext(i % 2 ? 65 : 9, "/slow"));
        contexts.back()->countsAgainstLimit = true;
        connect(contexts.back().get(), &FakeRequestContext::signalRequestCompleted, this,
                [&done] { ++done; });
        QVERIFY(m_service->makeRequest(contexts.back().get(), false, 0));
    }
    QTRY_COMPARE_WITH_TIMEOUT(done, 30, 10000);
    QVERIFY(m_server->maxActive <= 18);
    QVERIFY(m_server->maxActive >= 12); // they do run side by side
    for (const auto &context : contexts)
        QCOMPARE(context->apiStatus, 0);
}

void tst_KorvoTaskService::managersTakenInTurn()
{
    logIn();
    QList<int> used;
    for (int i = 0; i < 4; ++i) {
        auto context = makeContext(9, "/object");
        QSignalSpy completed(context.get(), &FakeRequestContext::signalRequestCompleted);
        QVERIFY(m_service->makeRequest(context.get(), false, 0));
        QTRY_COMPARE(completed.count(), 1);
        used << m_service->taskThread()->lastManagerIndex();
    }
    QCOMPARE(used, (QList<int>{0, 1, 2, 0}));
}

void tst_KorvoTaskService::logoutFailsQueuedAndInFlight()
{
    m_server->setAnswer("/hang", {200, {}, 0, true});
    logIn();
    std::vector<std::unique_ptr<FakeRequestContext>> contexts;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < 19; ++i) {
        // 18 profile requests in flight, then a send that has to wait.
        contexts.push_back(makeContext(i < 18 ? 9 : 1, "/hang"));
        contexts.back()->countsAgainstLimit = true;
        contexts.back()->retriesLeft = 3;
        spies.push_back(std::make_unique<QSignalSpy>(contexts.back().get(),
                                                     &FakeRequestContext::signalRequestCompleted));
        QVERIFY(m_service->makeRequest(contexts.back().get(), false, 0));
    }
    QTRY_COMPARE(m_server->requests, 18);
    emit m_service->signalLogout();
    for (size_t i = 0; i < contexts.size(); ++i) {
        QTRY_COMPARE(spies[i]->count(), 1);
        QCOMPARE(contexts[i]->apiStatus, -100);
        QCOMPARE(contexts[i]->errorText, KorvoRequestManager::abortText());
    }
    QTest::qWait(100);
    for (const auto &spy : spies)
        QCOMPARE(spy->count(), 1);
    QCOMPARE(m_service->state(), int(KorvoTaskService::LoggedOut));
}

void tst_KorvoTaskService::networkResetEndsRequestsInFlight()
{
    m_server->setAnswer("/hang", {200, {}, 0, true});
    logIn();
    auto stuck = makeContext(9, "/hang");
    QSignalSpy stuckDone(stuck.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(stuck.get(), false, 0));
    QTRY_COMPARE(m_server->requests, 1);

    LogCapture log;
    QVERIFY(m_service->requestNetworkReset());
    auto next = makeContext(9, "/object");
    QSignalSpy nextDone(next.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(next.get(), false, 0));
    QTRY_COMPARE(stuckDone.count(), 1);
    QCOMPARE(stuck->apiStatus, -100);
    QTRY_COMPARE(nextDone.count(), 1);
    QCOMPARE(next->apiStatus, 0);
    QVERIFY(log.contains(QStringLiteral("TASK THREAD: resetting network communications.")));
}

QTEST_GUILESS_MAIN(tst_KorvoTaskService)
#include "tst_KorvoTaskService.moc"
