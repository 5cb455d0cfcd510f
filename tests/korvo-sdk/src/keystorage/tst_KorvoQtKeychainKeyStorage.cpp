#include "keystorage/KorvoQtKeychainKeyStorage.h"
#include "keystorage/KorvoThreadedKeyStorage.h"
#include "support/LogCapture.h"

#include <QProcess>
#include <QTest>

#include <memory>

// Talks to a real Secret Service; run through with_secret_service.sh, which
// provides a private one.
class tst_KorvoQtKeychainKeyStorage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LogCapture> m_log;

    // What an independent client of the Secret Service finds for the secret.
    static QByteArray lookedUpElsewhere(const QString &service, const QString &key)
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"), key});
        if (!tool.waitForFinished(10000))
            return "<no answer>";
        return tool.readAllStandardOutput().trimmed();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void writeReadDelete_data();
    void writeReadDelete();
    void missingSecret();
    void servicesAreSeparate();
    void throughTheWorkerThread();
};


void tst_KorvoQtKeychainKeyStorage::initTestCase()
{
    if (qEnvironmentVariable("KORVO_SECRET_SERVICE") != QLatin1String("1"))
        QSKIP("needs the private Secret Service of with_secret_service.sh");
    m_log = std::make_unique<LogCapture>();
}

void tst_KorvoQtKeychainKeyStorage::cleanupTestCase()
{
    m_log.reset();
}

void tst_KorvoQtKeychainKeyStorage::writeReadDelete_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("text") << QByteArray("a cached session key");
    QTest::newRow("binary with zero bytes") << QByteArray::fromHex("00ff00010203fefd00");
    QTest::newRow("33-byte cipher key") << QByteArray(1, '\0') + QByteArray(32, '\x5a');
}

void tst_KorvoQtKeychainKeyStorage::writeReadDelete()
{
    QFETCH(QByteArray, secret);
    const QString service = QStringLiteral("KorvoTest.keystorage");
    const QString key = QStringLiteral("session.cacheKey");
    KorvoQtKeychainKeyStorage store(service);
    QVERIFY(store.isAvailable());

    QVERIFY2(store.writeSecret(key, "an older, longer value"), qPrintable(store.lastError()));
    QVERIFY2(store.writeSecret(key, secret), qPrintable(store.lastError()));
    QCOMPARE(store.lastError(), QString());
    KorvoKeyStorage::Error e = KorvoKeyStorage::OtherError;
    QCOMPARE(store.readSecret(key, &e), secret);
    QCOMPARE(e, KorvoKeyStorage::NoError);
    QVERIFY(store.hasSecret(key));
    QCOMPARE(QByteArray::fromBase64(lookedUpElsewhere(service, key)), secret);

    QVERIFY2(store.deleteSecret(key), qPrintable(store.lastError()));
    QCOMPARE(store.readSecret(key, &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::EntryNotFound);
    QCOMPARE(lookedUpElsewhere(service, key), QByteArray());
}

void tst_KorvoQtKeychainKeyStorage::missingSecret()
{
    KorvoQtKeychainKeyStorage store(QStringLiteral("KorvoTest.keystorage"));
    m_log->clear();
    KorvoKeyStorage::Error e = KorvoKeyStorage::OtherError;
    QCOMPARE(store.readSecret(QStringLiteral("never.written"), &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::EntryNotFound);
    QVERIFY(!store.hasSecret(QStringLiteral("never.written")));
    QVERIFY(store.deleteSecret(QStringLiteral("never.written")));
    QCOMPARE(m_log->lines(QtCriticalMsg), QStringList());
}

void tst_KorvoQtKeychainKeyStorage::servicesAreSeparate()
{
    KorvoQtKeychainKeyStorage one(QStringLiteral("KorvoTest.one"));
    KorvoQtKeychainKeyStorage two(QStringLiteral("KorvoTest.two"));
    QVERIFY(one.writeSecret(QStringLiteral("dbkey.encData"), "one's"));
    QVERIFY(!two.hasSecret(QStringLiteral("dbkey.encData")));
    QVERIFY(two.writeSecret(QStringLiteral("dbkey.encData"), "two's"));
    QCOMPARE(one.readSecret(QStringLiteral("dbkey.encData")), QByteArray("one's"));
    QVERIFY(one.deleteSecret(QStringLiteral("dbkey.encData")));
    QCOMPARE(two.readSecret(QStringLiteral("dbkey.encData")), QByteArray("two's"));
    QVERIFY(two.deleteSecret(QStringLiteral("dbkey.encData")));
}

void tst_KorvoQtKeychainKeyStorage::throughTheWorkerThread()
{
    // Two decorators one after the other, as after a restart of the key
    // storage: the second must still get its jobs done once the first
    // decorator's thread has ended.
    for (int round = 0; round < 2; ++round) {
        auto store = std::make_unique<KorvoThreadedKeyStorage>(
            new KorvoQtKeychainKeyStorage(QStringLiteral("KorvoTest.threaded")), 10000);
        const QByteArray value = "round " + QByteArray::number(round);
        QVERIFY2(store->writeSecret(QStringLiteral("dbkey.randomKey"), value), qPrintable(store->lastError()));
        QCOMPARE(store->readSecret(QStringLiteral("dbkey.randomKey")), value);
        QVERIFY(store->hasSecret(QStringLiteral("dbkey.randomKey")));
        QVERIFY(store->deleteSecret(QStringLiteral("dbkey.randomKey")));
        QVERIFY(!store->hasSecret(QStringLiteral("dbkey.randomKey")));
    }
}

QTEST_GUILESS_MAIN(tst_KorvoQtKeychainKeyStorage)
#include "tst_KorvoQtKeychainKeyStorage.moc"
