#include "database/KorvoDBRowReader.h"
#include "database/QSQLCipherDriverPlugin.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The row reader must answer exactly what QSqlQuery::value() and its
// conversions answer, whichever way the row is held.
class tst_KorvoDBRowReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answersAsTheQueryDoes_data();
    void answersAsTheQueryDoes();
    void endedQueryReadsAsTheQueryDoes();
    void missingColumnsReadEmpty();

private:
    QSqlQuery select(bool forwardOnly, const QString &where);

    QSqlDatabase m_db;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_serial = 0;
};

void tst_KorvoDBRowReader::initTestCase()
{
    QSQLCipherDriverPlugin::registerDriver();
}

void tst_KorvoDBRowReader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_KORVO"), QStringLiteral("rows_%1").arg(++m_serial));
    m_db.setDatabaseName(m_dir->filePath(QStringLiteral("plain.db")));
    QVERIFY(m_db.open());
    QSqlQuery q(m_db);
    // Declared types do not bind stored values: each row stores one storage
    // class in every column, as older rows or hand edits may.
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (name TEXT, a INTEGER, b TEXT, c BLOB)")));
    const char *const rows[] = {
        "('integer', 42, 7, -3)",
        "('big', 9007199254740993, -9007199254740993, 0)",
        "('text', '12', 'héllo wörld', '')",
        "('text not a number', '12abc', ' 17 ', 'x')",
        "('real', 2.5, 1e3, -0.75)",
        "('blob', x'3132', x'00ff', x'')",
        "('null', NULL, NULL, NULL)",
    };
    for (const char *row : rows)
        QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES ") + QString::fromUtf8(row)));
}

void tst_KorvoDBRowReader::cleanup()
{
    const QString name = m_db.connectionName();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    m_dir.reset();
}

QSqlQuery tst_KorvoDBRowReader::select(bool forwardOnly, const QString &where)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(forwardOnly);
    q.prepare(QStringLiteral("SELECT a, b, c FROM t WHERE name = ?"));
    q.addBindValue(where);
    return q;
}

void tst_KorvoDBRowReader::answersAsTheQueryDoes_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("forwardOnly");
    for (const char *row : {"integer", "big", "text", "text not a number", "real", "blob", "null"}) {
        QTest::addRow("%s, forward-only", row) << QString::fromLatin1(row) << true;
        QTest::addRow("%s, scrollable", row) << QString::fromLatin1(row) << false;
    }
}

void tst_KorvoDBRowReader::answersAsTheQueryDoes()
{
    QFETCH(QString, row);
    QFETCH(bool, forwardOnly);
    QSqlQuery q = select(forwardOnly, row);
    QVERIFY(q.exec());
    QVERIFY(q.next());
    const KorvoDBRowReader reader(q);
    for (int column = 0; column < 3; ++column) {
        const QVariant expected = q.value(column);
        QCOMPARE(reader.text(column), expected.toString());
        QCOMPARE(reader.text(column).isNull(), expected.toString().isNull());
        QCOMPARE(reader.bytes(column), expected.toByteArray());
        QCOMPARE(reader.bytes(column).isNull(), expected.toByteArray().isNull());
        QCOMPARE(reader.number(column), expected.toLongLong());
        QCOMPARE(reader.isNull(column), expected.isNull());
    }
}

// Once the rows have ended or the query is finished, the engine's statement
// is reset and no longer holds the row: the reader must not read it.
void tst_KorvoDBRowReader::endedQueryReadsAsTheQueryDoes()
{
    QSqlQuery q = select(true, QStringLiteral("text"));
    QVERIFY(q.exec());
    QVERIFY(q.next());
    const KorvoDBRowReader reader(q);
    QCOMPARE(reader.text(1), QStringLiteral("héllo wörld"));
    QVERIFY(!q.next());
    QCOMPARE(reader.text(1), q.value(1).toString());
    QCOMPARE(reader.isNull(1), q.value(1).isNull());
    QVERIFY(q.exec());
    QVERIFY(q.next());
    q.finish();
    QCOMPARE(reader.text(1), q.value(1).toString());
    QCOMPARE(reader.number(0), q.value(0).toLongLong());
}

void tst_KorvoDBRowReader::missingColumnsReadEmpty()
{
    QSqlQuery q = select(true, QStringLiteral("integer"));
    QVERIFY(q.exec());
    QVERIFY(q.next());
    const KorvoDBRowReader reader(q);
    for (int column : {-1, 3, 99}) {
        QCOMPARE(reader.text(column), q.value(column).toString());
        QCOMPARE(reader.bytes(column), q.value(column).toByteArray());
        QCOMPARE(reader.number(column), q.value(column).toLongLong());
        QVERIFY(reader.isNull(column));
    }
}

QTEST_GUILESS_MAIN(tst_KorvoDBRowReader)
#include "tst_KorvoDBRowReader.moc"
