#include "support/FakeKeyStorage.h"
#include "RecordingMetrics.h"

#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoLegacyKeyStorage.h"
#include "keystorage/KorvoThreadedKeyStorage.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class tst_KorvoThreadedKeyStorage : public QObject
{
    Q_OBJECT

private slots:
    void runsOnTheWorkerThread();
    void passesResultsAndErrors();
    void timeoutBelowOneMeansDefault_data();
    void timeoutBelowOneMeansDefault();
    void abandonsAHungCallButItStillTakesEffect();
    void availabilityIsTakenOnce();
    void withoutInnerStoreEverythingFails();
    void hungWorkerDoesNotBlockDestruction();
    void hungKeychainDegradesManagerAfterTimeout();
};

namespace {

// Records the thread each call ran on.
class ThreadRecordingStore : public FakeKeyStorage
{
public:
    QThread *lastThread = nullptr;
    bool writeSecret(const QString &key, const QByteArray &data) override
    {
        lastThread = QThread::currentThread();
        return FakeKeyStorage::writeSecret(key, data);
    }
};

} // namespace

void tst_KorvoThreadedKeyStorage::runsOnTheWorkerThread()
{
    auto *inner = new ThreadRecordingStore;
    KorvoThreadedKeyStorage store(inner, 5000);
    QVERIFY(store.writeSecret(QStringLiteral("k"), "v"));
    QVERIFY(inner->lastThread);
    QVERIFY(inner->lastThread != QThread::currentThread());
    QCOMPARE(inner->lastThread->objectName(), QStringLiteral("KorvoKeychainWorker"));
    QCOMPARE(inner->parent()->thread(), inner->lastThread);
}

void tst_KorvoThreadedKeyStorage::passesResultsAndErrors()
{
    auto *inner = new FakeKeyStorage;
    KorvoThreadedKeyStorage store(inner, 5000);
    KorvoKeyStorage::Error e = KorvoKeyStorage::OtherError;

    QVERIFY(store.writeSecret(QStringLiteral("k"), QByteArray("\0v\0", 3)));
    QCOMPARE(store.readSecret(QStringLiteral("k"), &e), QByteArray("\0v\0", 3));
    QCOMPARE(e, KorvoKeyStorage::NoError);
    QVERIFY(store.hasSecret(QStringLiteral("k")));
    QCOMPARE(store.readSecret(QStringLiteral("other"), &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::EntryNotFound);
    QVERIFY(!store.hasSecret(QStringLiteral("other")));

    inner->failWrites = true;
    QVERIFY(!store.writeSecret(QStringLiteral("k"), "w"));
    QCOMPARE(store.lastError(), QStringLiteral("fake write failure"));
    inner->readError = KorvoKeyStorage::AccessDeniedByUser;
    QCOMPARE(store.readSecret(QStringLiteral("k"), &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::AccessDeniedByUser);
    QCOMPARE(store.lastError(), QStringLiteral("fake read failure"));
    inner->failDeletes = true;
    QVERIFY(!store.deleteSecret(QStringLiteral("k")));
    QCOMPARE(store.lastError(), QStringLiteral("fake delete failure"));
    inner->failDeletes = false;
    QVERIFY(store.deleteSecret(QStringLiteral("k")));
    QCOMPARE(store.lastError(), QString());
    QVERIFY(store.readSecretSecondaryOnly(QStringLiteral("k"), nullptr).isEmpty());
}

void tst_KorvoThreadedKeyStorage::timeoutBelowOneMeansDefault_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("used");
    QTest::newRow("zero") << 0 << 10000;
    QTest::newRow("negative") << -5 << 10000;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("given") << 2500 << 2500;
}

void tst_KorvoThreadedKeyStorage::timeoutBelowOneMeansDefault()
{
    QFETCH(int, given);
    QFETCH(int, used);
    KorvoThreadedKeyStorage store(new FakeKeyStorage, given);
    QCOMPARE(store.timeoutMs(), used);
}

void tst_KorvoThreadedKeyStorage::abandonsAHungCallButItStillTakesEffect()
{
    QSemaphore gate;
    auto *inner = new FakeKeyStorage;
    inner->blockUntil = &gate;
    KorvoThreadedKeyStorage store(inner, 150);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TIMED OUT after 150 ms"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!store.writeSecret(QStringLiteral("k"), "late"));
    QVERIFY(timer.elapsed() >= 140);
    QCOMPARE(store.lastError(), QStringLiteral("keychain operation timed out after 150 ms"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TIMED OUT after 150 ms"));
    KorvoKeyStorage::Error e = KorvoKeyStorage::NoError;
    QCOMPARE(store.readSecret(QStringLiteral("k"), &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::OtherError);

    // Let the abandoned write and read through; a later read finds the secret
    // that the timed-out write stored after all.
    gate.release(3);
    QCOMPARE(store.readSecret(QStringLiteral("k"), &e), QByteArray("late"));
    QCOMPARE(e, KorvoKeyStorage::NoError);
}

void tst_KorvoThreadedKeyStorage::availabilityIsTakenOnce()
{
    auto *inner = new FakeKeyStorage;
    inner->available = false;
    KorvoThreadedKeyStorage store(inner, 1000);
    QVERIFY(!store.isAvailable());
    inner->available = true;
    QVERIFY(!store.isAvailable());
}

void tst_KorvoThreadedKeyStorage::withoutInnerStoreEverythingFails()
{
    KorvoThreadedKeyStorage store(nullptr, 1000);
    QVERIFY(!store.isAvailable());
    QVERIFY(!store.writeSecret(QStringLiteral("k"), "v"));
    QCOMPARE(store.lastError(), QStringLiteral("inner keychain backend is null"));
    KorvoKeyStorage::Error e = KorvoKeyStorage::NoError;
    QVERIFY(store.readSecret(QStringLiteral("k"), &e).isEmpty());
    QCOMPARE(e, KorvoKeyStorage::OtherError);
}

void tst_KorvoThreadedKeyStorage::hungWorkerDoesNotBlockDestruction()
{
    QSemaphore gate;
    QPointer<FakeKeyStorage> inner = new FakeKeyStorage;
    inner->blockUntil = &gate;
    auto store = std::make_unique<KorvoThreadedKeyStorage>(inner.data(), 100);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TIMED OUT"));
    QVERIFY(!store->deleteSecret(QStringLiteral("k")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("worker thread did not"));
    QElapsedTimer timer;
    timer.start();
    store.reset();
    QVERIFY(timer.elapsed() < 6000);
    QVERIFY(inner); // still alive while its call hangs

    // Once the hung call returns, the worker and its store are freed.
    gate.release();
    QTRY_VERIFY_WITH_TIMEOUT(inner.isNull(), 5000);
}

void tst_KorvoThreadedKeyStorage::hungKeychainDegradesManagerAfterTimeout()
{
    // The standard composition over a keychain that never answers: the first
    // read gives up after the 10 s time-out, the keychain is skipped from then
    // on, and the file store serves at once.
    QTemporaryDir dir;
    RecordingMetrics metrics;
    QSemaphore gate;
    auto *hung = new FakeKeyStorage;
    hung->blockUntil = &gate;
    auto *files = new KorvoLegacyKeyStorage(dir.path() + QLatin1Char('/'));
    QVERIFY(files->writeSecret(QStringLiteral("dbkey.encData"), "from-file"));
    KorvoKeyStorageManager manager(new KorvoThreadedKeyStorage(hung, 0), files);
    metrics.record(&manager);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TIMED OUT after 10000 ms"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(manager.readSecret(QStringLiteral("dbkey.encData")), QByteArray("from-file"));
    const qint64 firstMs = timer.elapsed();
    QVERIFY2(firstMs >= 10000 && firstMs < 15000, QByteArray::number(firstMs));
    QVERIFY(manager.isPrimaryDegraded());
    const KeyStorageEventReport &first = metrics.events.last();
    QCOMPARE(first.servedFrom, 1);
    QVERIFY(first.wasDegradation);
    QVERIFY(first.isLongRunning);
    QCOMPARE(first.keychain.errorCode, int(KorvoKeyStorage::OtherError));
    QCOMPARE(first.keychain.errorString, QStringLiteral("keychain operation timed out after 10000 ms"));
    QVERIFY(!first.wasSelfHeal);

    timer.restart();
    QCOMPARE(manager.readSecret(QStringLiteral("dbkey.encData")), QByteArray("from-file"));
    QVERIFY(manager.writeSecret(QStringLiteral("dbkey.randomKey"), "key-now-in-file"));
    QCOMPARE(manager.readSecret(QStringLiteral("dbkey.randomKey")), QByteArray("key-now-in-file"));
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(!metrics.events.last().keychain.attempted);

    gate.release(100); // let the worker finish so the manager can shut down promptly
}

QTEST_GUILESS_MAIN(tst_KorvoThreadedKeyStorage)
#include "tst_KorvoThreadedKeyStorage.moc"
