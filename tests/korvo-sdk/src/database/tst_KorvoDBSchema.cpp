#include "DatabaseTestSupport.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBSchema.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_KorvoDBSchema : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshDatabaseMatchesGoldenDump();
    void integrationClientAddsItsTables_data();
    void integrationClientAddsItsTables();
    void missingQueryIndexesAreAddedAtOpening();
    void numberLikeTextStaysText();
    void deletes_data();
    void deletes();
    void conversationIsUniquePerAccount();

private:
    QSqlDatabase open(bool integrationClient = false);
    bool exec(const QString &statement);
    int scalar(const QString &statement);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_KorvoDBSchema::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    KorvoDBAdapter::setDataDirectory(m_dir->path());
    KorvoDBAdapter::setEncrypted(true);
    KorvoDBAdapter::setIntegrationClient(false);
}

void tst_KorvoDBSchema::cleanup()
{
    KorvoDBAdapter::closeDB();
    KorvoDBAdapter::setIntegrationClient(false);
    m_dir.reset();
}

QSqlDatabase tst_KorvoDBSchema::open(bool integrationClient)
{
    KorvoDBAdapter::setIntegrationClient(integrationClient);
    bool lockFailed = false;
    if (!KorvoDBAdapter::initializeDB(kTestKey, &lockFailed, nullptr, nullptr))
        return QSqlDatabase();
    return KorvoDBAdapter::getConnection();
}

bool tst_KorvoDBSchema::exec(const QString &statement)
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    return query.exec(statement);
}

int tst_KorvoDBSchema::scalar(const QString &statement)
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (!query.exec(statement) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// The whole schema of a new database, entry by entry in creation order,
// against the dump kept beside the tests.
void tst_KorvoDBSchema::freshDatabaseMatchesGoldenDump()
{
    QVERIFY(open().isOpen());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    QVERIFY(query.exec(QStringLiteral(
        "SELECT type, name, tbl_name, IFNULL(sql, '') FROM sqlite_master ORDER BY rowid")));
    QStringList actual;
    while (query.next()) {
        actual << QStringLiteral("%1|%2|%3|%4").arg(query.value(0).toString(), query.value(1).toString(),
                                                    query.value(2).toString(), query.value(3).toString());
    }
    QFile golden(QStringLiteral(KORVO_DB_TEST_DATA "/schema-v34.txt"));
    QVERIFY(golden.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList expected =
        QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (actual != expected) {
        QFile out(QStringLiteral("schema-v34.actual.txt"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Text))
            out.write(actual.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QCOMPARE(actual, expected);
    QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")), KorvoDBSchema::currentVersion);
}

void tst_KorvoDBSchema::integrationClientAddsItsTables_data()
{
    QTest::addColumn<bool>("integrationClient");
    QTest::addColumn<int>("tables");
    QTest::addColumn<int>("indexes");
    QTest::newRow("desktop") << false << 16 << 17;
    QTest::newRow("integration client") << true << 22 << 20;
}

void tst_KorvoDBSchema::integrationClientAddsItsTables()
{
    QFETCH(bool, integrationClient);
    QFETCH(int, tables);
    QFETCH(int, indexes);
    QVERIFY(open(integrationClient).isOpen());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'")), tables);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                                   "AND name NOT LIKE 'sqlite_autoindex_%'")),
             indexes);
}

// A version-34 database made before the conversation time index, the
// unread-rows index, the expiring-rows index, the moderators' room index and
// the sent-rows indexes (temporary id, client sequence number) existed gains
// them at its next opening, version unchanged.
void tst_KorvoDBSchema::missingQueryIndexesAreAddedAtOpening()
{
    QVERIFY(open(false).isOpen());
    QVERIFY(exec(QStringLiteral("DROP INDEX Korvo_Message_convo_time_Index")));
    QVERIFY(exec(QStringLiteral("DROP INDEX Korvo_Message_unreadRows_Index")));
    QVERIFY(exec(QStringLiteral("DROP INDEX Korvo_Message_destructTime_Index")));
    QVERIFY(exec(QStringLiteral("DROP INDEX Korvo_RoomMaster_room_Index")));
    QVERIFY(exec(QStringLiteral("DROP INDEX Korvo_Message_tMsgID_Index")));
    QVERIFY(exec(QStringLiteral("DROP INDEX Korvo_Message_clientMSN_Index")));
    KorvoDBAdapter::closeDB();
    QVERIFY(open(false).isOpen());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                   "('Korvo_Message_convo_time_Index', 'Korvo_Message_unreadRows_Index', "
                                   "'Korvo_Message_destructTime_Index', 'Korvo_RoomMaster_room_Index', "
                                   "'Korvo_Message_tMsgID_Index', 'Korvo_Message_clientMSN_Index')")), 6);
    QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")), 34);
}

// A text that looks like a number is kept as text, leading zeros and all.
void tst_KorvoDBSchema::numberLikeTextStaysText()
{
    QVERIFY(open().isOpen());
    QSqlQuery insert(KorvoDBAdapter::getConnection());
    QVERIFY(insert.prepare(QStringLiteral(
        "INSERT INTO Korvo_Message (msgID, bodyText, tMsgID) VALUES ('m', ?, ?)")));
    insert.addBindValue(QStringLiteral("007"));
    insert.addBindValue(QStringLiteral("1e3"));
    QVERIFY(insert.exec());
    QSqlQuery read(KorvoDBAdapter::getConnection());
    QVERIFY(read.exec(QStringLiteral(
        "SELECT bodyText, typeof(bodyText), tMsgID FROM Korvo_Message WHERE msgID = 'm'")));
    QVERIFY(read.next());
    QCOMPARE(read.value(0).toString(), QStringLiteral("007"));
    QCOMPARE(read.value(1).toString(), QStringLiteral("text"));
    QCOMPARE(read.value(2).toString(), QStringLiteral("1e3"));
}

void tst_KorvoDBSchema::deletes_data()
{
    QTest::addColumn<QString>("remove");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QStringList>("emptied");
    QTest::addColumn<QStringList>("kept");

    const QStringList convoChildren = {"Korvo_ConvoUser", "Korvo_RoomMaster", "Korvo_SyncMsgEvents",
                                       "Korvo_FileVault"};
    QTest::newRow("conversation without messages takes its children")
        << "DELETE FROM Korvo_Convo WHERE _id = 2" << true << convoChildren << QStringList{"Korvo_Message"};
    QTest::newRow("conversation with messages is refused")
        << "DELETE FROM Korvo_Convo WHERE _id = 1" << false << QStringList{}
        << QStringList{"Korvo_Message", "Korvo_Error", "Korvo_Message_Translation"};
    QTest::newRow("message takes its errors and translation")
        << "DELETE FROM Korvo_Message" << true
        << QStringList{"Korvo_Error", "Korvo_Message_Translation"} << QStringList{"Korvo_ConvoUser"};
    QTest::newRow("account with users is refused")
        << "DELETE FROM Korvo_Account" << false << QStringList{} << QStringList{"Korvo_User"};
}

// Foreign keys are on for every connection: cascades delete children, a key
// without an action refuses to delete a parent that still has children.
void tst_KorvoDBSchema::deletes()
{
    QFETCH(QString, remove);
    QFETCH(bool, allowed);
    QFETCH(QStringList, emptied);
    QFETCH(QStringList, kept);
    QVERIFY(open().isOpen());
    const QStringList fixture = {
        "INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')",
        "INSERT INTO Korvo_User (_id, userIDHash, account) VALUES (1, 'u1', 1)",
        "INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (1, 'g1', 1)",
        "INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (2, 'g2', 1)",
        "INSERT INTO Korvo_Message (_id, convo, userSender) VALUES (1, 1, 1)",
        "INSERT INTO Korvo_Error (msgRef, userRef, code) VALUES (1, 'u1', 5)",
        "INSERT INTO Korvo_Message_Translation (cid, translatedText) VALUES (1, 't')",
        "INSERT INTO Korvo_ConvoUser (user, convo, account) VALUES (1, 2, 1)",
        "INSERT INTO Korvo_RoomMaster (master, room, account) VALUES (1, 2, 1)",
        "INSERT INTO Korvo_SyncMsgEvents (convoID, msgID) VALUES (2, 'x')",
        "INSERT INTO Korvo_FileVault (convo, guid) VALUES (2, 'v')",
    };
    for (const QString &statement : fixture)
        QVERIFY2(exec(statement), qPrintable(statement));

    QCOMPARE(exec(remove), allowed);
    for (const QString &table : emptied)
        QVERIFY2(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) == 0, qPrintable(table));
    for (const QString &table : kept)
        QVERIFY2(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) > 0, qPrintable(table));
}

void tst_KorvoDBSchema::conversationIsUniquePerAccount()
{
    QVERIFY(open().isOpen());
    QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 'a'), (2, 'b')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_Convo (vGroupID, account) VALUES ('g', 1)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_Convo (vGroupID, account) VALUES ('g', 2)")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO Korvo_Convo (vGroupID, account) VALUES ('g', 1)")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO Korvo_Account (serverId) VALUES ('a')")));
}

QTEST_GUILESS_MAIN(tst_KorvoDBSchema)
#include "tst_KorvoDBSchema.moc"
