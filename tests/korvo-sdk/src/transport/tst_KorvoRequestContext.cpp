#include "FakeRequestContext.h"
#include "FakeTaskSubmitter.h"

#include "support/LogCapture.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoRequestTypes.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoRequestContext : public QObject
{
    Q_OBJECT

private slots:
    void typeNames_data();
    void typeNames();
    void backoffCaps_data();
    void backoffCaps();
    void retrySchedulesAndResets();
    void retryGivesUp_data();
    void retryGivesUp();
    void threeRetriesThenComplete();
    void shortBodyCodes_data();
    void shortBodyCodes();
    void followUpTypes();
    void parameters();
    void elapsedTimeLog();
    void filePartNeedsReadableFile();
};

void tst_KorvoRequestContext::typeNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << "MESSAGE SEND";
    QTest::newRow("22") << 22 << "SYNC MSG STATE";
    QTest::newRow("25") << 25 << "DEVICE SUSPEND";
    QTest::newRow("67") << 67 << "GET_QUICK_RESPONSES";
    QTest::newRow("75") << 75 << "ADMIN-CONSOLE GET TOKEN";
    QTest::newRow("95") << 95 << "UVO Z4";
    QTest::newRow("101") << 101 << "TDF GET TAGS";
    QTest::newRow("103") << 103 << "LIST USERS IN NETWORK";
    for (int unused : {0, 23, 24, 89, 96, 97, 98, 99, 100, 104, -1})
        QTest::newRow(qPrintable(QString::number(unused))) << unused << "Unknown";
}

void tst_KorvoRequestContext::typeNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(KorvoRequestTypes::name(code), name);

    int known = 0;
    for (int i = -5; i < 200; ++i)
        known += KorvoRequestTypes::name(i) != QLatin1String("Unknown");
    QCOMPARE(known, 95);
}

void tst_KorvoRequestContext::backoffCaps_data()
{
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("cap");
    QTest::newRow("0") << 0 << 500;
    QTest::newRow("1") << 1 << 1000;
    QTest::newRow("2") << 2 << 2000;
    QTest::newRow("3") << 3 << 4000;
    QTest::newRow("4") << 4 << 8000;
    QTest::newRow("5") << 5 << 8000;
    QTest::newRow("30") << 30 << 8000;
    QTest::newRow("31 (no power)") << 31 << 8000;
    QTest::newRow("1000") << 1000 << 8000;
}

void tst_KorvoRequestContext::backoffCaps()
{
    QFETCH(int, attempts);
    QFETCH(int, cap);
    // Both ends of [0, cap] are reachable and the high 32 bits are ignored.
    QCOMPARE(KorvoRequestContext::backoffDelayFor(attempts, 0), 0);
    QCOMPARE(KorvoRequestContext::backoffDelayFor(attempts, 0xffffffffULL), cap);
    QCOMPARE(KorvoRequestContext::backoffDelayFor(attempts, 0xffffffff00000000ULL), 0);
    QCOMPARE(KorvoRequestContext::backoffDelayFor(attempts, 0x80000000ULL), int((cap + 1) / 2));
}

void tst_KorvoRequestContext::retrySchedulesAndResets()
{
    FakeTaskSubmitter service;
    FakeRequestContext context(9, nullptr);
    context.retriesLeft = 3;
    context.autoDelete = true;
    context.result = 0;
    context.apiStatus = -100;
    context.errorText = QStringLiteral("failed");
    context.networkError = 5;
    context.replyBody = "x";

    LogCapture log;
    QVERIFY(!context.retryWithBackoff(false));
    QCOMPARE(service.submitted.size(), 1);
    QCOMPARE(service.submitted[0].context, &context);
    QVERIFY(service.submitted[0].autoDelete);
    QVERIFY(service.submitted[0].delayMs >= 0 && service.submitted[0].delayMs <= 500);
    QCOMPARE(context.delayMs, service.submitted[0].delayMs);
    QCOMPARE(context.result, 1);
    QCOMPARE(context.apiStatus, 0);
    QVERIFY(context.errorText.isEmpty());
    QCOMPARE(context.networkError, 0);
    QVERIFY(context.replyBody.isEmpty());
    QVERIFY(context.isRetry);
    QCOMPARE(context.retriesLeft, 2);
    QCOMPARE(context.attempts, 1);
    QVERIFY(log.contains(QStringLiteral("USER PROFILE GET: network error, retrying request in ")));
    QVERIFY(log.contains(QStringLiteral("ms, remaining retries = 2")));
}

void tst_KorvoRequestContext::retryGivesUp_data()
{
    QTest::addColumn<int>("retriesLeft");
    QTest::addColumn<bool>("noRetry");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("budget spent") << 0 << false << true << true;
    QTest::newRow("no retry asked") << 3 << true << true << true;
    QTest::newRow("service logged out") << 3 << false << false << true;
    QTest::newRow("service refuses the resubmission") << 3 << false << true << false;
}

void tst_KorvoRequestContext::retryGivesUp()
{
    QFETCH(int, retriesLeft);
    QFETCH(bool, noRetry);
    QFETCH(bool, loggedIn);
    QFETCH(bool, accepted);

    FakeTaskSubmitter service;
    service.loggedIn = loggedIn;
    service.accept = accepted;
    FakeRequestContext context(9, nullptr);
    context.retriesLeft = retriesLeft;
    QSignalSpy completed(&context, &FakeRequestContext::signalRequestCompleted);
    QVERIFY(context.handleNetworkError(noRetry));
    QCOMPARE(context.apiStatus, -100);
    QCOMPARE(completed.count(), 1);
    if (accepted)
        QVERIFY(service.submitted.isEmpty());
}

void tst_KorvoRequestContext::threeRetriesThenComplete()
{
    FakeTaskSubmitter service;
    FakeRequestContext context(9, nullptr);
    context.retriesLeft = 3;
    QSignalSpy completed(&context, &FakeRequestContext::signalRequestCompleted);
    const int caps[] = {500, 1000, 2000};
    for (int cap : caps) {
        QVERIFY(!context.handleNetworkError(false));
        QVERIFY(service.submitted.last().delayMs <= cap);
    }
    QCOMPARE(completed.count(), 0);
    QVERIFY(context.handleNetworkError(false));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(context.apiStatus, -100);
    QCOMPARE(service.submitted.size(), 3);
}

void tst_KorvoRequestContext::shortBodyCodes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::newRow("77") << QByteArray("77") << 77;
    QTest::newRow("7") << QByteArray("7") << 7;
    QTest::newRow("empty") << QByteArray() << -2;
    QTest::newRow("abc") << QByteArray("abc") << -2;
    QTest::newRow("x7") << QByteArray("x7") << -2;
}

void tst_KorvoRequestContext::shortBodyCodes()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QCOMPARE(KorvoRequestContext::shortBodyApiCode(body), code);
}

void tst_KorvoRequestContext::followUpTypes()
{
    FakeRequestContext send(6, nullptr, 1);
    QCOMPARE(send.nextRequestTypes, QList<int>{1});
    QVERIFY(send.takeNextRequestType());
    QCOMPARE(send.requestType, 1);
    QVERIFY(!send.takeNextRequestType());
    QCOMPARE(send.requestType, 1);

    FakeRequestContext plain(9, nullptr, 0);
    QVERIFY(plain.nextRequestTypes.isEmpty());
}

void tst_KorvoRequestContext::parameters()
{
    FakeRequestContext context(9, nullptr);
    QVERIFY(!context.value(30).isValid());
    context.setValue(30, 5);
    context.setValue(30, 6);
    QCOMPARE(context.value(30).toInt(), 6);
    QCOMPARE(context.parameters.size(), 1);
}

void tst_KorvoRequestContext::elapsedTimeLog()
{
    FakeRequestContext context(68, nullptr);
    LogCapture log;
    QCOMPARE(context.logElapsedTime(QStringLiteral("done")), -1);
    QVERIFY(log.contains(QStringLiteral("SERVER CHECK: done, Elapsed Time = -1")));
    context.elapsedTimer.start();
    QVERIFY(context.logElapsedTime(QStringLiteral("done"), QStringLiteral("L")) >= 0);
    QVERIFY(log.contains(QStringLiteral("L: done, Elapsed Time = 00:00:00.")));
}

void tst_KorvoRequestContext::filePartNeedsReadableFile()
{
    QTemporaryDir dir;
    KorvoHttpRequest request(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    QVERIFY(!request.addFilePart(QStringLiteral("blob"), dir.filePath(QStringLiteral("missing"))));
    QVERIFY(request.findChildren<QIODevice *>().isEmpty());

    QFile file(dir.filePath(QStringLiteral("present")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    QVERIFY(request.addFilePart(QStringLiteral("blob"), file.fileName()));
    QCOMPARE(request.findChildren<QIODevice *>().size(), 1);
}

QTEST_GUILESS_MAIN(tst_KorvoRequestContext)
#include "tst_KorvoRequestContext.moc"
