// The members, moderators and vaults read for the whole list at once must
// give every conversation the same rows in the same order as its own
// statements do.

#include "MessagingTestDatabase.h"

#include "messaging/KorvoConvoListPreload.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

class tst_KorvoConvoListPreload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sameNamesInTheSameOrderAsEachConversationsOwnRead();
    void wholeTablesReadOffTheIndexesWithoutASort();
    void failingStatementLeavesNothingLoaded();

private:
    static QStringList ownRead(const QString &statement, const QVariant &convoId);
    static QStringList preloadedMembers(const KorvoConvoListPreload &preload, int convoId);
    std::unique_ptr<MessagingTestDatabase> m_db;
};

void tst_KorvoConvoListPreload::init()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
}

void tst_KorvoConvoListPreload::cleanup()
{
    m_db.reset();
}

QStringList tst_KorvoConvoListPreload::preloadedMembers(const KorvoConvoListPreload &preload, int convoId)
{
    QStringList rows;
    for (const KorvoConvoListPreload::Member &member : preload.members(convoId))
        rows.append(member.userIDHash + QLatin1Char('|') + QString::fromLatin1(member.signingKey));
    return rows;
}

// Every row of one conversation's own statement, its columns joined by "|".
QStringList tst_KorvoConvoListPreload::ownRead(const QString &statement, const QVariant &convoId)
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(statement);
    query.addBindValue(convoId);
    QStringList hashes;
    if (!query.exec())
        return {QStringLiteral("failed: ") + query.lastError().text()};
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i)
            columns.append(query.value(i).toString());
        hashes.append(columns.join(QLatin1Char('|')));
    }
    return hashes;
}

// Rows of several conversations inserted interleaved, users neither in row
// nor in id order, a conversation with
// nobody and one with two vault rows: the per-conversation statements the
// load used before are the reference.
void tst_KorvoConvoListPreload::sameNamesInTheSameOrderAsEachConversationsOwnRead()
{
    for (int user : {7, 2, 9, 4, 1, 5})
        QVERIFY(MessagingTestDatabase::exec(
            QStringLiteral("INSERT INTO Korvo_User (_id, userIDHash) VALUES (%1, 'hash-%1')").arg(user)));
    for (int convo : {3, 1, 2, 4})
        QVERIFY(MessagingTestDatabase::exec(
            QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID) VALUES (%1, 'group-%1')").arg(convo)));
    const QList<QPair<int, int>> members = {{9, 1}, {2, 3}, {7, 1}, {4, 3}, {2, 1}, {1, 2}, {5, 3}, {5, 1}, {9, 2}};
    for (const auto &[user, convo] : members)
        QVERIFY(MessagingTestDatabase::exec(
            QStringLiteral("INSERT INTO Korvo_ConvoUser (user, convo, userSigningKey) VALUES (%1, %2, 'key-%1-%2')")
                .arg(user)
                .arg(convo)));
    const QList<QPair<int, int>> moderators = {{9, 3}, {2, 1}, {7, 3}, {1, 2}, {4, 3}, {7, 1}};
    for (const auto &[master, room] : moderators)
        QVERIFY(MessagingTestDatabase::exec(
            QStringLiteral("INSERT INTO Korvo_RoomMaster (master, room) VALUES (%1, %2)").arg(master).arg(room)));
    for (const QString &vault : {QStringLiteral("3, 'g1', 'd1', 'k1', 'h1'"), QStringLiteral("1, 'g2', 'd2', 'k2', 'h2'"),
                                 QStringLiteral("3, 'g3', 'd3', 'k3', 'h3'")})
        QVERIFY(MessagingTestDatabase::exec(
            QStringLiteral("INSERT INTO Korvo_FileVault (convo, guid, domain, key, fileHash) VALUES (%1)").arg(vault)));

    KorvoConvoListPreload preload;
    QVERIFY(preload.load(KorvoDBAdapter::getConnection()));
    QVERIFY(preload.isLoaded());
    for (int convo : {1, 2, 3, 4}) {
        const QStringList ownMembers = ownRead(
            QStringLiteral("SELECT Korvo_User.userIDHash, Korvo_ConvoUser.userSigningKey from "
                           "Korvo_User,Korvo_ConvoUser where (Korvo_ConvoUser.user = Korvo_User._id) "
                           "AND Korvo_ConvoUser.convo = ?"),
            QString::number(convo));
        const QStringList ownModerators = ownRead(
            QStringLiteral("SELECT Korvo_User.userIDHash from Korvo_User,Korvo_RoomMaster where "
                           "(Korvo_RoomMaster.master = Korvo_User._id) AND Korvo_RoomMaster.room = ?"),
            convo);
        QStringList ownVaults = ownRead(
            QStringLiteral("SELECT guid,domain,key,fileHash FROM Korvo_FileVault WHERE convo = ?"),
            QString::number(convo));
        QCOMPARE(preloadedMembers(preload, convo), ownMembers);
        QCOMPARE(preload.moderators(convo), ownModerators);
        // The conversation keeps the last vault row it reads.
        QCOMPARE(preload.hasVault(convo), !ownVaults.isEmpty());
        if (!ownVaults.isEmpty()) {
            const KorvoConvoListPreload::Vault vault = preload.vault(convo);
            QCOMPARE(QStringList({vault.guid, vault.domain, QString::fromLatin1(vault.key), vault.fileHash})
                         .join(QLatin1Char('|')),
                     ownVaults.last());
        }
    }
    // Spelled out once, so that a change of both sides together shows.
    QCOMPARE(preloadedMembers(preload, 1), QStringList({"hash-2|key-2-1", "hash-5|key-5-1", "hash-7|key-7-1", "hash-9|key-9-1"}));
    QCOMPARE(preload.vault(3).guid, QStringLiteral("g3"));
    QCOMPARE(preload.moderators(3), QStringList({"hash-9", "hash-7", "hash-4"}));
    QVERIFY(preload.members(4).isEmpty());
}

void tst_KorvoConvoListPreload::wholeTablesReadOffTheIndexesWithoutASort()
{
    for (const QString &statement :
         {KorvoConvoListPreload::membersStatement(), KorvoConvoListPreload::moderatorsStatement()}) {
        QSqlQuery plan(KorvoDBAdapter::getConnection());
        QVERIFY(plan.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + statement));
        QString steps;
        while (plan.next())
            steps += plan.value(3).toString() + QLatin1Char('\n');
        QVERIFY2(steps.contains(QLatin1String("INDEX")), qPrintable(steps));
        QVERIFY2(!steps.contains(QLatin1String("TEMP B-TREE")), qPrintable(steps));
    }
}

void tst_KorvoConvoListPreload::failingStatementLeavesNothingLoaded()
{
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_User (_id, userIDHash) VALUES (1, 'a')")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID) VALUES (1, 'g')")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_ConvoUser (user, convo) VALUES (1, 1)")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DROP TABLE Korvo_RoomMaster")));
    KorvoConvoListPreload preload;
    QVERIFY(!preload.load(KorvoDBAdapter::getConnection()));
    QVERIFY(!preload.isLoaded());
    QVERIFY(preload.members(1).isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoConvoListPreload)
#include "tst_KorvoConvoListPreload.moc"
