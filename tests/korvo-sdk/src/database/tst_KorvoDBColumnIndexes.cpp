#include "DatabaseTestSupport.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBColumnIndexes.h"

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <type_traits>

class tst_KorvoDBColumnIndexes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyColumnIsFoundInItsTable_data();
    void everyColumnIsFoundInItsTable();
    void translationColumnsOfAMessageWithoutTranslation();
    void partialSelectLeavesOthersUnfound();
    void messageLayoutsFollowEachResult();

private:
    QSqlQuery run(const QString &statement);
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// The fields of a record, in order: records are plain runs of int (a record
// that extends another without virtual members keeps the base's ints first).
template <typename Record>
QList<int> fields(const Record &record)
{
    static_assert(std::is_trivially_copyable_v<Record> && !std::is_polymorphic_v<Record>
                  && sizeof(Record) % sizeof(int) == 0);
    const int *begin = reinterpret_cast<const int *>(&record);
    return QList<int>(begin, begin + sizeof(Record) / sizeof(int));
}

using Extractor = std::function<QList<int>(const QSqlRecord &)>;

template <typename Record>
Extractor extractor()
{
    return [](const QSqlRecord &r) { return fields(Record(r)); };
}

} // namespace

Q_DECLARE_METATYPE(Extractor)

void tst_KorvoDBColumnIndexes::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    KorvoDBAdapter::setDataDirectory(m_dir->path());
    bool lockFailed = false;
    QVERIFY(KorvoDBAdapter::initializeDB(kTestKey, &lockFailed, nullptr, nullptr));
}

void tst_KorvoDBColumnIndexes::cleanupTestCase()
{
    KorvoDBAdapter::closeDB();
}

QSqlQuery tst_KorvoDBColumnIndexes::run(const QString &statement)
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (!query.exec(statement))
        qWarning() << "statement failed:" << statement;
    return query;
}

void tst_KorvoDBColumnIndexes::everyColumnIsFoundInItsTable_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<Extractor>("extract");
    QTest::addColumn<int>("count");
    const QString joined = QStringLiteral(
        "SELECT * FROM Korvo_Message WM LEFT JOIN Korvo_Message_Translation WMT ON WM._id = WMT.cid");
    QTest::newRow("account") << "SELECT * FROM Korvo_Account" << extractor<AccountColumnIndexes>() << 60;
    QTest::newRow("app") << "SELECT * FROM Korvo_App" << extractor<AppColumnIndexes>() << 9;
    QTest::newRow("convo") << "SELECT * FROM Korvo_Convo" << extractor<ConvoColumnIndexes>() << 38;
    QTest::newRow("error") << "SELECT * FROM Korvo_Error" << extractor<ErrorColumnIndexes>() << 5;
    QTest::newRow("sync events") << "SELECT * FROM Korvo_SyncMsgEvents" << extractor<SyncMsgEventColumnIndexes>() << 7;
    QTest::newRow("key pair") << "SELECT * FROM Korvo_KeyPair" << extractor<KeyPairColumnIndexes>() << 7;
    QTest::newRow("message msn") << "SELECT msgID, vGroupID, clientMSN FROM Korvo_Message"
                                 << extractor<MessageMsnColumnIndexes>() << 3;
    QTest::newRow("message") << "SELECT * FROM Korvo_Message" << extractor<MessageColumnIndexes>() << 37;
    QTest::newRow("message temp id") << "SELECT tMsgID, vGroupID FROM Korvo_Message"
                                     << extractor<MessageTempIdColumnIndexes>() << 2;
    QTest::newRow("message translation") << joined << extractor<MessageTranslationColumnIndexes>() << 44;
    QTest::newRow("mls migration") << "SELECT * FROM Korvo_MlsChatMigration"
                                   << extractor<MlsChatMigrationColumnIndexes>() << 3;
    QTest::newRow("user") << "SELECT * FROM Korvo_User" << extractor<UserColumnIndexes>() << 43;
}

// Every field of a record finds a distinct column of its table: a misspelt
// name would read -1 and a doubled one would repeat a position.
void tst_KorvoDBColumnIndexes::everyColumnIsFoundInItsTable()
{
    QFETCH(QString, select);
    QFETCH(Extractor, extract);
    QFETCH(int, count);
    QSqlQuery query = run(select);
    const QList<int> positions = extract(query.record());
    QCOMPARE(positions.size(), count);
    QVERIFY2(!positions.contains(-1), qPrintable(QString::number(positions.indexOf(-1))));
    QCOMPARE(QSet<int>(positions.begin(), positions.end()).size(), count);
}

void tst_KorvoDBColumnIndexes::translationColumnsOfAMessageWithoutTranslation()
{
    run(QStringLiteral("INSERT INTO Korvo_Message (_id, msgID, bodyText) VALUES (7, 'm7', 'hi')"));
    QSqlQuery joined = run(QStringLiteral(
        "SELECT * FROM Korvo_Message WM LEFT JOIN Korvo_Message_Translation WMT ON WM._id = WMT.cid"));
    const MessageTranslationColumnIndexes withJoin(joined.record());
    QVERIFY(joined.next());
    QCOMPARE(joined.value(withJoin.msgID).toString(), QStringLiteral("m7"));
    QVERIFY(withJoin.translatedText >= 0);
    QVERIFY(joined.isNull(withJoin.translatedText));
    QVERIFY(joined.isNull(withJoin.cid));

    QSqlQuery plain = run(QStringLiteral("SELECT * FROM Korvo_Message"));
    const MessageTranslationColumnIndexes withoutJoin(plain.record());
    QCOMPARE(withoutJoin.translatedText, -1);
    QCOMPARE(withoutJoin.errorText, -1);
    QCOMPARE(withoutJoin.bodyText, withJoin.bodyText);
}

void tst_KorvoDBColumnIndexes::partialSelectLeavesOthersUnfound()
{
    run(QStringLiteral("INSERT INTO Korvo_User (userIDHash, userIDSec, firstName) VALUES ('h', x'01', 'Ann')"));
    QSqlQuery query = run(QStringLiteral("SELECT USERIDSEC, userIDHash FROM Korvo_User"));
    const UserColumnIndexes columns(query.record());
    QCOMPARE(columns.userIDSec, 0);
    QCOMPARE(columns.userIDHash, 1);
    QCOMPARE(columns.firstName, -1);
    QVERIFY(query.next());
    QCOMPARE(query.value(columns.userIDSec).toByteArray(), QByteArray("\x01"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QSqlQuery::value: "));
    QCOMPARE(query.value(columns.firstName).toString(), QString());
}

// The message positions are reused while the layout stays the same: each
// result in a run of alternating layouts (the joined page, the plain row,
// the same columns in another order, a join written the other way round)
// must still get its own positions, as a fresh lookup gives them.
void tst_KorvoDBColumnIndexes::messageLayoutsFollowEachResult()
{
    const QStringList statements = {
        QStringLiteral("SELECT * FROM Korvo_Message WM LEFT JOIN Korvo_Message_Translation WMT ON WM._id = WMT.cid"),
        QStringLiteral("SELECT * FROM Korvo_Message"),
        QStringLiteral("SELECT msgID, _id, bodyText FROM Korvo_Message"),
        QStringLiteral("SELECT _id, msgID, bodyText FROM Korvo_Message"),
        QStringLiteral("SELECT * FROM Korvo_Message_Translation WMT LEFT JOIN Korvo_Message WM ON WM._id = WMT.cid"),
    };
    // Runs of one layout, switches back to a kept one, and more layouts in
    // turn than are kept, so that the oldest is dropped and looked up again.
    const QList<int> order = {0, 0, 1, 0, 1, 2, 3, 0, 4, 4, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0};
    for (int index : order) {
        const QSqlRecord record = run(statements.at(index)).record();
        QCOMPARE(fields(MessageTranslationColumnIndexes(record)),
                 fields(MessageTranslationColumnIndexes(record, MessageColumnIndexes::Uncached{})));
        QCOMPARE(fields(MessageColumnIndexes(record)), fields(MessageColumnIndexes(record, MessageColumnIndexes::Uncached{})));
    }
}

QTEST_GUILESS_MAIN(tst_KorvoDBColumnIndexes)
#include "tst_KorvoDBColumnIndexes.moc"
