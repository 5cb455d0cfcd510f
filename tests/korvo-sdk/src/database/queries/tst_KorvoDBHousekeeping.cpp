#include "SeededDatabase.h"

#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCleanup.h"
#include "database/KorvoDBFilesTable.h"
#include "database/KorvoDBIntegrity.h"
#include "database/KorvoDBSearch.h"
#include "database/KorvoDBStorageReport.h"
#include "database/KorvoDBSchema.h"

#include "MessageBody.pb.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

// Clean-ups, bookkeeping, the files journal, the storage report, the search
// and the integrity checks, on the seeded conversation.
class tst_KorvoDBHousekeeping : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_db.open()); }
    void cleanup() { m_db.close(); }

    void tableCleanups();
    void chainedDeletesAndErrors();
    void keyPairsAndMigrations();
    void referencedAttachments();
    void convoMembers();
    void countersAndIds();
    void integrationReads();
    void filesJournal();
    void storageReport();
    void storageReportLayout();
    void search_data();
    void search();
    void searchResultObjects();
    void foreignKeyCheck();
    void rebuildRollsBackOnFailure();
    void integrityCheckLogsOk();

private:
    QStringList col(const QString &statement) { return column(m_db.db(), statement); }
    SeededDatabase m_db;
};

void tst_KorvoDBHousekeeping::tableCleanups()
{
    QVERIFY(m_db.exec(QStringLiteral(
        "INSERT INTO Korvo_Message (_id, msgID, type, state, bodyText) VALUES "
        "(20, 'dup', '1000', 1, NULL), (21, 'dup', '1000', 1, NULL), (22, 'dup', '1000', 1, NULL), "
        "(23, NULL, '1000', 1, NULL), (24, NULL, '1000', 1, NULL), (25, 'c1', '7000', 1, 'call'), "
        "(26, 'c2', '7000', 1, NULL), (27, 'rr', '9200', 1, NULL), (28, 'd', '4011', 1, NULL), "
        "(29, 's', '1000', 0, NULL), (30, 'z', '0', 1, NULL)")));
    // The order of the logout clean-ups.
    QCOMPARE(KorvoDBCleanup::queryDeleteDeleteInvalidMessageTypes(), 4); // 26, 27, 28, 30
    QCOMPARE(KorvoDBCleanup::queryDeleteDuplicateMessages(), 2);         // 21, 22
    QCOMPARE(KorvoDBCleanup::deleteInboxMessageStubs(), 1);              // 29
    QCOMPARE(col(QStringLiteral("SELECT _id FROM Korvo_Message WHERE _id >= 20 OR msgID IS NULL ORDER BY _id")),
             (QStringList{"9", "20", "23", "24", "25"}));
    QCOMPARE(col(QStringLiteral("SELECT count(*) FROM Korvo_Message")), QStringList{"15"}); // 11 + 11 - 7
}

void tst_KorvoDBHousekeeping::chainedDeletesAndErrors()
{
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_User (_id, userIDHash) VALUES (1, 'u''1'), (2, 'u2')")));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_App (_id, appIDHash, user) VALUES (1, 'a1', 'u''1'), "
                                     "(2, 'a2', 'u''1'), (3, 'a3', 'u2')")));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Error (_id, msgRef, userRef) VALUES (1, 2, NULL), "
                                     "(2, 2, 'u''1'), (3, 2, 'u2'), (4, 3, NULL)")));
    QVERIFY(KorvoDBCleanup::deleteErrorsViaIdAndUserRef(2, QString()));
    QCOMPARE(col(QStringLiteral("SELECT _id FROM Korvo_Error ORDER BY _id")), (QStringList{"2", "3", "4"}));
    QVERIFY(KorvoDBCleanup::deleteErrorsViaIdAndUserRef(2, QStringLiteral("u'1")));
    QCOMPARE(col(QStringLiteral("SELECT _id FROM Korvo_Error ORDER BY _id")), (QStringList{"3", "4"}));
    // Apps go first, so the user row is not held by them.
    QVERIFY(KorvoDBCleanup::deleteUser(1));
    QCOMPARE(col(QStringLiteral("SELECT _id FROM Korvo_App")), QStringList{"3"});
    QCOMPARE(col(QStringLiteral("SELECT _id FROM Korvo_User")), QStringList{"2"});
    QVERIFY(KorvoDBCleanup::deleteConvo(1));
    QCOMPARE(col(QStringLiteral("SELECT _id FROM Korvo_Convo")), QStringList{"2"});
    QCOMPARE(col(QStringLiteral("SELECT count(*) FROM Korvo_Message")), QStringList{"1"});
    // A failing statement reports false.
    // Deleting the messages took their errors with them.
    QCOMPARE(col(QStringLiteral("SELECT count(*) FROM Korvo_Error")), QStringList{"0"});
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Error (_id, msgRef) VALUES (5, NULL)")));
    QVERIFY(m_db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON Korvo_Error "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QVERIFY(!KorvoDBCleanup::deleteError(5));
}

void tst_KorvoDBHousekeeping::keyPairsAndMigrations()
{
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_KeyPair (identifier, expireTime) VALUES "
                                     "(1, 0), (2, 99), (3, 100), (4, 101)")));
    QVERIFY(KorvoDBCleanup::deleteExpiredKeyPairs(50)); // none expired: no delete
    QCOMPARE(col(QStringLiteral("SELECT count(*) FROM Korvo_KeyPair")), QStringList{"4"});
    QVERIFY(KorvoDBCleanup::deleteExpiredKeyPairs(100)); // strictly below, never 0
    QCOMPARE(col(QStringLiteral("SELECT identifier FROM Korvo_KeyPair ORDER BY identifier")),
             (QStringList{"1", "3", "4"}));
    QVERIFY(KorvoDBCleanup::expireKeyPairQuery(1, 10));
    QVERIFY(KorvoDBCleanup::deleteExpiredKeyPairs(100));
    QCOMPARE(col(QStringLiteral("SELECT identifier FROM Korvo_KeyPair ORDER BY identifier")),
             (QStringList{"3", "4"}));

    const qint64 now = 10000;
    QVERIFY(KorvoDBBookkeeping::addMlsMigration(QStringLiteral("old1"), QStringLiteral("new1"), now - 120));
    QVERIFY(KorvoDBBookkeeping::addMlsMigration(QStringLiteral("old2"), QStringLiteral("new2"), now - 119));
    QVERIFY(KorvoDBBookkeeping::addMlsMigration(QStringLiteral("old3"), QStringLiteral("new3"), now));
    QVERIFY(!KorvoDBBookkeeping::addMlsMigration(QStringLiteral("old3"), QStringLiteral("other"), now));
    QCOMPARE(KorvoDBCleanup::purgeMlsMigrations(now), 1);
    KorvoDBCleanup::purgeMlsMigrations(QStringLiteral("new3"));
    QCOMPARE(col(QStringLiteral("SELECT chatIdOrig FROM Korvo_MlsChatMigration")), QStringList{"old2"});
}

void tst_KorvoDBHousekeeping::referencedAttachments()
{
    auto fileBody = [](const char *guid) {
        MessageBody body;
        auto *meta = body.mutable_file()->mutable_filemetadata();
        meta->set_name("a.txt");
        if (guid)
            meta->set_guid(guid);
        std::string bytes;
        body.SerializeToString(&bytes);
        return QByteArray::fromStdString(bytes);
    };
    QSqlQuery insert(m_db.db());
    insert.prepare(QStringLiteral("INSERT INTO Korvo_Message (convo, type, bodyData) VALUES (1, ?, ?)"));
    const QList<QPair<QString, QByteArray>> rows = {
        {"6000", fileBody("g-1")}, {"6000", fileBody(nullptr)}, {"6000", QByteArray("\xff\xff", 2)},
        {"1000", fileBody("g-text")}, {"6000", fileBody("g-1")}};
    for (const auto &[type, body] : rows) {
        insert.addBindValue(type);
        insert.addBindValue(body);
        QVERIFY(insert.exec());
    }
    QCOMPARE(KorvoDBCleanup::selectValue(), (QStringList{"g-1", "g-1"}));
}

void tst_KorvoDBHousekeeping::convoMembers()
{
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_User (_id, userIDHash) VALUES (1, 'u1')")));
    bool stored = false;
    QVERIFY(KorvoDBBookkeeping::saveConvoUser(1, 1, QByteArray(), stored));
    QVERIFY(!stored); // inserted, not known as stored yet
    QCOMPARE(col(QStringLiteral("SELECT user, convo, userSigningKey IS NULL FROM Korvo_ConvoUser")),
             QStringList{"1|1|1"});
    QVERIFY(KorvoDBBookkeeping::saveConvoUser(1, 1, QByteArray("k"), stored));
    QVERIFY(stored);
    QCOMPARE(col(QStringLiteral("SELECT hex(userSigningKey) FROM Korvo_ConvoUser")), QStringList{"6B"});
    QVERIFY(m_db.exec(QStringLiteral("DELETE FROM Korvo_ConvoUser")));
    QVERIFY(KorvoDBBookkeeping::saveConvoUser(1, 1, QByteArray("k"), stored));
    QCOMPARE(col(QStringLiteral("SELECT count(*) FROM Korvo_ConvoUser")), QStringList{"0"});
}

void tst_KorvoDBHousekeeping::countersAndIds()
{
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Account (_id, userName, serverId) VALUES (2, X'62', 's2')")));
    QVERIFY(KorvoDBBookkeeping::updateAccountLastServerMSN(Q_INT64_C(5000000000)));
    QVERIFY(KorvoDBBookkeeping::updateAccountNextClientMSN(7));
    QVERIFY(KorvoDBBookkeeping::updateAccountNextExpectedClientMSN(6));
    QCOMPARE(col(QStringLiteral("SELECT _id, lastMsgId, nextClientMSN, nextExpectedClientMSN FROM Korvo_Account ORDER BY _id")),
             (QStringList{"1|5000000000|7|6", "2|0|1|1"}));
    QVERIFY(KorvoDBBookkeeping::selectAllUsersStatement().startsWith(QLatin1String("SELECT _id, userCustomName,")));
    QSqlQuery users(m_db.db());
    QVERIFY(users.exec(KorvoDBBookkeeping::selectAllUsersStatement()));
    QCOMPARE(users.record().count(), 43);
    QCOMPARE(KorvoDBBookkeeping::getNextID(QStringLiteral("Korvo_NoSuchTable")), qint64(-1));
}

void tst_KorvoDBHousekeeping::integrationReads()
{
    for (const QString &statement : KorvoDBSchema::createTableStatements(true)) {
        if (statement.contains(QLatin1String("KorvoIO_")))
            QVERIFY(m_db.exec(statement));
    }
    QCOMPARE(KorvoDBBookkeeping::getNextID(QStringLiteral("KorvoIO_MessageIDTable")), qint64(1));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO KorvoIO_MessageIDTable (id, message_id, sender, status) VALUES "
                                     "(7, 'm7', 's', 1), (3, 'm3', 's', 2)")));
    QCOMPARE(KorvoDBBookkeeping::getNextID(QStringLiteral("KorvoIO_MessageIDTable")), qint64(8));
    const auto entries = KorvoDBBookkeeping::getAllMessageIDEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].message_id, QStringLiteral("m7")); // highest id first
    QCOMPARE(entries[1].status, 2u);
    QCOMPARE(KorvoDBBookkeeping::statusName(6), QStringLiteral("READ"));
    QCOMPARE(KorvoDBBookkeeping::statusName(9), QStringLiteral("UNKONWN"));
    // The rooms table refers to a column that is not a key, so with foreign
    // keys on the insert is refused; it reports false, nothing more.
    QVERIFY(!KorvoDBBookkeeping::insertNetworkRoom(QStringLiteral("n"), QString(), QStringLiteral("g1")));
    QVERIFY(m_db.exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
    QVERIFY(KorvoDBBookkeeping::insertNetworkRoom(QStringLiteral("n"), QString(), QStringLiteral("g1")));
    QVERIFY(KorvoDBBookkeeping::insertNetworkRoom(QStringLiteral("n2"), QStringLiteral("sg"), QStringLiteral("g2")));
    QCOMPARE(col(QStringLiteral("SELECT id, network FROM KorvoIO_NetworkRooms ORDER BY id")),
             (QStringList{"1|n", "2|n2"}));
    QVERIFY(KorvoDBCleanup::deleteNetworkRoom(QStringLiteral("g1")));
    QCOMPARE(KorvoDBBookkeeping::getAllNetworkRooms().size(), 1);
    m_db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

void tst_KorvoDBHousekeeping::filesJournal()
{
    KorvoDBFilesTable::addEntry(QStringLiteral("/tmp/a b"), 0);
    KorvoDBFilesTable::addEntry(QStringLiteral("/tmp/a b"), 0);
    KorvoDBFilesTable::addEntry(QStringLiteral("/tmp/it's"), 0);
    QCOMPARE(KorvoDBFilesTable::entriesWithState(0), (QStringList{"/tmp/a b", "/tmp/it's"}));
    QCOMPARE(KorvoDBFilesTable::entriesWithState(1), QStringList());
    KorvoDBFilesTable::removeEntry(QStringLiteral("/tmp/none"));
    KorvoDBFilesTable::removeEntry(QStringLiteral("/tmp/it's"));
    QCOMPARE(KorvoDBFilesTable::entriesWithState(0), QStringList{"/tmp/a b"});
    KorvoDBAdapter::closeDB();
    QCOMPARE(KorvoDBFilesTable::entriesWithState(0), QStringList());
}

void tst_KorvoDBHousekeeping::storageReport()
{
    KorvoDBFilesTable::addEntry(QStringLiteral("/tmp/x"), 0);
    KorvoDBStorageReport report;
    report.collect();
    QVERIFY(report.totalBytes > 0);
    const auto find = [&](const QString &name) {
        for (const auto &t : report.tables) {
            if (t.name == name)
                return t;
        }
        return KorvoDBStorageReport::TableStorage{};
    };
    const auto files = find(QStringLiteral("Korvo_Files"));
    QCOMPARE(files.rows, 1);
    QCOMPARE(files.indexes.size(), 1);
    QCOMPARE(files.indexes[0].name, QStringLiteral("sqlite_autoindex_Korvo_Files_1"));
    QCOMPARE(files.bytes, 2 * scalar(m_db.db(), QStringLiteral("PRAGMA page_size")).toLongLong());
    const auto messages = find(QStringLiteral("Korvo_Message"));
    QCOMPARE(messages.rows, 11);
    QVERIFY(messages.indexes.size() >= 6);
    QCOMPARE(messages.columns.first().name, QStringLiteral("msgID")); // 10 x 32 + 64 bytes
    qint64 sum = 0;
    for (const auto &t : report.tables)
        sum += t.bytes;
    QVERIFY(sum <= report.totalBytes);
    const QString text = report.toText();
    QVERIFY(text.startsWith(QLatin1String("=== Database Storage Report (")));
    QVERIFY(text.contains(QLatin1String("\n--- Tables under 1.0 MB ---\n")));
    QVERIFY(!text.contains(QLatin1String("[column]"))); // every table is small
}

void tst_KorvoDBHousekeeping::storageReportLayout()
{
    KorvoDBStorageReport report;
    report.totalBytes = 10 * 1048576;
    KorvoDBStorageReport::TableStorage big{QStringLiteral("Big"), 2 * 1048576, 3, {}, {}};
    big.indexes << KorvoDBStorageReport::StorageItem{QStringLiteral("big_index"), 524288};
    big.columns << KorvoDBStorageReport::StorageItem{QStringLiteral("body"), 1048576}
                << KorvoDBStorageReport::StorageItem{QStringLiteral("empty"), 0};
    KorvoDBStorageReport::TableStorage small{QStringLiteral("Small"), 1038090, 1, {}, {}};
    KorvoDBStorageReport::TableStorage tiny{QStringLiteral("Tiny"), 4096, 0, {}, {}};
    report.tables << big << small << tiny;
    const QString pad = QStringLiteral(" ");
    const QString expected =
        QStringLiteral("=== Database Storage Report (10.00 MB total) ===\n")
        + QStringLiteral("Big") + pad.repeated(32) + QStringLiteral("  2.00 MB  (20.0%)  rows=3\n")
        + QStringLiteral("  [index]    big_index") + pad.repeated(31) + QStringLiteral("      0.50 MB (5.0%)  \n")
        + QStringLiteral("  [column]   body") + pad.repeated(36) + QStringLiteral("      1.00 MB (10.0%) \n")
        + QStringLiteral("  [overhead] page frag + B-tree internals") + pad.repeated(12)
        + QStringLiteral("      0.50 MB (5.0%)  \n")
        + QStringLiteral("\n--- Tables under 1.0 MB ---\nSmall 0.99 MB | Tiny 0.00 MB\n");
    QCOMPARE(report.toText(), expected);
    report.totalBytes = 0;
    QVERIFY(report.toText().contains(QLatin1String("(0.0%)")));
    QVERIFY(!report.toText().contains(QLatin1String("(20.0%)")));
}

void tst_KorvoDBHousekeeping::search_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("senders");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QList<int>>("expected");

    const QStringList none;
    QTest::newRow("text, read only") << 1 << "e" << "" << none << -1 << 0 << QList<int>{30, 3};
    QTest::newRow("percent is literal") << 1 << "100%" << "" << none << -1 << 0 << QList<int>{30};
    QTest::newRow("underscore is literal") << 1 << "a_b" << "" << none << -1 << 0 << QList<int>{31};
    QTest::newRow("backslash is literal") << 1 << "c\\d" << "" << none << -1 << 0 << QList<int>{32};
    QTest::newRow("quote is literal") << 1 << "it's" << "" << none << -1 << 0 << QList<int>{33};
    QTest::newRow("empty text finds every read text with a body")
        << 1 << "" << "" << none << -1 << 0 << QList<int>{36, 33, 32, 31, 30, 3, 2};
    QTest::newRow("limit and offset") << 1 << "" << "" << none << 2 << 1 << QList<int>{33, 32};
    QTest::newRow("conversation filter") << 1 << "" << "g2" << none << -1 << 0 << QList<int>{33};
    QTest::newRow("sender filter of three") << 1 << "" << "" << QStringList{"x", "self", "y"} << -1 << 0
                                            << QList<int>{31};
    QTest::newRow("files, read only") << 2 << "report" << "" << none << -1 << 0 << QList<int>{34};
    QTest::newRow("recent starred ignores text and offset") << 3 << "zzz" << "" << none << 5 << 3
                                                            << QList<int>{34, 30};
    QTest::newRow("starred text") << 4 << "" << "" << none << -1 << 0 << QList<int>{30};
    QTest::newRow("starred files") << 5 << "" << "" << none << -1 << 0 << QList<int>{34};
    QTest::newRow("recent files of the signed-in user") << 7 << "" << "" << none << -1 << 0 << QList<int>{34};
}

void tst_KorvoDBHousekeeping::search()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, group);
    QFETCH(QStringList, senders);
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(QList<int>, expected);
    QVERIFY(m_db.exec(QStringLiteral(
        "UPDATE Korvo_Message SET isRead = 0 WHERE _id > 3")));
    QVERIFY(m_db.exec(QStringLiteral(
        "INSERT INTO Korvo_Message (_id, convo, vGroupID, timestamp, type, isRead, bodyText, senderUserID, "
        "isMsgStarred, msgFileName) VALUES "
        "(30, 1, 'g1', 200, '1000', 1, 'sure 100% sure', 'peer', 1, NULL), "
        "(31, 1, 'g1', 201, '1000', 1, 'a_b', 'self', 0, NULL), "
        "(32, 1, 'g1', 202, '1000', 1, 'c\\d', 'peer', 0, NULL), "
        "(33, 2, 'g2', 203, '1000', 1, 'it''s', 'peer', 0, NULL), "
        "(34, 1, 'g1', 204, '6000', 1, NULL, 'self', 1, 'report.pdf'), "
        "(35, 1, 'g1', 205, '1000', 0, '100x unread', 'peer', 1, 'report-unread.pdf'), "
        "(36, 1, 'g1', 206, '1000', 1, 'axb 100x cxd its', 'peer', 0, NULL)")));
    // Row 36 matches the percent, underscore and backslash patterns if
    // their wildcards are not escaped.
    QSqlQuery query;
    QVERIFY(KorvoDBSearch::buildSearchQuery(QStringLiteral("self"), query, text, kind, limit, offset, group, senders));
    QCOMPARE(ids(query), expected);
}

void tst_KorvoDBHousekeeping::searchResultObjects()
{
    MessageBody text;
    text.mutable_text()->set_text("@a @b");
    auto *first = text.mutable_text()->add_mentionlist();
    first->set_startindex(0);
    first->set_endindex(2);
    auto *second = text.mutable_text()->add_mentionlist();
    second->set_startindex(3);
    second->set_endindex(5);
    MessageBody memo;
    memo.mutable_file()->mutable_filemetadata()->set_name("voice.m4a");
    memo.mutable_file()->mutable_filemetadata()->set_mimetype("audio/mp4");
    memo.mutable_file()->mutable_audiometadata()->set_duration(125000);
    MessageBody file;
    file.mutable_file()->mutable_filemetadata()->set_name(u8"evil\u202Efdp.exe");
    file.mutable_file()->mutable_filemetadata()->set_mimetype("application/pdf");
    file.mutable_file()->mutable_filemetadata()->set_guid("G-1");
    QSqlQuery insert(m_db.db());
    insert.prepare(QStringLiteral("INSERT INTO Korvo_Message (_id, convo, vGroupID, msgID, timestamp, type, "
                                  "isRead, bodyText, senderUserID, msgFileName, bodyData) VALUES (?, 1, 'g1', ?, ?, "
                                  "?, 1, ?, 'peer', ?, ?)"));
    const auto bytes = [](const MessageBody &b) { return QByteArray::fromStdString(b.SerializeAsString()); };
    const QVariantList rows[] = {
        {40, "m40", 300, "1000", "@a @b", QVariant(), bytes(text)},
        {41, "m41", 301, "6000", QVariant(), "voice.m4a", bytes(memo)},
        {42, "m42", 302, "6000", QVariant(), "evil", bytes(file)},
    };
    for (const QVariantList &row : rows) {
        for (const QVariant &v : row)
            insert.addBindValue(v);
        QVERIFY(insert.exec());
    }
    KorvoDBSearch::Lookups lookups;
    lookups.convoTitle = [](const QString &group, QString *title) {
        *title = QStringLiteral("Title of ") + group;
        return group == QLatin1String("g1");
    };
    lookups.userDisplayName = [](const QString &, QString *) { return false; };
    lookups.fileTypeName = [](const QString &mime) {
        return mime == QLatin1String("application/pdf") ? QStringLiteral("PDF") : QStringLiteral("FILE");
    };
    QJsonArray results;
    QSqlQuery query;
    QVERIFY(KorvoDBSearch::buildSearchQuery(QStringLiteral("self"), query, QString(), 1, 1, 0, QString(), {}));
    QVERIFY(query.exec());
    KorvoDBSearch::parseSearchActionQuery(results, query, 1, QStringLiteral("message"), lookups);
    QCOMPARE(results.size(), 1);
    const QJsonObject message = results[0].toObject();
    QCOMPARE(message.value(QStringLiteral("type")).toString(), QStringLiteral("message"));
    QCOMPARE(message.value(QStringLiteral("convoName")).toString(), QStringLiteral("Title of g1"));
    QCOMPARE(message.value(QStringLiteral("timestamp")).toInt(), 300);
    QVERIFY(!message.contains(QStringLiteral("senderDisplayName")));
    const QJsonArray mentions = message.value(QStringLiteral("mentions")).toArray();
    QCOMPARE(mentions.size(), 2);
    QCOMPARE(mentions[0].toObject().value(QStringLiteral("start")).toInt(), 3); // last mention first

    results = QJsonArray();
    QVERIFY(KorvoDBSearch::buildSearchQuery(QStringLiteral("self"), query, QString(), 2, -1, 0, QString(), {}));
    QVERIFY(query.exec());
    KorvoDBSearch::parseSearchActionQuery(results, query, 2, QStringLiteral("file"), lookups);
    QCOMPARE(results.size(), 2);
    const QJsonObject pdf = results[0].toObject();
    QCOMPARE(pdf.value(QStringLiteral("fileName")).toString(), QStringLiteral("evilfdp.exe"));
    QCOMPARE(pdf.value(QStringLiteral("fileType")).toString(), QStringLiteral("PDF"));
    QCOMPARE(pdf.value(QStringLiteral("fileUUID")).toString(), QStringLiteral("G-1"));
    const QJsonObject voice = results[1].toObject();
    QCOMPARE(voice.value(QStringLiteral("fileType")).toString(), QStringLiteral("Voice Memo"));
    QCOMPARE(voice.value(QStringLiteral("fileName")).toString(), QStringLiteral("2:05"));
    QVERIFY(!voice.contains(QStringLiteral("fileUUID")));

    // Recent conversations: an unknown conversation gives no object.
    QVERIFY(m_db.exec(QStringLiteral("UPDATE Korvo_Message SET isRead = 1, senderUserID = 'self' WHERE _id IN (9, 11)")));
    results = QJsonArray();
    QVERIFY(KorvoDBSearch::buildSearchQuery(QStringLiteral("self"), query, QString(), 6, -1, 0, QStringLiteral("g2"), {}));
    QVERIFY(query.exec());
    KorvoDBSearch::parseSearchActionQuery(results, query, 6, QStringLiteral("convo"), lookups);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].toObject().value(QStringLiteral("vgroupId")).toString(), QStringLiteral("g1"));
    QCOMPARE(results[0].toObject().value(QStringLiteral("isRoom")).toBool(), false);

    // An unknown kind leaves nothing to run.
    QVERIFY(KorvoDBSearch::buildSearchQuery(QStringLiteral("self"), query, QString(), 8, -1, 0, QString(), {}));
    QVERIFY(query.lastQuery().isEmpty());
    query.exec();
    QVERIFY(!query.next());
}

void tst_KorvoDBHousekeeping::foreignKeyCheck()
{
    const QSqlDatabase db = m_db.db();
    QVERIFY(m_db.exec(QStringLiteral("PRAGMA foreign_keys = OFF")));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Message (_id, convo, timestamp) VALUES (50, 77, 1)")));
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_ConvoUser (user, convo) VALUES (88, 1)")));
    QVERIFY(m_db.exec(QStringLiteral("PRAGMA foreign_keys = ON")));
    LogCapture log;
    KorvoDBIntegrity::foreignKeyCheck(db, true);
    QCOMPARE(col(QStringLiteral("SELECT count(*) FROM Korvo_ConvoUser")), QStringList{"1"});
    QVERIFY(!log.contains(QStringLiteral("Validation")));
    log.clear();
    KorvoDBIntegrity::foreignKeyCheck(db, false);
    QCOMPARE(col(QStringLiteral("SELECT count(*) FROM Korvo_ConvoUser")), QStringList{"0"});
    // The orphan message is kept and reported loudly.
    QCOMPARE(col(QStringLiteral("SELECT count(*) FROM Korvo_Message WHERE _id = 50")), QStringList{"1"});
    QVERIFY(log.contains(QStringLiteral("orphan message kept")));
    QVERIFY(log.contains(QStringLiteral("Total Orphans Found = 2")));
    QVERIFY(log.contains(QStringLiteral("Validation succeeded")));
}

void tst_KorvoDBHousekeeping::rebuildRollsBackOnFailure()
{
    const QSqlDatabase db = m_db.db();
    const QStringList before = dumpRows(db);
    // The copy names a column the table does not have: the old table must stay.
    QVERIFY(!KorvoDBIntegrity::recreateTable(db, QStringLiteral("Korvo_Convo"),
                                             QStringLiteral("CREATE TABLE Korvo_Convo (_id INTEGER PRIMARY KEY, x TEXT)"),
                                             QStringLiteral("(_id, x) SELECT _id, nosuchcolumn"), true));
    QCOMPARE(dumpRows(db), before);
    QCOMPARE(col(QStringLiteral("PRAGMA foreign_keys")), QStringList{"1"});
    QCOMPARE(col(QStringLiteral("PRAGMA legacy_alter_table")), QStringList{"0"});
    // A rebuild that works keeps the children's references to the table.
    const KorvoDBSchema::Table &convo = *KorvoDBSchema::table(QLatin1String("Korvo_ConvoUser"));
    QStringList names;
    for (const auto &c : convo.columns)
        names << QString(c.name);
    QVERIFY(KorvoDBIntegrity::recreateTable(db, QStringLiteral("Korvo_ConvoUser"),
                                            KorvoDBSchema::createTableStatement(convo),
                                            QStringLiteral("(%1) SELECT %1").arg(names.join(QStringLiteral(", "))),
                                            false));
    QCOMPARE(col(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Korvo_ConvoUser' "
                                "AND sql IS NOT NULL")),
             QStringList{"Korvo_ConvoUser_convo_user_Index"});
}

void tst_KorvoDBHousekeeping::integrityCheckLogsOk()
{
    LogCapture log;
    KorvoDBIntegrity::integrityCheck();
    const QStringList lines = log.lines();
    const qsizetype okLine = lines.indexOf(QStringLiteral("DATABASE INTEGRITY CHECK INFO: ok"));
    QVERIFY(okLine > 0);
    QVERIFY(lines[okLine - 1].contains(QLatin1String("performing database integrity check")));
    QVERIFY(lines[okLine + 1].contains(QLatin1String("complete")));
}

QTEST_GUILESS_MAIN(tst_KorvoDBHousekeeping)
#include "tst_KorvoDBHousekeeping.moc"
