#include "RawHttpServer.h"

#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "support/LogCapture.h"
#include "transport/KorvoNetworkPostContext.h"
#include "transport/KorvoTaskExecutor.h"
#include "transport/KorvoTaskSubmitter.h"
#include "transport/LogUploadPresignedUrlContext.h"
#include "transport/UvoCloudHosts.h"
#include "transport/UvoServiceRequestContext.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace KorvoCore;

namespace {

// Sends retries straight back to the executor, without waiting for their
// back-off (its delays are tested with the request context).
struct ExecutorSubmitter : KorvoTaskSubmitter
{
    KorvoTaskExecutor *executor = nullptr;
    int submissions = 0;
    bool isLoggedIn() const override { return true; }
    bool submitRequest(KorvoRequestContext *context, bool, int) override
    {
        ++submissions;
        QTimer::singleShot(0, executor, [this, context] {
            context->delayMs = 0;
            executor->executeRequest(context);
        });
        return true;
    }
};

QByteArray answer(int status, const QByteArray &body = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\n\r\n" + body;
}

} // namespace

class tst_KorvoSmallContexts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void analyticsPost_data();
    void analyticsPost();
    void autoDeleteAnalyticsPostEmitsNothing();
    void serviceRequestHttpErrorIsFinal();
    void serviceRequestRetriesFailingConnection();
    void presignedUrl_data();
    void presignedUrl();
    void presignedUrlNeverInProduction();

private:
    template<typename Context>
    int run(Context &context)
    {
        QSignalSpy completed(&context, &Context::signalRequestCompleted);
        m_executor->executeRequest(&context);
        if (completed.isEmpty())
            completed.wait(15000);
        QTest::qWait(20);
        return int(completed.count());
    }

    std::unique_ptr<KorvoTaskExecutor> m_executor;
    ExecutorSubmitter m_submitter;
};

void tst_KorvoSmallContexts::init()
{
    m_executor = std::make_unique<KorvoTaskExecutor>(QStringLiteral("TASK THREAD"), 1);
    m_executor->slotLogin();
    m_submitter = ExecutorSubmitter();
    m_submitter.executor = m_executor.get();
    KorvoTaskSubmitter::setInstalled(&m_submitter);
    KorvoStartValues::setEnvironment(KorvoStartValues::Alpha);
}

void tst_KorvoSmallContexts::cleanup()
{
    KorvoTaskSubmitter::setInstalled(nullptr);
    UvoCloudHosts::setCurrent(UvoCloudHosts());
    KorvoLog::setExtendedLogging(false);
    m_executor.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_KorvoSmallContexts::analyticsPost_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("apiStatus");
    QTest::newRow("200") << 200 << 0;
    QTest::newRow("204") << 204 << -3;
}

void tst_KorvoSmallContexts::analyticsPost()
{
    QFETCH(int, status);
    QFETCH(int, apiStatus);
    RawHttpServer server(answer(status));
    const QString url = server.url(QStringLiteral("/collect?v=1&t=event"));
    KorvoNetworkPostContext context(url, 5);
    QCOMPARE(run(context), 1);
    QCOMPARE(context.apiStatus, apiStatus);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().path, QByteArray("/collect?v=1&t=event"));
    if (apiStatus)
        QCOMPARE(context.errorText, "Server check failed,  Host = " + url + ", HTTP Status = 204");
}

void tst_KorvoSmallContexts::autoDeleteAnalyticsPostEmitsNothing()
{
    RawHttpServer server(answer(200));
    auto *context = new KorvoNetworkPostContext(server.url(QStringLiteral("/collect")), 6);
    context->autoDelete = true;
    QPointer<KorvoNetworkPostContext> guard(context);
    QSignalSpy completed(context, &KorvoNetworkPostContext::signalRequestCompleted);
    m_executor->executeRequest(context);
    QTRY_VERIFY(!guard);
    QCOMPARE(completed.count(), 0);
    QCOMPARE(server.requests.size(), 1);
}

void tst_KorvoSmallContexts::serviceRequestHttpErrorIsFinal()
{
    RawHttpServer server(answer(403, "denied"));
    UvoServiceRequestContext context(QStringLiteral("translate.eu-west-1.cloud.test"), 90, 1);
    context.url = QUrl(server.url(QStringLiteral("/")));
    context.body = context.requestBody = "{\"Text\":\"x\"}";
    context.headers.reset(new QMap<QString, QString>{{"X-Qrv-Target", "T"}});
    LogCapture log;
    QCOMPARE(run(context), 1);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(m_submitter.submissions, 0);
    QCOMPARE(context.apiStatus, -3);
    QCOMPARE(context.errorText,
             QStringLiteral("Server check failed,  Host = translate.eu-west-1.cloud.test, HTTP Status = 403denied"));
    QCOMPARE(server.requests.first().header("x-qrv-target"), QByteArray("T"));
    QVERIFY(log.contains("Request failed for UVO MESSAGE TRANSLATE : Http Status Code: 403"));
}

void tst_KorvoSmallContexts::serviceRequestRetriesFailingConnection()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    UvoServiceRequestContext context(QStringLiteral("metrics"), 92, 2);
    context.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    LogCapture log;
    QCOMPARE(run(context), 1);
    QCOMPARE(m_submitter.submissions, 3);
    QCOMPARE(context.apiStatus, -3);
    QCOMPARE(log.count("Request failed for CLIENT METRICS"), 1);
}

void tst_KorvoSmallContexts::presignedUrl_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("uploadId");
    QTest::addColumn<int>("requests");
    const QByteArray good = R"({"UploadID":"up-1","UploadURL":"https://bucket.test/put?X-Sig=secret-sig"})";
    QTest::newRow("presigned URL") << answer(200, good) << 1 << "up-1" << 1;
    QTest::newRow("no UploadURL") << answer(200, R"({"UploadID":"up-2"})") << -1 << "" << 1;
    QTest::newRow("not JSON") << answer(200, "<html>") << 1 << "" << 1;
    QTest::newRow("404, not retried") << answer(404) << 1 << "" << 1;
    QTest::newRow("503, retried") << answer(503) << 1 << "" << 3;
}

void tst_KorvoSmallContexts::presignedUrl()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, result);
    QFETCH(QString, uploadId);
    QFETCH(int, requests);
    RawHttpServer server(reply);
    UvoCloudHosts hosts;
    hosts.logUploadOrigin = server.url(QString());
    UvoCloudHosts::setCurrent(hosts);
    KorvoLog::setExtendedLogging(true);
    LogUploadPresignedUrlContext context;
    context.retriesLeft = requests - 1;
    context.useSystemCaCertificates = true;
    LogCapture log;
    QCOMPARE(run(context), 1);
    QTRY_COMPARE(server.requests.size(), requests);
    QCOMPARE(server.requests.first().path, QByteArray("/api/RequestLogUpload?contentType=text/plain"));
    QCOMPARE(server.requests.first().header("accept"), QByteArray("application/json"));
    QCOMPARE(context.result, result);
    QCOMPARE(context.uploadId, uploadId);
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("secret-sig"), qPrintable(line));
}

void tst_KorvoSmallContexts::presignedUrlNeverInProduction()
{
    KorvoStartValues::setEnvironment(KorvoStartValues::Production);
    RawHttpServer server;
    UvoCloudHosts hosts;
    hosts.logUploadOrigin = server.url(QString());
    UvoCloudHosts::setCurrent(hosts);
    LogUploadPresignedUrlContext context;
    LogCapture log;
    QCOMPARE(run(context), 1);
    QVERIFY(log.contains("LOG UPLOAD REQUEST: Attempting to request presigned URL in production build"));
    QCOMPARE(server.requests.size(), 0);
    QCOMPARE(context.apiStatus, -100);
}

QTEST_GUILESS_MAIN(tst_KorvoSmallContexts)
#include "tst_KorvoSmallContexts.moc"
