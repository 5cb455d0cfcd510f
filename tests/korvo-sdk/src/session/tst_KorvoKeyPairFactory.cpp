#include "SessionTestFixture.h"
#include "support/LogCapture.h"

#include "process/KorvoStartValues.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoKeyPairFactory.h"
#include "session/KorvoKeyUploader.h"
#include "session/KorvoRotateKeyBatch.h"

#include <QDateTime>
#include <QMutex>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace KorvoCore;

namespace {

// The request transport as the factory sees it: builds each batch on the
// factory's thread and answers as told.
class FakeUploader : public KorvoKeyUploader
{
public:
    QByteArray reply = "0"; // empty: hold the batch unanswered
    bool submit(KorvoRotateKeyBatch *batch) override
    {
        const bool built = batch->buildRequestJson();
        QMutexLocker lock(&mutex);
        threads << QThread::currentThread()->objectName();
        if (!built) {
            batch->fail(-1, -100, QString());
            return true;
        }
        batches << batch->identifiers();
        if (reply.isEmpty())
            held << batch;
        else
            batch->processResponse(1, reply);
        return true;
    }
    int submitted()
    {
        QMutexLocker lock(&mutex);
        return batches.size();
    }
    QList<qint32> batch(int i)
    {
        QMutexLocker lock(&mutex);
        return batches.value(i);
    }

    QMutex mutex;
    QStringList threads;
    QList<QList<qint32>> batches;
    QList<QPointer<KorvoRotateKeyBatch>> held;
};

void insertRow(qint32 identifier, bool fallback, qint32 expireTime = 0)
{
    KorvoKeyPair pair(fallback, expireTime, identifier, QByteArray("sealed"), QByteArray("pub"), 0);
    QVERIFY(pair.save());
}

qint64 expiryOf(qint32 identifier)
{
    return SessionTestFixture::scalar(
               QStringLiteral("SELECT expireTime FROM Korvo_KeyPair WHERE identifier = %1").arg(identifier))
        .toLongLong();
}

} // namespace

class tst_KorvoKeyPairFactory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestKeys_data();
    void requestKeys();
    void secondRequestWaitsForTheFirst();
    void fallbackRotation();
    void failedUploadExpiresItsBatch_data();
    void failedUploadExpiresItsBatch();
    void largePoolInRuntimeModeTwo();

private:
    std::unique_ptr<SessionTestFixture> m_fx;
    FakeUploader m_uploader;
    KorvoSession *m_session = nullptr;
};

void tst_KorvoKeyPairFactory::init()
{
    KorvoStartValues::setRuntimeMode(0);
    m_fx = std::make_unique<SessionTestFixture>();
    m_session = m_fx->loginCached();
    QCOMPARE(m_session->status(), 1);
    m_uploader.reply = "0";
    m_uploader.batches.clear();
    m_uploader.held.clear();
    m_uploader.threads.clear();
    KorvoKeyPairFactory::setUploader(&m_uploader);
    KorvoKeyPair::fallbackRotationNeeded = false;
    KorvoKeyPairFactory::fallbackRotationInFlight = false;
    KorvoKeyPair::setKeyExpirations(3600, 604800, 86400);
    KorvoKeyPairFactory::start(m_session);
    QVERIFY(KorvoKeyPairFactory::instance());
}

void tst_KorvoKeyPairFactory::cleanup()
{
    m_fx.reset(); // the close shuts the factory down
    QVERIFY(!KorvoKeyPairFactory::instance());
    KorvoKeyPairFactory::setUploader(nullptr);
}

void tst_KorvoKeyPairFactory::requestKeys_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("needed");
    QTest::addColumn<bool>("inFlight");
    QTest::addColumn<int>("returned");
    QTest::addColumn<int>("emitted"); // -1: nothing emitted
    QTest::addColumn<bool>("fallback");

    QTest::newRow("pool full") << 20 << 0 << false << false << 0 << -1 << false;
    QTest::newRow("13 active tops up 7") << 13 << 0 << false << false << 7 << 7 << false;
    QTest::newRow("cap of one request") << 0 << 250 << false << false << 250 << 100 << false;
    QTest::newRow("fallback needed asks for a pool") << 20 << 3 << true << false << 20 << 20 << true;
    QTest::newRow("fallback needed, automatic count") << 20 << 0 << true << false << 20 << 20 << true;
    QTest::newRow("fallback needed, more than a pool") << 0 << 30 << true << false << 30 << 30 << true;
    QTest::newRow("fallback already in flight") << 0 << 5 << true << true << 0 << -1 << false;
}

void tst_KorvoKeyPairFactory::requestKeys()
{
    QFETCH(int, active);
    QFETCH(int, number);
    QFETCH(bool, needed);
    QFETCH(bool, inFlight);
    QFETCH(int, returned);
    QFETCH(int, emitted);
    QFETCH(bool, fallback);

    m_uploader.reply.clear(); // hold: the spy is what counts here
    for (int i = 1; i <= active; ++i)
        insertRow(1000 + i, false);
    KorvoKeyPair::fallbackRotationNeeded = needed;
    KorvoKeyPairFactory::fallbackRotationInFlight = inFlight;

    QSignalSpy spy(KorvoKeyPairFactory::instance(), &KorvoKeyPairFactory::acceptkeyrequests);
    LogCapture log;
    QCOMPARE(KorvoKeyPairFactory::requestKeys(number, false), returned);
    QCOMPARE(spy.count(), emitted < 0 ? 0 : 1);
    if (emitted >= 0) {
        QCOMPARE(spy.at(0).at(0).toInt(), emitted);
        QCOMPARE(spy.at(0).at(1).toBool(), fallback);
    }
    if (active == 13)
        QVERIFY(log.contains("KEYPAIR FACTORY THREAD: Key database has 13 active keys. Rotating up 7 new keys. (Default Pool Size: 20)"));
    if (inFlight)
        QVERIFY(log.contains("ROTATE KEY: Skipping rotation, fallback rotation already in-flight"));
    QTRY_COMPARE(m_uploader.submitted(), emitted < 0 ? 0 : 1);
}

void tst_KorvoKeyPairFactory::secondRequestWaitsForTheFirst()
{
    m_uploader.reply.clear();
    LogCapture log;
    KorvoKeyPairFactory::requestKeys(2, false);
    QTRY_COMPARE(m_uploader.submitted(), 1);
    QCOMPARE(m_uploader.threads.first(), QStringLiteral("KorvoKeyPairFactory"));

    KorvoKeyPairFactory::requestKeys(2, false);
    QTRY_VERIFY(log.contains("ROTATE KEY: Request deferred, as previous pending rotate key request is still pending completion."));
    QCOMPARE(m_uploader.submitted(), 1);

    // Once the first completes, the next is taken at once, with new identifiers.
    QPointer<KorvoRotateKeyBatch> first = m_uploader.held.first();
    QMetaObject::invokeMethod(first, [first] { first->processResponse(1, "0"); });
    QTRY_VERIFY(log.contains("ROTATE KEY: Completed, uploaded 2 keys successfully."));
    QTRY_VERIFY(first.isNull()); // deleted after completion
    KorvoKeyPairFactory::requestKeys(2, false);
    QTRY_COMPARE(m_uploader.submitted(), 2);
    QCOMPARE(m_uploader.batch(0), (QList<qint32>{1, 2}));
    QCOMPARE(m_uploader.batch(1), (QList<qint32>{3, 4}));
}

void tst_KorvoKeyPairFactory::fallbackRotation()
{
    insertRow(100, true);
    insertRow(120, true);
    m_session->account()->setLastKeyPairId(149);
    QVERIFY(m_session->account()->save());
    KorvoKeyPair::fallbackRotationNeeded = true;
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    LogCapture log;
    QCOMPARE(KorvoKeyPairFactory::requestKeys(0, false), 20);
    QTRY_VERIFY(log.contains("ROTATE KEY: Completed, uploaded 20 keys successfully."));
    QTRY_VERIFY(!KorvoKeyPair::fallbackRotationNeeded.load());
    QVERIFY(!KorvoKeyPairFactory::fallbackRotationInFlight.load());
    QVERIFY(KorvoKeyPair::lastFallbackUploadTime.load() >= before);
    QCOMPARE(KorvoKeyPair::mostRecentFallbackKeyId(), 150);
    QVERIFY(KorvoKeyPair(150).fallback);
    QVERIFY(!KorvoKeyPair(151).fallback);
    QCOMPARE(expiryOf(150), 0);
    QVERIFY(expiryOf(100) >= before + 3600);
    QVERIFY(expiryOf(120) >= before + 3600);
    QCOMPARE(KorvoKeyPair::countActiveKeyPairs(true), 20);
}

void tst_KorvoKeyPairFactory::failedUploadExpiresItsBatch_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("server refusal") << QByteArray("17");
    QTest::newRow("reply that is no number") << QByteArray("abc");
}

void tst_KorvoKeyPairFactory::failedUploadExpiresItsBatch()
{
    QFETCH(QByteArray, reply);
    m_uploader.reply = reply;
    insertRow(10, true);
    m_session->account()->setLastKeyPairId(10);
    QVERIFY(m_session->account()->save());
    KorvoKeyPair::fallbackRotationNeeded = true;
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    LogCapture log;
    KorvoKeyPairFactory::requestKeys(0, false);
    QTRY_VERIFY(log.contains("ROTATE KEY: fallback rotation failed, preserving existing fallback keys"));
    QTRY_VERIFY(!KorvoKeyPairFactory::fallbackRotationInFlight.load());
    QVERIFY(KorvoKeyPair::fallbackRotationNeeded.load());
    QCOMPARE(expiryOf(10), 0);
    // The batch the server did not take does not count toward the pool.
    QTRY_COMPARE(KorvoKeyPair::countActiveKeyPairs(true), 1);
    for (qint32 id : m_uploader.batch(0))
        QVERIFY(expiryOf(id) >= before + 604800);

    // The next request asks again, at once, with the next identifiers.
    m_uploader.reply = "0";
    KorvoKeyPairFactory::requestKeys(0, false);
    QTRY_VERIFY(!KorvoKeyPair::fallbackRotationNeeded.load());
    QCOMPARE(m_uploader.batch(1).first(), 31);
    QCOMPARE(KorvoKeyPair::activeFallbackKeyId(31), 31);
}

void tst_KorvoKeyPairFactory::largePoolInRuntimeModeTwo()
{
    QCOMPARE(KorvoKeyPairFactory::poolSize(), 20);
    QCOMPARE(KorvoKeyPairFactory::maxKeysPerRequest(), 100);
    KorvoKeyPairFactory::shutdown();
    QCOMPARE(KorvoSession::loggedInServiceCount(), 0);
    KorvoStartValues::setRuntimeMode(2);
    KorvoKeyPairFactory::start(m_session);
    QCOMPARE(KorvoKeyPairFactory::poolSize(), 800);
    QCOMPARE(KorvoKeyPairFactory::maxKeysPerRequest(), 1000);
    QVERIFY(KorvoSession::dumpServices().contains("KeyPairFactoryService"));
    QCOMPARE(KorvoKeyPairFactory::instance()->thread()->objectName(), QStringLiteral("KorvoKeyPairFactory"));
    KorvoStartValues::setRuntimeMode(0);
}

QTEST_GUILESS_MAIN(tst_KorvoKeyPairFactory)
#include "tst_KorvoKeyPairFactory.moc"
