#include "DatabaseTestSupport.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBSchema.h"
#include "database/QSQLCipherDriver.h"
#include "database/QSQLCipherDriverPlugin.h"
#include "database/korvoDBEvent.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>

#include <thread>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

class tst_KorvoDBAdapter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDatabaseIsEncryptedWithCipher4();
    void debianShellCannotReadIt();
    void reopenWithSameKeyKeepsData();
    void wrongKeyFailsWithPasswordError();
    void keyNeverReachesTheLog();
    void malformedKeyTextIsRefused_data();
    void malformedKeyTextIsRefused();
    void keyTextIsAPassphraseNotARawKey();
    void unencryptedDatabaseIsPlainSqlite();
    void getConnectionBeforeOpeningFails();
    void closeDbEndsEveryConnection();
    void secondOpeningOnSameThreadIsRefused();
    void threadsGetTheirOwnNamedConnections();
    void endingThreadLeavesNothingBehind_data();
    void endingThreadLeavesNothingBehind();
    void concurrentWritesLoseNothing();
    void connectionOpenAtExitClosesBeforeTheEngine();
    void fileNameCannotChangeWhileOpen();
    void failedStatementIsLoggedAndRedacted_data();
    void failedStatementIsLoggedAndRedacted();
    void quietQueriesStayQuietOnThisThreadOnly();
    void corruptionCheck_data();
    void corruptionCheck();
    void scribbledPageIsReportedAsCorruption();
    void oldSchemaVersionIsHandedToMigration_data();
    void oldSchemaVersionIsHandedToMigration();
    void keyFileReads_data();
    void keyFileReads();
    void writtenKeyFileOpensWithPassword();
    void failedKeyFileWriteKeepsThePreviousFile();
    void stagedKeyFileReplacesOnlyOnCommit();

private:
    QString dbPath() const { return m_dir->filePath(QStringLiteral("korvo_db.sqlite")); }
    bool openPrimary(const QString &key = kTestKey);

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QSqlError> m_corruptions;
};

namespace {

// Runs a function on a thread of the given name and waits for it.
template <typename Fn>
void runOnThread(const QString &name, Fn fn)
{
    std::unique_ptr<QThread> thread(QThread::create(fn));
    thread->setObjectName(name);
    thread->start();
    QVERIFY(thread->wait(30000));
}

class RecordingObserver : public korvoDBEvent
{
public:
    void dbEvent(bool started) override { events << started; }
    QList<bool> events;
};

} // namespace

void tst_KorvoDBAdapter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_corruptions.clear();
    KorvoDBAdapter::setDataDirectory(m_dir->path());
    KorvoDBAdapter::setEncrypted(true);
    KorvoDBAdapter::setLogRedaction(true);
    KorvoDBAdapter::setKeyCrypto(nullptr);
    KorvoDBAdapter::setOpenSteps({});
    KorvoDBAdapter::setCorruptionReporter([this](const QSqlError &e) { m_corruptions << e; });
    QVERIFY(KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite")));
}

void tst_KorvoDBAdapter::cleanup()
{
    KorvoDBAdapter::closeDB();
    m_dir.reset();
}

bool tst_KorvoDBAdapter::openPrimary(const QString &key)
{
    bool lockFailed = true;
    const bool opened = KorvoDBAdapter::initializeDB(key, &lockFailed, nullptr, nullptr);
    return opened && !lockFailed;
}

void tst_KorvoDBAdapter::newDatabaseIsEncryptedWithCipher4()
{
    QVERIFY(!KorvoDBAdapter::dbFileExists());
    QVERIFY(openPrimary());
    const QSqlDatabase db = KorvoDBAdapter::getConnection();
    QVERIFY(db.isOpen());

    QSqlQuery version = KorvoDBAdapter::execQuery(QStringLiteral("PRAGMA cipher_version"), db);
    QVERIFY(version.next());
    QVERIFY2(version.value(0).toString().startsWith(QLatin1String("4.")),
             qPrintable(version.value(0).toString()));

    QSqlQuery schemaVersion = KorvoDBAdapter::execQuery(QStringLiteral("PRAGMA user_version"), db);
    QVERIFY(schemaVersion.next());
    QCOMPARE(schemaVersion.value(0).toInt(), 34);

    QSqlQuery journal = KorvoDBAdapter::execQuery(QStringLiteral("PRAGMA journal_mode"), db);
    QVERIFY(journal.next());
    QCOMPARE(journal.value(0).toString(), QStringLiteral("wal"));
    QSqlQuery foreignKeys = KorvoDBAdapter::execQuery(QStringLiteral("PRAGMA foreign_keys"), db);
    QVERIFY(foreignKeys.next());
    QCOMPARE(foreignKeys.value(0).toInt(), 1);
    // Compatibility 3: pages of 1024 bytes.
    QSqlQuery pageSize = KorvoDBAdapter::execQuery(QStringLiteral("PRAGMA cipher_page_size"), db);
    QVERIFY(pageSize.next());
    QCOMPARE(pageSize.value(0).toInt(), 1024);

    QFile file(dbPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(16);
    QCOMPARE(head.size(), 16);
    QVERIFY(head != QByteArray("SQLite format 3\0", 16));
}

void tst_KorvoDBAdapter::debianShellCannotReadIt()
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    QVERIFY2(!shell.isEmpty(), "the sqlite3 shell is missing; scripts/bootstrap.sh installs it");
    QVERIFY(openPrimary());
    QVERIFY(KorvoDBAdapter::execStatement(
        QStringLiteral("INSERT INTO Korvo_Tombstone (vgroupId, timestamp) VALUES ('g', 1)"),
        KorvoDBAdapter::getConnection()));
    KorvoDBAdapter::closeDB();

    QProcess process;
    process.start(shell, {dbPath(), QStringLiteral("SELECT count(*) FROM sqlite_master;")});
    QVERIFY(process.waitForFinished(30000));
    QVERIFY(process.exitCode() != 0);
    QVERIFY2(process.readAllStandardError().contains("not a database"), "the shell read the file");
}

void tst_KorvoDBAdapter::reopenWithSameKeyKeepsData()
{
    QVERIFY(openPrimary());
    QVERIFY(KorvoDBAdapter::execStatement(
        QStringLiteral("INSERT INTO Korvo_Tombstone (vgroupId, timestamp) VALUES ('kept', 7)"),
        KorvoDBAdapter::getConnection()));
    KorvoDBAdapter::closeDB();

    QVERIFY(openPrimary());
    QSqlQuery query = KorvoDBAdapter::execQuery(
        QStringLiteral("SELECT timestamp FROM Korvo_Tombstone WHERE vgroupId = 'kept'"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 7);
}

void tst_KorvoDBAdapter::wrongKeyFailsWithPasswordError()
{
    QVERIFY(openPrimary());
    KorvoDBAdapter::closeDB();
    const QByteArray before = [this] {
        QFile f(dbPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    LogCapture log;
    QVERIFY(!openPrimary(kOtherKey));
    QVERIFY(log.contains(QStringLiteral("): Password error opening database, (")));
    QVERIFY(log.contains(QStringLiteral("DATABASE CONNECT: Can't get access to the database")));
    QVERIFY(!KorvoDBAdapter::isConnectionOpen());
    QVERIFY(!KorvoDBAdapter::getConnection().isValid());
    QVERIFY(m_corruptions.isEmpty());

    QFile after(dbPath());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);

    // The right key still opens it.
    QVERIFY(openPrimary());
}

void tst_KorvoDBAdapter::keyNeverReachesTheLog()
{
    LogCapture log;
    QVERIFY(openPrimary());
    KorvoDBAdapter::execQuery(QStringLiteral("SELECT nothing FROM nowhere"));
    KorvoDBAdapter::closeDB();
    QVERIFY(!openPrimary(kOtherKey));
    runOnThread(QStringLiteral("Other"), [] { KorvoDBAdapter::getConnection(); });
    QVERIFY(!log.lines().isEmpty());
    for (const QString &line : log.lines()) {
        QVERIFY2(!line.contains(kTestKey, Qt::CaseInsensitive), qPrintable(line));
        QVERIFY2(!line.contains(kOtherKey, Qt::CaseInsensitive), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("PRAGMA key"), Qt::CaseInsensitive), qPrintable(line));
    }
}

void tst_KorvoDBAdapter::malformedKeyTextIsRefused_data()
{
    QTest::addColumn<QString>("key");
    const QString real = kTestKey;
    QTest::newRow("empty") << QString();
    QTest::newRow("statement text") << QStringLiteral("not hex' ; DROP TABLE x; --");
    QTest::newRow("32 key bytes without the cipher id (64)") << real.mid(2);
    QTest::newRow("odd length (65)") << real.left(65);
    QTest::newRow("one digit too many (67)") << real + QLatin1Char('0');
    QTest::newRow("96 digits") << real.left(64) + real.left(32);
    QTest::newRow("66 characters, one not hex") << real.left(65) + QLatin1Char('g');
    QTest::newRow("66 characters with a quote") << real.left(33) + QLatin1Char('\'') + real.mid(34);
}

void tst_KorvoDBAdapter::malformedKeyTextIsRefused()
{
    QFETCH(QString, key);
    QCOMPARE(kTestKey.size(), 66);
    LogCapture log;
    QVERIFY(!openPrimary(key));
    QVERIFY(log.contains(QStringLiteral("Error setting key for the database")));
    QVERIFY(!KorvoDBAdapter::isConnectionOpen());
    // Nothing was keyed or written: the file, if the engine made one, is empty.
    QVERIFY(!QFileInfo(dbPath()).exists() || QFileInfo(dbPath()).size() == 0);
    // The empty file the refused attempt may leave is still a new database.
    QVERIFY(openPrimary());
    QVERIFY(KorvoDBAdapter::execStatement(QStringLiteral("SELECT count(*) FROM Korvo_User"),
                                          KorvoDBAdapter::getConnection()));
}

// The engine takes x'...' as a raw key only at 64 or 96 digits; the 66-digit
// database key text is a passphrase to it. Databases already on disk were
// keyed that way, so the same key text must keep opening them and the 32 key
// bytes given as a raw key must not.
void tst_KorvoDBAdapter::keyTextIsAPassphraseNotARawKey()
{
    QVERIFY(openPrimary());
    QVERIFY(KorvoDBAdapter::execStatement(
        QStringLiteral("INSERT INTO Korvo_Tombstone (vgroupId, timestamp) VALUES ('kept', 7)"),
        KorvoDBAdapter::getConnection()));
    KorvoDBAdapter::closeDB();

    const auto opensWith = [this](const QByteArray &keyText) {
        const QString name = QStringLiteral("direct-") + QString::fromLatin1(keyText.left(6));
        bool readable = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QSQLCipherDriverPlugin::driverKey(), name);
            db.setDatabaseName(dbPath());
            if (db.open()) {
                auto *driver = qobject_cast<QSQLCipherDriver *>(db.driver());
                if (driver && driver->keyRaw(keyText) == 0) {
                    QSqlQuery(db).exec(QStringLiteral("PRAGMA cipher_compatibility = 3"));
                    QSqlQuery query(db);
                    readable = query.exec(QStringLiteral("SELECT timestamp FROM Korvo_Tombstone"))
                            && query.next() && query.value(0).toInt() == 7;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return readable;
    };
    const QByteArray text = kTestKey.toLatin1();
    QVERIFY(opensWith("x'" + text + "'"));
    QVERIFY(!opensWith("x'" + text.mid(2) + "'"));
    QVERIFY(!opensWith(text.mid(2)));
}

void tst_KorvoDBAdapter::unencryptedDatabaseIsPlainSqlite()
{
    KorvoDBAdapter::setEncrypted(false);
    LogCapture log;
    QVERIFY(openPrimary());
    QVERIFY(log.contains(QStringLiteral("sqlCipher , locking_mode=")));
    QFile file(dbPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(16), QByteArray("SQLite format 3\0", 16));
    // An ordinary failure of an unkeyed connection is no damage.
    const QSqlDatabase db = KorvoDBAdapter::getConnection();
    QVERIFY(!KorvoDBAdapter::execStatement(QStringLiteral("CREATE INDEX Korvo_UserAliasHash ON Korvo_User (userAliasHash)"), db));
    QVERIFY(m_corruptions.isEmpty());
    QCOMPARE(KorvoDBAdapter::getConnection().connectionName(), db.connectionName());
    // The key is still wrapped, so another thread can connect.
    bool other = false;
    runOnThread(QStringLiteral("Plain"), [&other] { other = KorvoDBAdapter::getConnection().isOpen(); });
    QVERIFY(other);
}

void tst_KorvoDBAdapter::getConnectionBeforeOpeningFails()
{
    LogCapture log;
    QVERIFY(!KorvoDBAdapter::getConnection().isValid());
    QVERIFY(log.contains(QStringLiteral(
        "DATABASE CONNECT GET: failed, primary connection has not yet been opened via initializeDB().")));
    log.clear();
    KorvoDBAdapter::setLogRedaction(false);
    const QSqlQuery query = KorvoDBAdapter::execQuery(QStringLiteral("SELECT 1"));
    QVERIFY(!query.isActive());
    QVERIFY(log.contains(QStringLiteral("DATABASE QUERY: failed query = 'SELECT 1'")));
}

void tst_KorvoDBAdapter::closeDbEndsEveryConnection()
{
    QVERIFY(openPrimary());
    bool workerSawClosed = false;
    QString firstName;
    QString secondName;
    // A worker keeps its connection across closeDB on another thread; it
    // closes it itself on its next call.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        firstName = KorvoDBAdapter::getConnection().connectionName();
        QMetaObject::invokeMethod(this, [] { KorvoDBAdapter::closeDB(); },
                                  Qt::BlockingQueuedConnection);
        workerSawClosed = !KorvoDBAdapter::getConnection().isValid()
                       && !KorvoDBAdapter::isConnectionOpen()
                       && !QSqlDatabase::contains(firstName);
    }));
    worker->setObjectName(QStringLiteral("Worker"));
    worker->start();
    while (!worker->wait(10))
        QCoreApplication::processEvents();
    QVERIFY(firstName.startsWith(QLatin1String("Worker_")));
    QVERIFY(workerSawClosed);
    QVERIFY(!KorvoDBAdapter::isConnectionOpen());

    // Numbers keep rising across a new first opening.
    QVERIFY(openPrimary());
    secondName = KorvoDBAdapter::getConnection().connectionName();
    QVERIFY(secondName.section(QLatin1Char('_'), -1).toInt()
            > firstName.section(QLatin1Char('_'), -1).toInt());
}

void tst_KorvoDBAdapter::secondOpeningOnSameThreadIsRefused()
{
    QVERIFY(openPrimary());
    LogCapture log;
    QVERIFY(!openPrimary());
    QVERIFY(log.contains(QStringLiteral("DATABASE CONNECT: Database is already open, this is an error")));
    QVERIFY(KorvoDBAdapter::getConnection().isOpen());
}

void tst_KorvoDBAdapter::threadsGetTheirOwnNamedConnections()
{
    QVERIFY(openPrimary());
    const QString primary = KorvoDBAdapter::getConnection().connectionName();
    const int base = primary.section(QLatin1Char('_'), -1).toInt();

    QStringList names;
    QMutex mutex;
    for (const QString &threadName : {QStringLiteral("KorvoMessageSendThread"), QString(),
                                      QStringLiteral("KorvoDatabaseThread")}) {
        runOnThread(threadName, [&] {
            const QSqlDatabase first = KorvoDBAdapter::getConnection();
            const QSqlDatabase again = KorvoDBAdapter::getConnection();
            QSqlQuery query(first);
            const bool keyed = query.exec(QStringLiteral("SELECT COUNT(*) FROM Korvo_User"));
            QMutexLocker lock(&mutex);
            names << (keyed && first.connectionName() == again.connectionName()
                          ? first.connectionName() : QStringLiteral("broken"));
        });
    }
    QCOMPARE(names, (QStringList{QStringLiteral("KorvoMessageSendThread_%1").arg(base + 1),
                                 QStringLiteral("_%1").arg(base + 2),
                                 QStringLiteral("KorvoDatabaseThread_%1").arg(base + 3)}));
}

void tst_KorvoDBAdapter::endingThreadLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("plainThread");
    QTest::newRow("QThread") << false;
    QTest::newRow("std::thread") << true;
}

// A thread's connection is closed when the thread ends, whether Qt started
// it or not. A thread Qt did not start gets its QThread object from Qt on
// first use; Qt deletes it with the thread's data as the thread ends, unless
// something still holds that data (a connection to the thread's own object
// would, for ever).
void tst_KorvoDBAdapter::endingThreadLeavesNothingBehind()
{
    QFETCH(bool, plainThread);
    QVERIFY(openPrimary());
    QString name;
    bool queried = false;
    QPointer<QThread> threadObject;
    const auto work = [&] {
        const QSqlDatabase db = KorvoDBAdapter::getConnection();
        QSqlQuery query(db);
        queried = query.exec(QStringLiteral("SELECT COUNT(*) FROM Korvo_User"));
        name = db.connectionName();
        threadObject = QThread::currentThread();
    };
    if (plainThread) {
        std::thread(work).join();
    } else {
        std::unique_ptr<QThread> thread(QThread::create(work));
        thread->start();
        QVERIFY(thread->wait(30000));
    }
    QVERIFY(queried);
    QVERIFY(!name.isEmpty());
    QVERIFY(!QSqlDatabase::contains(name));
    if (plainThread)
        QVERIFY(threadObject.isNull());
}

void tst_KorvoDBAdapter::concurrentWritesLoseNothing()
{
    QVERIFY(openPrimary());
    constexpr int kThreads = 3;
    constexpr int kBatches = 20;
    constexpr int kPerBatch = 25;
    QList<QThread *> threads;
    QAtomicInt failures = 0;
    for (int t = 0; t < kThreads; ++t) {
        QThread *thread = QThread::create([t, &failures] {
            QSqlDatabase db = KorvoDBAdapter::getConnection();
            for (int b = 0; b < kBatches; ++b) {
                if (!db.transaction()) {
                    failures.fetchAndAddRelaxed(1);
                    continue;
                }
                QSqlQuery insert(db);
                insert.prepare(QStringLiteral(
                    "INSERT INTO Korvo_KeyPair (identifier, timestamp, publicKey) VALUES (?, ?, ?)"));
                for (int i = 0; i < kPerBatch; ++i) {
                    insert.addBindValue(t * 100000 + b * 1000 + i);
                    insert.addBindValue(b);
                    insert.addBindValue(QByteArray(64, char(t)));
                    if (!insert.exec())
                        failures.fetchAndAddRelaxed(1);
                }
                if (!db.commit())
                    failures.fetchAndAddRelaxed(1);
            }
        });
        thread->setObjectName(QStringLiteral("Writer%1").arg(t));
        threads << thread;
    }
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    QCOMPARE(failures.loadRelaxed(), 0);
    QSqlQuery count = KorvoDBAdapter::execQuery(
        QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT identifier) FROM Korvo_KeyPair"));
    QVERIFY(count.next());
    QCOMPARE(count.value(0).toInt(), kThreads * kBatches * kPerBatch);
    QCOMPARE(count.value(1).toInt(), kThreads * kBatches * kPerBatch);
}

void tst_KorvoDBAdapter::fileNameCannotChangeWhileOpen()
{
    QVERIFY(openPrimary());
    LogCapture log;
    QVERIFY(!KorvoDBAdapter::setDBFileName(QStringLiteral("other.sqlite")));
    QVERIFY(log.contains(QStringLiteral("DATABASE: You can NOT change the name on the database if it's open!")));
    QCOMPARE(KorvoDBAdapter::dbFileName(), QStringLiteral("korvo_db.sqlite"));
    QCOMPARE(KorvoDBAdapter::dbKeyFilePath(), dbPath() + QStringLiteral(".kor"));
    KorvoDBAdapter::closeDB();
    QVERIFY(KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite.alice")));
    QVERIFY(openPrimary());
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("korvo_db.sqlite.alice"))));
}

void tst_KorvoDBAdapter::failedStatementIsLoggedAndRedacted_data()
{
    QTest::addColumn<bool>("redact");
    QTest::addColumn<QString>("expected");
    QTest::newRow("redacted") << true
        << QStringLiteral("DATABASE QUERY: failed query = '<redacted>', error = no such table: Nowhere");
    QTest::newRow("plain") << false
        << QStringLiteral("DATABASE QUERY: failed query = 'SELECT x FROM Nowhere', error = no such table: Nowhere");
}

void tst_KorvoDBAdapter::failedStatementIsLoggedAndRedacted()
{
    QFETCH(bool, redact);
    QFETCH(QString, expected);
    QVERIFY(openPrimary());
    KorvoDBAdapter::setLogRedaction(redact);
    LogCapture log;
    const QSqlQuery query = KorvoDBAdapter::execQuery(QStringLiteral("SELECT x FROM Nowhere"));
    QVERIFY(!query.isActive());
    QVERIFY2(log.contains(expected), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QVERIFY(m_corruptions.isEmpty());
}

void tst_KorvoDBAdapter::quietQueriesStayQuietOnThisThreadOnly()
{
    QVERIFY(openPrimary());
    LogCapture log;
    KorvoDBAdapter::setQuietQueries(true);
    KorvoDBAdapter::execQuery(QStringLiteral("SELECT x FROM QuietTable"));
    runOnThread(QStringLiteral("Loud"), [] {
        KorvoDBAdapter::execQuery(QStringLiteral("SELECT x FROM LoudTable"));
    });
    KorvoDBAdapter::setQuietQueries(false);
    QVERIFY(!log.contains(QStringLiteral("QuietTable")));
    QVERIFY(log.contains(QStringLiteral("no such table: LoudTable")));

    // Creating the indexes again fails quietly and changes nothing.
    log.clear();
    KorvoDBAdapter::createIndexes(KorvoDBAdapter::getConnection(), false);
    QVERIFY(log.lines().isEmpty());
}

void tst_KorvoDBAdapter::corruptionCheck_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("corrupt");
    QTest::newRow("code 11") << "11" << "disk I/O" << true;
    QTest::newRow("malformed text") << "1" << "database disk image is malformed" << true;
    QTest::newRow("capitalised word only") << "1" << "Malformed input" << false;
    QTest::newRow("not a database") << "26" << "file is not a database" << false;
    QTest::newRow("code 110") << "110" << "other" << false;
    QTest::newRow("no code") << "" << "no such table" << false;
}

void tst_KorvoDBAdapter::corruptionCheck()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(bool, corrupt);
    KorvoDBAdapter::checkSqlError(QSqlError(QString(), text, QSqlError::StatementError, code));
    QCOMPARE(m_corruptions.size(), corrupt ? 1 : 0);
}

void tst_KorvoDBAdapter::scribbledPageIsReportedAsCorruption()
{
    QVERIFY(openPrimary());
    {
        QSqlDatabase db = KorvoDBAdapter::getConnection();
        QVERIFY(db.transaction());
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO Korvo_KeyPair (identifier, privateKey) VALUES (?, ?)"));
        for (int i = 0; i < 300; ++i) {
            insert.addBindValue(i);
            insert.addBindValue(QByteArray(200, char('a' + i % 26)));
            QVERIFY(insert.exec());
        }
        QVERIFY(db.commit());
    }
    KorvoDBAdapter::closeDB();
    QVERIFY(!QFile::exists(dbPath() + QStringLiteral("-wal")));

    QFile file(dbPath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / 1024;
    QVERIFY(pages > 40);
    // Scribble over the middle of a page well inside the table's data.
    QVERIFY(file.seek((pages - 10) * 1024 + 300));
    QCOMPARE(file.write(QByteArray(64, char(0x42))), qint64(64));
    file.close();

    QVERIFY(openPrimary());
    QVERIFY(m_corruptions.isEmpty());
    const QSqlQuery query = KorvoDBAdapter::execQuery(
        QStringLiteral("SELECT SUM(LENGTH(privateKey)) FROM Korvo_KeyPair"));
    QVERIFY(!query.isActive());
    QCOMPARE(m_corruptions.size(), 1);
    QVERIFY2(m_corruptions.first().nativeErrorCode() == QLatin1String("11")
                 || m_corruptions.first().text().contains(QLatin1String("malformed")),
             qPrintable(m_corruptions.first().text()));
}

void tst_KorvoDBAdapter::oldSchemaVersionIsHandedToMigration_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("migratedFrom");
    QTest::newRow("version 0") << 0 << 0;
    QTest::newRow("version 33") << 33 << 33;
    QTest::newRow("current version") << 34 << -1;
    QTest::newRow("newer version") << 40 << -1;
}

void tst_KorvoDBAdapter::oldSchemaVersionIsHandedToMigration()
{
    QFETCH(int, stored);
    QFETCH(int, migratedFrom);
    QVERIFY(openPrimary());
    KorvoDBAdapter::setSchemaVersion(KorvoDBAdapter::getConnection(), stored);
    KorvoDBAdapter::closeDB();

    int seen = -1;
    bool foreignKeysChecked = false;
    KorvoDBAdapter::OpenSteps steps;
    steps.foreignKeyCheck = [&](QSqlDatabase &) { foreignKeysChecked = true; };
    steps.migrate = [&](QSqlDatabase &, int version, korvoDBEvent *) {
        seen = version;
        return true;
    };
    KorvoDBAdapter::setOpenSteps(steps);
    RecordingObserver observer;
    bool lockFailed = true;
    QVERIFY(KorvoDBAdapter::initializeDB(kTestKey, &lockFailed, &observer, nullptr));
    QVERIFY(!lockFailed);
    QVERIFY(foreignKeysChecked);
    QCOMPARE(seen, migratedFrom);
    QCOMPARE(observer.events, migratedFrom >= 0 ? QList<bool>{false} : QList<bool>{});
}

void tst_KorvoDBAdapter::keyFileReads_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("key");
    QTest::newRow("missing") << false << QByteArray() << false << QString();
    QTest::newRow("empty") << true << QByteArray() << false << QString();
    QTest::newRow("current form") << true << QByteArray("sealed:pw:\x01\xab\xff", 13) << false
                                  << QStringLiteral("01abff");
    QTest::newRow("wrong password") << true << QByteArray("sealed:other:\x01") << false << QString();
    QTest::newRow("legacy form") << true << QByteArray("legacy:pw:sealed:pw:\x7f") << true
                                 << QStringLiteral("7f");
    QTest::newRow("legacy form read as current") << true << QByteArray("legacy:pw:sealed:pw:\x7f")
                                                 << false << QString();
}

void tst_KorvoDBAdapter::keyFileReads()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(bool, legacy);
    QFETCH(QString, key);
    KorvoDBAdapter::setKeyCrypto(std::make_unique<FakeKeyCrypto>());

    // A key derived earlier in the run is never handed out again.
    QFile first(KorvoDBAdapter::dbKeyFilePath());
    QVERIFY(first.open(QIODevice::WriteOnly));
    first.write("sealed:pw:\x11\x22");
    first.close();
    QCOMPARE(KorvoDBAdapter::readDBKeyFile(QStringLiteral("pw"), QStringLiteral("device"), false),
             QStringLiteral("1122"));

    QFile::remove(KorvoDBAdapter::dbKeyFilePath());
    if (exists) {
        QFile file(KorvoDBAdapter::dbKeyFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(KorvoDBAdapter::readDBKeyFile(QStringLiteral("pw"), QStringLiteral("device"), legacy), key);
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), content);
    const QByteArray data = KorvoDBAdapter::readDBKeyFileData(QStringLiteral("pw"), QString(), legacy);
    QCOMPARE(data, legacy && content.startsWith("legacy:pw:") ? content.mid(10) : (legacy ? QByteArray() : content));
}

void tst_KorvoDBAdapter::writtenKeyFileOpensWithPassword()
{
    KorvoDBAdapter::setKeyCrypto(std::make_unique<FakeKeyCrypto>());
    const QByteArray sealed("sealed:secret:\xde\xad\xbe\xef");
    QCOMPARE(KorvoDBAdapter::writeDBKeyFile(sealed, QStringLiteral("secret")), QStringLiteral("deadbeef"));
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), sealed);
    QFile file(KorvoDBAdapter::dbKeyFilePath());
    QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    KorvoDBAdapter::removeDBKeyFile();
    QVERIFY(!QFile::exists(KorvoDBAdapter::dbKeyFilePath()));

    // The key opened from the file opens the database, also on other threads.
    QVERIFY(openPrimary(KorvoDBAdapter::writeDBKeyFile(
        "sealed:secret:" + QByteArray::fromHex(kTestKey.toLatin1()), QStringLiteral("secret"))));
    bool other = false;
    runOnThread(QStringLiteral("Other"), [&other] { other = KorvoDBAdapter::getConnection().isOpen(); });
    QVERIFY(other);
}

// A write that fails half way (the file size limit stands in for a full disk)
// leaves the previous key file as it was and reports failure.
void tst_KorvoDBAdapter::failedKeyFileWriteKeepsThePreviousFile()
{
    KorvoDBAdapter::setKeyCrypto(std::make_unique<FakeKeyCrypto>());
    const QByteArray previous("sealed:old:\x01\x02");
    QCOMPARE(KorvoDBAdapter::writeDBKeyFile(previous, QStringLiteral("old")), QStringLiteral("0102"));

    const QByteArray large = "sealed:new:" + QByteArray(64 * 1024, char(0x33));
    struct rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    LogCapture log;
    const QString key = KorvoDBAdapter::writeDBKeyFile(large, QStringLiteral("new"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(key.isEmpty());
    QVERIFY(log.contains(QStringLiteral("DATABASE KEY FILE: cannot")));
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), previous);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("korvo_db.sqlite.kor")});
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), previous);
}

void tst_KorvoDBAdapter::stagedKeyFileReplacesOnlyOnCommit()
{
    KorvoDBAdapter::setKeyCrypto(std::make_unique<FakeKeyCrypto>());
    const QByteArray current("sealed:old:\x0a");
    const QByteArray next("sealed:new:\x0b");
    QCOMPARE(KorvoDBAdapter::writeDBKeyFile(current, QStringLiteral("old")), QStringLiteral("0a"));

    // Staging leaves the current key file in force.
    QCOMPARE(KorvoDBAdapter::stageDBKeyFile(next, QStringLiteral("new")), QStringLiteral("0b"));
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), current);
    QCOMPARE(KorvoDBAdapter::readDBKeyFile(QStringLiteral("old"), QString(), false), QStringLiteral("0a"));
    QFile staged(KorvoDBAdapter::stagedDBKeyFilePath());
    QCOMPARE(staged.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    // Discarded: nothing changes, and there is nothing left to commit.
    KorvoDBAdapter::discardStagedDBKeyFile();
    QVERIFY(!QFile::exists(KorvoDBAdapter::stagedDBKeyFilePath()));
    QVERIFY(!KorvoDBAdapter::commitStagedDBKeyFile());
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), current);

    // Committed: the new file replaces the old one.
    QCOMPARE(KorvoDBAdapter::stageDBKeyFile(next, QStringLiteral("new")), QStringLiteral("0b"));
    QVERIFY(KorvoDBAdapter::commitStagedDBKeyFile());
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), next);
    QVERIFY(!QFile::exists(KorvoDBAdapter::stagedDBKeyFilePath()));
    QCOMPARE(KorvoDBAdapter::readDBKeyFile(QStringLiteral("new"), QString(), false), QStringLiteral("0b"));

    // Bytes that do not open with the password are never staged.
    QVERIFY(KorvoDBAdapter::stageDBKeyFile(next, QStringLiteral("wrong")).isEmpty());
    QVERIFY(!QFile::exists(KorvoDBAdapter::stagedDBKeyFilePath()));
}

// A worker's connection that closeDB() retired stays registered while the
// worker lives on, up to the process exit. The engine's own exit handler
// frees its heap; the connection must be closed before that, not by the
// registry's destructor after it (a use after free, shown by the sanitizer
// build). The child process runs this case with the folder to use.
void tst_KorvoDBAdapter::connectionOpenAtExitClosesBeforeTheEngine()
{
    const QString childFolder = qEnvironmentVariable("KORVO_DB_EXIT_CHILD");
    if (!childFolder.isEmpty()) {
        KorvoDBAdapter::setDataDirectory(childFolder);
        QVERIFY(openPrimary(qEnvironmentVariable("KORVO_DB_EXIT_KEY")));
        static std::atomic<bool> written{false};
        std::thread([] {
            KorvoDBAdapter::execStatement(
                QStringLiteral("INSERT INTO Korvo_Tombstone (vgroupId, timestamp) VALUES ('worker', 5)"),
                KorvoDBAdapter::getConnection());
            written = true;
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1)); // alive until the exit
        }).detach();
        QTRY_VERIFY(written.load());
        KorvoDBAdapter::closeDB(); // retires the worker's connection
        std::exit(0);
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVO_DB_EXIT_CHILD"), m_dir->path());
    env.insert(QStringLiteral("KORVO_DB_EXIT_KEY"), kTestKey);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("connectionOpenAtExitClosesBeforeTheEngine")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray errors = child.readAllStandardError();
    QVERIFY2(!errors.contains("Sanitizer"), errors.right(3000).constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    QVERIFY(openPrimary());
    QSqlQuery query = KorvoDBAdapter::execQuery(
        QStringLiteral("SELECT timestamp FROM Korvo_Tombstone WHERE vgroupId = 'worker'"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 5);
}

QTEST_GUILESS_MAIN(tst_KorvoDBAdapter)
#include "tst_KorvoDBAdapter.moc"
