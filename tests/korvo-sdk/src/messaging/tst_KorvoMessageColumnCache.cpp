#include "database/QSQLCipherDriverPlugin.h"
#include "messaging/KorvoMessageColumnCache.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using KorvoCore::KorvoMessageColumnCache;

// Remembered column positions must follow the columns a statement returns
// now, not the ones it returned when first seen.
class tst_KorvoMessageColumnCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void followsAColumnAddedUnderTheSameText();
    void sameTextDifferentConnectionsLayouts();

private:
    QSqlDatabase open(const QString &name, const char *messageColumns);
    static MessageTranslationColumnIndexes columnsOf(const QSqlDatabase &db);

    QTemporaryDir m_dir;
};

namespace {
const QString kStatement = QStringLiteral(
    "SELECT * from Korvo_Message WM LEFT JOIN Korvo_Message_Translation WMT ON WM._id = WMT.cid");
}

void tst_KorvoMessageColumnCache::initTestCase()
{
    QSQLCipherDriverPlugin::registerDriver();
    KorvoMessageColumnCache::clear();
}

void tst_KorvoMessageColumnCache::cleanupTestCase()
{
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
}

QSqlDatabase tst_KorvoMessageColumnCache::open(const QString &name, const char *messageColumns)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLCIPHER_KORVO"), name);
    db.setDatabaseName(m_dir.filePath(name + QStringLiteral(".db")));
    if (!db.open())
        return db;
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE Korvo_Message (") + QLatin1String(messageColumns) + QLatin1Char(')'));
    q.exec(QStringLiteral("CREATE TABLE Korvo_Message_Translation (cid INTEGER, translatedText TEXT)"));
    return db;
}

MessageTranslationColumnIndexes tst_KorvoMessageColumnCache::columnsOf(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.exec(kStatement);
    return KorvoMessageColumnCache::columnsFor(q);
}

void tst_KorvoMessageColumnCache::followsAColumnAddedUnderTheSameText()
{
    QSqlDatabase db = open(QStringLiteral("added"), "_id INTEGER PRIMARY KEY, msgID TEXT");
    QVERIFY(db.isOpen());
    const MessageTranslationColumnIndexes first = columnsOf(db);
    QCOMPARE(first.msgID, 1);
    QCOMPARE(first.bodyText, -1);
    QCOMPARE(first.cid, 2);
    QCOMPARE(first.translatedText, 3);
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE Korvo_Message ADD COLUMN bodyText TEXT")));
    const MessageTranslationColumnIndexes second = columnsOf(db);
    QCOMPARE(second.msgID, 1);
    QCOMPARE(second.bodyText, 2);
    QCOMPARE(second.cid, 3);
    QCOMPARE(second.translatedText, 4);
}

// Two databases of different ages answer the same text with columns in a
// different order; each read gets its own.
void tst_KorvoMessageColumnCache::sameTextDifferentConnectionsLayouts()
{
    QSqlDatabase older = open(QStringLiteral("older"), "_id INTEGER PRIMARY KEY, msgID TEXT, vGroupID TEXT");
    QSqlDatabase newer = open(QStringLiteral("newer"), "_id INTEGER PRIMARY KEY, vGroupID TEXT, msgID TEXT");
    QVERIFY(older.isOpen() && newer.isOpen());
    for (int round = 0; round < 2; ++round) {
        const MessageTranslationColumnIndexes a = columnsOf(older);
        const MessageTranslationColumnIndexes b = columnsOf(newer);
        QCOMPARE(a.msgID, 1);
        QCOMPARE(a.vGroupID, 2);
        QCOMPARE(b.msgID, 2);
        QCOMPARE(b.vGroupID, 1);
    }
}

QTEST_GUILESS_MAIN(tst_KorvoMessageColumnCache)
#include "tst_KorvoMessageColumnCache.moc"
