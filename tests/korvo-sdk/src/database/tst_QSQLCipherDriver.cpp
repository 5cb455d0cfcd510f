#include "database/QSQLCipherDriver.h"
#include "database/QSQLCipherDriverPlugin.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The Qt SQL driver on its own, on a plain (unkeyed) database file.
class tst_QSQLCipherDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pluginKnowsOnlyItsExactKey_data();
    void pluginKnowsOnlyItsExactKey();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void namedAndPositionalPlaceholders();
    void scrollableQueryMovesBothWays();
    void forwardOnlyQueryReadsAndSkipsToLast();
    void recordNamesColumnsAsSelected();
    void changesAndInsertIds();
    void errorsCarryEngineCodes_data();
    void errorsCarryEngineCodes();
    void transactionsCommitAndRollBack();
    void finishedQueryReleasesReadLock();
    void queryOutlivingItsConnectionIsHarmless();
    void tablesAndTableRecord();
    void dataStatementsCompileOncePerConnection();
    void keptStatementFollowsSchemaChange();
    void engineLogIsQuietForEveryConnection();

private:
    QSqlDatabase m_db;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_serial = 0;
};

void tst_QSQLCipherDriver::initTestCase()
{
    QSQLCipherDriverPlugin::registerDriver();
    QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLCIPHER_KORVO")));
}

void tst_QSQLCipherDriver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_KORVO"),
                                     QStringLiteral("driver_%1").arg(++m_serial));
    m_db.setDatabaseName(m_dir->filePath(QStringLiteral("plain.db")));
    QVERIFY(m_db.open());
    QSqlQuery create(m_db);
    QVERIFY(create.exec(QStringLiteral(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, d DOUBLE, s TEXT, b BLOB, u UNIQUE)")));
}

void tst_QSQLCipherDriver::cleanup()
{
    const QString name = m_db.connectionName();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    m_dir.reset();
}

void tst_QSQLCipherDriver::pluginKnowsOnlyItsExactKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("known");
    QTest::newRow("exact") << "QSQLCIPHER_KORVO" << true;
    QTest::newRow("lower case") << "qsqlcipher_korvo" << false;
    QTest::newRow("longer") << "QSQLCIPHER_KORVO2" << false;
    QTest::newRow("plain sqlite") << "QSQLITE" << false;
}

void tst_QSQLCipherDriver::pluginKnowsOnlyItsExactKey()
{
    QFETCH(QString, key);
    QFETCH(bool, known);
    QSQLCipherDriverPlugin plugin;
    std::unique_ptr<QSqlDriver> driver(plugin.create(key));
    QCOMPARE(driver != nullptr, known);
    QCOMPARE(QSQLCipherDriverPlugin::keys(), QStringList{QStringLiteral("QSQLCIPHER_KORVO")});
}

void tst_QSQLCipherDriver::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("int64 max") << "i" << QVariant(qint64(Q_INT64_C(9223372036854775807)))
                               << QVariant(qlonglong(Q_INT64_C(9223372036854775807)));
    QTest::newRow("negative int") << "i" << QVariant(-42) << QVariant(qlonglong(-42));
    QTest::newRow("bool") << "i" << QVariant(true) << QVariant(qlonglong(1));
    QTest::newRow("double") << "d" << QVariant(0.125) << QVariant(0.125);
    QTest::newRow("unicode text") << "s" << QVariant(QStringLiteral("Zoë ✓ 日本")) << QVariant(QStringLiteral("Zoë ✓ 日本"));
    QTest::newRow("empty text is not null") << "s" << QVariant(QString(u""_qs)) << QVariant(QString(u""_qs));
    QTest::newRow("blob with zero bytes") << "b" << QVariant(QByteArray("\0\x01\xff\0", 4))
                                          << QVariant(QByteArray("\0\x01\xff\0", 4));
    QTest::newRow("null") << "s" << QVariant() << QVariant();
}

void tst_QSQLCipherDriver::valuesRoundTrip()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    QSqlQuery insert(m_db);
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO t (%1) VALUES (?)").arg(column)));
    insert.addBindValue(value);
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));

    for (bool forwardOnly : {false, true}) {
        QSqlQuery read(m_db);
        read.setForwardOnly(forwardOnly);
        QVERIFY(read.exec(QStringLiteral("SELECT %1 FROM t").arg(column)));
        QVERIFY(read.next());
        QCOMPARE(read.isNull(0), !expected.isValid());
        QCOMPARE(read.value(0), expected);
        QVERIFY(!read.next());
    }
}

void tst_QSQLCipherDriver::namedAndPositionalPlaceholders()
{
    QSqlQuery insert(m_db);
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO t (i, s) VALUES (:number, :text)")));
    insert.bindValue(QStringLiteral(":text"), QStringLiteral("it's :not a placeholder"));
    insert.bindValue(QStringLiteral(":number"), 5);
    QVERIFY(insert.exec());
    QSqlQuery read(m_db);
    QVERIFY(read.prepare(QStringLiteral("SELECT s FROM t WHERE i = ? AND s LIKE '%:not%'")));
    read.addBindValue(5);
    QVERIFY(read.exec());
    QVERIFY(read.next());
    QCOMPARE(read.value(0).toString(), QStringLiteral("it's :not a placeholder"));

    // A bound text never becomes SQL.
    QSqlQuery hostile(m_db);
    QVERIFY(hostile.prepare(QStringLiteral("SELECT COUNT(*) FROM t WHERE s = ?")));
    hostile.addBindValue(QStringLiteral("x' OR '1'='1"));
    QVERIFY(hostile.exec());
    QVERIFY(hostile.next());
    QCOMPARE(hostile.value(0).toInt(), 0);

    QSqlQuery missing(m_db);
    QVERIFY(missing.prepare(QStringLiteral("SELECT * FROM t WHERE i = ? AND s = ?")));
    missing.addBindValue(1);
    QVERIFY(!missing.exec());
}

void tst_QSQLCipherDriver::scrollableQueryMovesBothWays()
{
    QSqlQuery insert(m_db);
    QVERIFY(insert.exec(QStringLiteral(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10) "
        "INSERT INTO t (i) SELECT x FROM n")));
    QCOMPARE(insert.numRowsAffected(), 10);

    QSqlQuery query(m_db);
    QVERIFY(query.exec(QStringLiteral("SELECT i FROM t ORDER BY i")));
    QVERIFY(query.last());
    QCOMPARE(query.at() + 1, 10); // the row count, as readers take it
    QCOMPARE(query.value(0).toInt(), 10);
    QVERIFY(query.first());
    QCOMPARE(query.value(0).toInt(), 1);
    QVERIFY(query.seek(4));
    QCOMPARE(query.value(0).toInt(), 5);
    QVERIFY(query.previous());
    QCOMPARE(query.value(0).toInt(), 4);
    QVERIFY(!query.seek(10));
    QCOMPARE(query.size(), -1);
}

void tst_QSQLCipherDriver::forwardOnlyQueryReadsAndSkipsToLast()
{
    QSqlQuery insert(m_db);
    QVERIFY(insert.exec(QStringLiteral("INSERT INTO t (i) VALUES (1), (2), (3)")));
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    QVERIFY(query.exec(QStringLiteral("SELECT i FROM t ORDER BY i")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    QVERIFY(query.last());
    QCOMPARE(query.at(), 2);
    QCOMPARE(query.value(0).toInt(), 3);
    QVERIFY(!query.next());

    QSqlQuery empty(m_db);
    empty.setForwardOnly(true);
    QVERIFY(empty.exec(QStringLiteral("SELECT i FROM t WHERE i > 100")));
    QVERIFY(empty.isSelect());
    QVERIFY(!empty.next());
    QVERIFY(!empty.last());
}

void tst_QSQLCipherDriver::recordNamesColumnsAsSelected()
{
    QSqlQuery query(m_db);
    QVERIFY(query.exec(QStringLiteral("SELECT s AS Label, i, b FROM t")));
    const QSqlRecord record = query.record();
    QCOMPARE(record.count(), 3);
    QCOMPARE(record.fieldName(0), QStringLiteral("Label"));
    QCOMPARE(record.indexOf(QStringLiteral("label")), 0);
    QCOMPARE(record.indexOf(QStringLiteral("B")), 2);
    QCOMPARE(record.indexOf(QStringLiteral("missing")), -1);
}

void tst_QSQLCipherDriver::changesAndInsertIds()
{
    QSqlQuery query(m_db);
    QVERIFY(query.exec(QStringLiteral("INSERT INTO t (i) VALUES (1)")));
    QCOMPARE(query.lastInsertId().toLongLong(), 1);
    QVERIFY(query.exec(QStringLiteral("INSERT INTO t (i) VALUES (2)")));
    QCOMPARE(query.lastInsertId().toLongLong(), 2);
    QVERIFY(query.exec(QStringLiteral("UPDATE t SET s = 'x'")));
    QCOMPARE(query.numRowsAffected(), 2);
    QVERIFY(!query.isSelect());
}

void tst_QSQLCipherDriver::errorsCarryEngineCodes_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("unique") << "INSERT INTO t (u) VALUES (1), (1)" << "19" << "UNIQUE constraint failed";
    QTest::newRow("no table") << "SELECT * FROM nowhere" << "1" << "no such table";
    QTest::newRow("two statements") << "SELECT 1; SELECT 2" << "21" << "multiple statements";
}

void tst_QSQLCipherDriver::errorsCarryEngineCodes()
{
    QFETCH(QString, statement);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QSqlQuery query(m_db);
    QVERIFY(!query.exec(statement));
    QVERIFY(!query.isActive());
    QCOMPARE(query.lastError().nativeErrorCode(), code);
    QVERIFY2(query.lastError().text().contains(text), qPrintable(query.lastError().text()));
}

void tst_QSQLCipherDriver::transactionsCommitAndRollBack()
{
    QVERIFY(m_db.transaction());
    QSqlQuery(QStringLiteral("INSERT INTO t (i) VALUES (1)"), m_db);
    QVERIFY(m_db.rollback());
    QVERIFY(m_db.transaction());
    QSqlQuery(QStringLiteral("INSERT INTO t (i) VALUES (2)"), m_db);
    QVERIFY(m_db.commit());
    QSqlQuery count(QStringLiteral("SELECT group_concat(i) FROM t"), m_db);
    QVERIFY(count.next());
    QCOMPARE(count.value(0).toString(), QStringLiteral("2"));
    QVERIFY(!m_db.commit());
}

// A reader that stopped half-way must not keep another connection from
// checkpointing or writing once it has finished.
void tst_QSQLCipherDriver::finishedQueryReleasesReadLock()
{
    QSqlQuery(QStringLiteral("PRAGMA journal_mode = WAL"), m_db);
    QSqlQuery(QStringLiteral("INSERT INTO t (i) VALUES (1), (2)"), m_db);
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_KORVO"),
                                                   QStringLiteral("other_%1").arg(m_serial));
    other.setDatabaseName(m_db.databaseName());
    QVERIFY(other.open());
    {
        QSqlQuery reader(m_db);
        reader.setForwardOnly(true);
        QVERIFY(reader.exec(QStringLiteral("SELECT i FROM t")));
        QVERIFY(reader.next());
        reader.finish();
        QSqlQuery checkpoint(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), other);
        QVERIFY(checkpoint.next());
        QCOMPARE(checkpoint.value(0).toInt(), 0); // not busy
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other_%1").arg(m_serial));
}

void tst_QSQLCipherDriver::queryOutlivingItsConnectionIsHarmless()
{
    QSqlQuery query(QStringLiteral("SELECT 1"), m_db);
    QVERIFY(query.next());
    m_db.close();
    QVERIFY(!query.exec(QStringLiteral("SELECT 2")));
    QVERIFY(!query.next());
    QVERIFY(m_db.open());
}

void tst_QSQLCipherDriver::tablesAndTableRecord()
{
    QCOMPARE(m_db.tables(), QStringList{QStringLiteral("t")});
    const QSqlRecord record = m_db.record(QStringLiteral("t"));
    QCOMPARE(record.count(), 6);
    QCOMPARE(record.field(1).metaType(), QMetaType::fromType<qlonglong>());
    QCOMPARE(record.field(4).metaType(), QMetaType::fromType<QByteArray>());
}

namespace {

QStringList rowsOf(QSqlQuery &query)
{
    QStringList rows;
    while (query.next())
        rows << query.value(0).toString() + QLatin1Char('/') + query.value(1).toString();
    return rows;
}

QStringList selectAbove(const QSqlDatabase &db, int bound)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT i, s FROM t WHERE i > ? ORDER BY i"));
    query.addBindValue(bound);
    if (!query.exec())
        return {query.lastError().text()};
    return rowsOf(query);
}

} // namespace

// A data statement run again with other values reuses its compiled form and
// answers as a freshly compiled one would; other statements are compiled
// every time; a reopened connection compiles afresh.
void tst_QSQLCipherDriver::dataStatementsCompileOncePerConnection()
{
    auto *driver = static_cast<QSQLCipherDriver *>(m_db.driver());
    QSqlQuery insert(m_db);
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO t (i, s) VALUES (?, ?)")));
    for (int i = 1; i <= 5; ++i) {
        insert.addBindValue(i);
        insert.addBindValue(QStringLiteral("row %1").arg(i));
        QVERIFY(insert.exec());
    }
    insert.finish();

    const int before = driver->statementsCompiled();
    const QStringList firstAbove2 = selectAbove(m_db, 2);
    QCOMPARE(firstAbove2, (QStringList{"3/row 3", "4/row 4", "5/row 5"}));
    QCOMPARE(driver->statementsCompiled(), before + 1);
    QCOMPARE(selectAbove(m_db, 3), (QStringList{"4/row 4", "5/row 5"}));
    QCOMPARE(selectAbove(m_db, 9), QStringList{});
    QCOMPARE(selectAbove(m_db, 2), firstAbove2);
    QCOMPARE(driver->statementsCompiled(), before + 1);

    // Two queries of one text at once each hold their own statement.
    {
        QSqlQuery a(m_db), b(m_db);
        a.setForwardOnly(true);
        b.setForwardOnly(true);
        const QString text = QStringLiteral("SELECT i, s FROM t WHERE i > ? ORDER BY i");
        QVERIFY(a.prepare(text) && b.prepare(text));
        a.addBindValue(3);
        b.addBindValue(0);
        QVERIFY(a.exec() && b.exec());
        QVERIFY(a.next() && b.next());
        QCOMPARE(a.value(0).toInt(), 4);
        QCOMPARE(b.value(0).toInt(), 1);
        QVERIFY(b.next());
        QCOMPARE(b.value(0).toInt(), 2);
        QVERIFY(a.next());
        QCOMPARE(a.value(0).toInt(), 5);
    }
    QCOMPARE(driver->statementsCompiled(), before + 2);

    // Statements that are not data statements are not kept.
    const int pragmas = driver->statementsCompiled();
    QSqlQuery(QStringLiteral("PRAGMA user_version"), m_db);
    QSqlQuery(QStringLiteral("PRAGMA user_version"), m_db);
    QCOMPARE(driver->statementsCompiled(), pragmas + 2);

    m_db.close();
    QVERIFY(m_db.open());
    driver = static_cast<QSQLCipherDriver *>(m_db.driver());
    const int reopened = driver->statementsCompiled();
    QCOMPARE(selectAbove(m_db, 2), firstAbove2);
    QCOMPARE(selectAbove(m_db, 2), firstAbove2);
    QCOMPARE(driver->statementsCompiled(), reopened + 1);
}

// "SELECT *" kept across a new column reads and names the new column.
void tst_QSQLCipherDriver::keptStatementFollowsSchemaChange()
{
    QSqlQuery(QStringLiteral("INSERT INTO t (i) VALUES (7)"), m_db);
    const auto columns = [this] {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        query.exec(QStringLiteral("SELECT * FROM t"));
        QStringList names;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            names << record.fieldName(i);
        if (query.next())
            names << query.value(names.size() - 1).toString();
        return names;
    };
    const QStringList old = columns();
    QCOMPARE(old.size(), 7);
    QSqlQuery(QStringLiteral("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'new'"), m_db);
    const QStringList now = columns();
    QCOMPARE(now.size(), 8);
    QCOMPARE(now.at(6), QStringLiteral("extra"));
    QCOMPARE(now.at(7), QStringLiteral("new"));
}

// The engine's log level is set once for the process, before the first
// connection; every connection, including later ones, reports it off.
void tst_QSQLCipherDriver::engineLogIsQuietForEveryConnection()
{
    QSqlDatabase second = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_KORVO"),
                                                    QStringLiteral("driver_log"));
    second.setDatabaseName(m_dir->filePath(QStringLiteral("second.db")));
    QVERIFY(second.open());
    for (const QSqlDatabase &db : {m_db, second}) {
        QSqlQuery level(db);
        QVERIFY(level.exec(QStringLiteral("PRAGMA cipher_log_level")));
        QVERIFY(level.next());
        QCOMPARE(level.value(0).toString(), QStringLiteral("NONE"));
    }
    second.close();
    second = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("driver_log"));
}

QTEST_GUILESS_MAIN(tst_QSQLCipherDriver)
#include "tst_QSQLCipherDriver.moc"
