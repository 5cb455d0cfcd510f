#include "ProbeRequestContext.h"
#include "RawHttpServer.h"

#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "support/LogCapture.h"
#include "transport/KorvoHttpErrorEvents.h"
#include "transport/KorvoTaskExecutor.h"
#include "transport/KorvoTransportQueries.h"
#include "transport/UvoV4SignerRequest.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

namespace {

struct FakeQueries : KorvoTransportQueries
{
    bool koa = false;
    QString proxyConfig;
    QString token;
    bool koaRequested() const override { return koa; }
    QString proxyConfigV1() const override { return proxyConfig; }
    QString accessToken() const override { return token; }
};

struct RecordingSink : KorvoHttpErrorEvents
{
    QList<Event> events;
    void reportHttpError(const Event &event) override { events.append(event); }
};

} // namespace

class tst_KorvoRequestPosting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void koaRule_data();
    void koaRule();
    void httpErrorEventThenNetworkError();
    void bearerTokenOnlyOnTaggingRetry();
    void cloudServiceKinds_data();
    void cloudServiceKinds();
    void uvoZ4WithoutManagersRecreatesThem();

private:
    bool run(KorvoTaskExecutor &executor, ProbeRequestContext &context);

    FakeQueries m_queries;
    RecordingSink m_sink;
};

void tst_KorvoRequestPosting::init()
{
    m_queries = FakeQueries();
    m_sink.events.clear();
    KorvoTransportQueries::setInstalled(&m_queries);
    KorvoHttpErrorEvents::setInstalled(&m_sink);
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
}

void tst_KorvoRequestPosting::cleanup()
{
    KorvoTransportQueries::setInstalled(nullptr);
    KorvoHttpErrorEvents::setInstalled(nullptr);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KorvoLog::setExtendedLogging(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool tst_KorvoRequestPosting::run(KorvoTaskExecutor &executor, ProbeRequestContext &context)
{
    QSignalSpy completed(&context, &ProbeRequestContext::signalRequestCompleted);
    executor.executeRequest(&context);
    return completed.count() == 1 || completed.wait(10000);
}

void tst_KorvoRequestPosting::koaRule_data()
{
    QTest::addColumn<bool>("master");
    QTest::addColumn<int>("clientType");
    QTest::addColumn<bool>("koaSetting");
    QTest::addColumn<bool>("appProxy");
    QTest::addColumn<bool>("proxyConfigStored");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("sent");

    for (bool master : {false, true})
        for (int clientType : {int(KorvoStartValues::Enterprise), int(KorvoStartValues::Standard)})
            for (bool koaSetting : {false, true})
                for (bool appProxy : {false, true})
                    for (bool proxyConfigStored : {false, true})
                        for (int type : {66, 95, 68}) {
                            // The rule: KOA wanted but no proxy in place keeps
                            // requests off the network, except UVO Z4 and the
                            // network configuration the proxy needs (which the
                            // master fetches only while none is stored). The
                            // master applies it to Enterprise clients only.
                            const bool inForce = koaSetting && !appProxy
                                && (!master || clientType == KorvoStartValues::Enterprise);
                            const bool exempt = type == 95 || (type == 66 && (!master || !proxyConfigStored));
                            const bool sent = !inForce || exempt;
                            const QString name = QStringLiteral("%1 %2 koa=%3 proxy=%4 cfg=%5 type %6")
                                .arg(master ? "master" : "thread", clientType == 2 ? "ent" : "std")
                                .arg(koaSetting).arg(appProxy).arg(proxyConfigStored).arg(type);
                            QTest::newRow(qPrintable(name)) << master << clientType << koaSetting << appProxy
                                                            << proxyConfigStored << type << sent;
                        }
}

void tst_KorvoRequestPosting::koaRule()
{
    QFETCH(bool, master);
    QFETCH(int, clientType);
    QFETCH(bool, koaSetting);
    QFETCH(bool, appProxy);
    QFETCH(bool, proxyConfigStored);
    QFETCH(int, type);
    QFETCH(bool, sent);

    KorvoStartValues::setClientType(clientType);
    m_queries.koa = koaSetting;
    m_queries.proxyConfig = proxyConfigStored ? QStringLiteral("{\"regions\":[]}") : QString();
    // Loopback requests never go through the application proxy, so a SOCKS
    // proxy that does not exist still lets the request reach the server.
    QNetworkProxy::setApplicationProxy(appProxy ? QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", 9)
                                                : QNetworkProxy(QNetworkProxy::NoProxy));
    RawHttpServer server;
    KorvoTaskExecutor executor(master ? QStringLiteral("TASK MASTER") : QStringLiteral("TASK THREAD"), 1);
    executor.slotLogin();
    ProbeRequestContext context(type);
    context.url = QUrl(server.url(QStringLiteral("/probe")));
    LogCapture log;
    QVERIFY(run(executor, context));
    QTest::qWait(0);
    QCOMPARE(context.completions, 1);
    QCOMPARE(server.requests.size(), sent ? 1 : 0);
    QCOMPARE(context.replySucceeded == 1, sent);
    if (!sent) {
        QCOMPARE(context.apiStatus, -100);
        QCOMPARE(context.errorText, KorvoTaskExecutor::droppedText());
        QVERIFY(log.contains("Packet trying to sneak outside KOA for request type: "));
    }
}

void tst_KorvoRequestPosting::httpErrorEventThenNetworkError()
{
    RawHttpServer server("HTTP/1.1 503 Busy\r\nContent-Length: 4\r\nx-request-id: rid-503\r\n"
                         "X-Korvo-Error-Code: E42\r\n\r\nbusy");
    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 1);
    executor.slotLogin();
    ProbeRequestContext context;
    context.url = QUrl(server.url(QStringLiteral("/some%20path/x.php")));
    QVERIFY(run(executor, context));
    QCOMPARE(context.httpStatus, 503);
    QCOMPARE(context.apiStatus, -100);
    QCOMPARE(context.errorText, QStringLiteral("Network Error Encountered."));
    QCOMPARE(m_sink.events.size(), 1);
    const KorvoHttpErrorEvents::Event &event = m_sink.events.first();
    QCOMPARE(event.status, 503);
    QCOMPARE(event.path, QStringLiteral("/some path/x.php"));
    QCOMPARE(event.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(event.requestId, QStringLiteral("rid-503"));
    QCOMPARE(event.errorCode, QStringLiteral("E42"));
}

void tst_KorvoRequestPosting::bearerTokenOnlyOnTaggingRetry()
{
    m_queries.token = QStringLiteral("access-token-9f3");
    KorvoLog::setExtendedLogging(true);
    RawHttpServer server;
    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 1);
    executor.slotLogin();
    LogCapture log;
    for (bool retry : {false, true, false}) {
        ProbeRequestContext context;
        context.url = QUrl(server.url(QStringLiteral("/tags")));
        context.isTdfRequest = true;
        context.isRetry = retry;
        context.headers.insert(QStringLiteral("x-tdf-client"), QStringLiteral("desktop"));
        QVERIFY(run(executor, context));
    }
    QCOMPARE(server.requests.size(), 3);
    QCOMPARE(server.requests.at(0).header("authorization"), QByteArray());
    QCOMPARE(server.requests.at(1).header("authorization"), QByteArray("Bearer access-token-9f3"));
    QCOMPARE(server.requests.at(2).header("authorization"), QByteArray());
    for (const RawHttpServer::Request &request : server.requests)
        QCOMPARE(request.header("x-tdf-client"), QByteArray("desktop"));
    QVERIFY(log.contains("TDF Request rawHeader:: Authorization : <redacted>"));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("access-token-9f3"), qPrintable(line));
}

void tst_KorvoRequestPosting::cloudServiceKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("bodySent");
    QTest::newRow("3: POST") << int(KorvoHttpRequest::SignedPost) << QByteArray("POST") << true;
    QTest::newRow("4: GET") << int(KorvoHttpRequest::SignedGet) << QByteArray("GET") << false;
    QTest::newRow("5: PUT") << int(KorvoHttpRequest::SignedPut) << QByteArray("PUT") << true;
    QTest::newRow("0 is not a service kind") << int(KorvoHttpRequest::PostForm) << QByteArray() << false;
}

void tst_KorvoRequestPosting::cloudServiceKinds()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, method);
    QFETCH(bool, bodySent);
    RawHttpServer server;
    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 1);
    executor.slotLogin();
    ProbeRequestContext context(95, kind);
    context.isServiceRequest = true;
    context.url = QUrl(server.url(QStringLiteral("/service")));
    context.requestBody = "{\"a\":1}";
    UvoV4SignerRequest signer;
    const auto signedHeaders = signer.signObjectStorageRequest({"AKID", "secret-key", "session-token-77"},
                                                               context.requestBody, "r1", false, "b", "k", "PUT");
    const QString signature = signedHeaders.value("Authorization").section("Signature=", 1);
    context.headers = signedHeaders;
    KorvoLog::setExtendedLogging(true);
    LogCapture log;
    QVERIFY(run(executor, context));
    // The header log names every header but shows no token or signature.
    QVERIFY(log.contains("UvoService rawHeader:: X-Qrv-Security-Token : <redacted>"));
    QVERIFY(log.contains("UvoService rawHeader:: X-Qrv-Date : "));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("session-token-77") && !line.contains(signature), qPrintable(line));
    if (method.isEmpty()) {
        QCOMPARE(server.requests.size(), 0);
        QCOMPARE(context.apiStatus, -100);
        return;
    }
    QCOMPARE(server.requests.size(), 1);
    const RawHttpServer::Request &request = server.requests.first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.body, bodySent ? QByteArray("{\"a\":1}") : QByteArray());
    QCOMPARE(request.header("x-qrv-security-token"), QByteArray("session-token-77"));
    QCOMPARE(request.header("authorization"), signedHeaders.value("Authorization").toUtf8());
    QVERIFY(!request.header("user-agent").startsWith("KorvoDesktop/"));
}

void tst_KorvoRequestPosting::uvoZ4WithoutManagersRecreatesThem()
{
    RawHttpServer server;
    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 2);
    QCOMPARE(executor.networkManagerCount(), 0);
    ProbeRequestContext other;
    other.url = QUrl(server.url(QStringLiteral("/other")));
    QVERIFY(run(executor, other));
    QCOMPARE(other.apiStatus, -100);
    ProbeRequestContext uvo(95);
    uvo.url = QUrl(server.url(QStringLiteral("/uvo")));
    QVERIFY(run(executor, uvo));
    QCOMPARE(executor.networkManagerCount(), 2);
    QCOMPARE(uvo.replySucceeded, 1);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().path, QByteArray("/uvo"));
}

QTEST_GUILESS_MAIN(tst_KorvoRequestPosting)
#include "tst_KorvoRequestPosting.moc"
