#include "korvo-sdk/src/database/queries/DatabaseQueriesSupport.h"

#include "crypto/CryptoInterface.h"
#include "database/KorvoDBAdapter.h"
#include "runtime/KorvoRuntimeClock.h"
#include "runtime/KorvoRuntimeFacts.h"
#include "runtime/KorvoRuntimeWiring.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class tst_KorvoRuntimeWiring : public QObject
{
    Q_OBJECT

private slots:
    void oldDatabaseMigratesOnOpen_data();
    void oldDatabaseMigratesOnOpen();
    void runtimeAnswersTheEnvironment_data();
    void runtimeAnswersTheEnvironment();
};

void tst_KorvoRuntimeWiring::oldDatabaseMigratesOnOpen_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("schema 0") << 0;
    QTest::newRow("schema 12") << 12;
}

void tst_KorvoRuntimeWiring::oldDatabaseMigratesOnOpen()
{
    QFETCH(int, version);
    QTemporaryDir dir;
    {
        QSqlDatabase seed = openPlain(dir.filePath(QStringLiteral("korvo_db.sqlite")), QStringLiteral("seed"));
        const QString fixtures = QStringLiteral(KORVO_QUERIES_FIXTURES "/");
        QVERIFY(runScript(seed, fixtures + QStringLiteral("schema-v%1.sql").arg(version)));
        QVERIFY(runScript(seed, fixtures + QStringLiteral("rows-v%1.sql").arg(version)));
        QSqlQuery(seed).exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
        seed.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    // As the runtime sets the layer up for "nocrypt" outside production.
    KorvoRuntimeWiring::configureDatabase(false, false, false, dir.path());
    QVERIFY(!KorvoDBAdapter::isEncrypted());
    QCOMPARE(KorvoDBAdapter::dataDirectory(), dir.path());
    bool lockFailed = true;
    QVERIFY(KorvoDBAdapter::initializeDB(QString::fromLatin1(generateCipherKey().toHex()), &lockFailed,
                                         nullptr, nullptr));
    QVERIFY(!lockFailed);
    QSqlQuery query = KorvoDBAdapter::execQuery(QStringLiteral("PRAGMA user_version"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 34);
    KorvoDBAdapter::closeDB();
}

void tst_KorvoRuntimeWiring::runtimeAnswersTheEnvironment_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "alice@example.org" << true;
    QTest::newRow("upper case") << "Alice.B+x@Example.ORG" << true;
    QTest::newRow("no domain dot") << "alice@example" << false;
    QTest::newRow("two at signs") << "a@b@example.org" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_KorvoRuntimeWiring::runtimeAnswersTheEnvironment()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    KorvoRuntimeFacts facts;
    QCOMPARE(facts.isValidEmail(address), valid);
    // Before the runtime exists: no server list; logs are redacted unless
    // the environment says otherwise.
    QVERIFY(!facts.serverListStore());
    KorvoRuntimeClock clock;
    QCOMPARE(clock.clockSeconds(), qint64(-1));
    QVERIFY(qAbs(clock.epochSeconds() - QDateTime::currentSecsSinceEpoch()) <= 1);
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeWiring)
#include "tst_KorvoRuntimeWiring.moc"
