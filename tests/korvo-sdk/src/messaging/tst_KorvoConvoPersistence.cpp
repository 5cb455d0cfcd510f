// Conversation rows: the values each column holds, rebuilding conversations
// from their rows, ids of new rows, failed statements and the deferred list
// announcements.
#include "ConvoTestSupport.h"

#include "support/LogCapture.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoUser;

class tst_KorvoConvoPersistence : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statementsNameEveryColumnOnce();
    void newRowIds_data();
    void newRowIds();
    void columnDumpHoldsConstantsNullsAndNoClearTitle();
    void roundTrip();
    void failedInsertGivesBackIdAndKeepsDirty();
    void failedUpdateKeepsDirty();
    void pendingListActions_data();
    void pendingListActions();

private:
    KorvoConvo *make(const QString &vGroupID, const QString &title, const QList<KorvoUser *> &members);
    std::unique_ptr<ConvoTestFixture> m_fx;
};

namespace {

QVariant scalar(const QString &statement)
{
    return MessagingTestDatabase::scalar(statement);
}

bool exec(const QString &statement)
{
    return MessagingTestDatabase::exec(statement);
}

QList<QString> hashesOf(const QList<KorvoUser *> &users)
{
    QList<QString> hashes;
    for (KorvoUser *user : users)
        hashes.append(user->userIDHash);
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

} // namespace

void tst_KorvoConvoPersistence::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    KorvoConvo::setConvoBackupNeeded(false);
}

void tst_KorvoConvoPersistence::cleanup()
{
    m_fx.reset();
}

KorvoConvo *tst_KorvoConvoPersistence::make(const QString &vGroupID, const QString &title,
                                            const QList<KorvoUser *> &members)
{
    return new KorvoConvo(m_fx->session.get(), vGroupID, title, members, 3600, 30, true, false, true);
}

void tst_KorvoConvoPersistence::statementsNameEveryColumnOnce()
{
    const QStringList names = KorvoConvo::columnNames();
    QCOMPARE(names.size(), 39);
    const QString insert = KorvoConvo::insertStatement();
    const QString update = KorvoConvo::updateStatement();
    QVERIFY(!insert.contains(QLatin1Char('%')) && !update.contains(QLatin1Char('%')));
    // Parameters are numbered by the column's place in the list.
    for (int i = 0; i < names.size(); ++i) {
        const QString number = QLatin1Char('?') + QString::number(i + 1);
        QCOMPARE(insert.count(number + QLatin1Char(',')) + insert.count(number + QLatin1Char(')')), 1);
        QVERIFY2(insert.contains(names.at(i)), qPrintable(names.at(i)));
        if (i > 0)
            QVERIFY2(update.contains(names.at(i) + QLatin1Char('=') + number + QLatin1Char(',')) || update.contains(names.at(i) + QLatin1Char('=') + number + QLatin1Char(' ')), qPrintable(names.at(i)));
    }
    QVERIFY(update.endsWith(QStringLiteral("WHERE _id=?1")));
    QVERIFY(!update.contains(QStringLiteral("SET         _id")));
    // The table has exactly these columns.
    QSqlQuery query(KorvoDBAdapter::getConnection());
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM Korvo_Convo")));
    QCOMPARE(query.record().count(), 39);
    for (const QString &name : names)
        QVERIFY2(query.record().indexOf(name) >= 0, qPrintable(name));
}

void tst_KorvoConvoPersistence::newRowIds_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty table") << QList<int>{} << 1;
    QTest::newRow("gap before the largest") << QList<int>{1, 2, 7} << 8;
}

void tst_KorvoConvoPersistence::newRowIds()
{
    QFETCH(QList<int>, present);
    for (int id : present)
        QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (%1, 'x%1', 1)").arg(id)));
    KorvoConvo *convo = make(QStringLiteral("G1"), QStringLiteral("Team"), {});
    QTEST(convo->id, "expected");
}

void tst_KorvoConvoPersistence::columnDumpHoldsConstantsNullsAndNoClearTitle()
{
    KorvoConvo *convo = make(QStringLiteral("G1"), QStringLiteral("Secret Plans"), {});
    QSqlQuery query(KorvoDBAdapter::getConnection());
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM Korvo_Convo WHERE _id = %1").arg(convo->id)) && query.next());
    const QSqlRecord row = query.record();
    QVERIFY(row.value(QStringLiteral("lastUser")).isNull());
    QVERIFY(row.value(QStringLiteral("createdBy")).isNull());
    QCOMPARE(row.value(QStringLiteral("isSticky")).toInt(), 0);
    QCOMPARE(row.value(QStringLiteral("roomVersion")).toInt(), 1);
    QVERIFY(!row.value(QStringLiteral("roomKey")).isNull());
    QVERIFY(row.value(QStringLiteral("roomKey")).toByteArray().isEmpty());
    QCOMPARE(row.value(QStringLiteral("roomGeneration")).toInt(), 0);
    QCOMPARE(row.value(QStringLiteral("tdfTags")).toByteArray(), QByteArray("[]"));
    QCOMPARE(row.value(QStringLiteral("convoType")).toInt(), 2);
    for (int i = 0; i < row.count(); ++i) {
        QVERIFY2(!row.value(i).toByteArray().contains("Secret"), qPrintable(row.fieldName(i)));
    }
}

void tst_KorvoConvoPersistence::roundTrip()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    bob->setUserSigningKey(QByteArray(32, 'b'), true);
    QVERIFY(bob->id > 0 && carol->id > 0);

    KorvoConvo *direct = make(QStringLiteral("0123abcd"), QString(), {bob});
    KorvoConvo *room = make(QStringLiteral("S0123"), QStringLiteral("Room ö 用"), {bob, carol});
    KorvoConvo *group = make(QStringLiteral("G0123"), QStringLiteral("Group"), {carol});
    room->addModerator(m_fx->self);
    room->addModerator(carol);
    room->setMemberValidity(bob->serverIdHash(), QByteArray(32, 'v'));
    room->tdfTags = QJsonArray{QStringLiteral("secret"), QStringLiteral("eu")};
    room->lastTdfRefreshTime = 1234;
    room->createdBy = carol;
    room->roomPurpose = QStringLiteral("plans");
    room->createdDate = QStringLiteral("2026-12-17");
    room->rbacMask = quint64(1) << 63;
    room->convoFlags = 7;
    group->lastUser = carol;
    group->notificationData = QByteArray("\x01\x02\x00\x03", 4);
    group->unreadMessages = 4;
    group->lastInboxTimestamp = 1700000000123456;
    group->isHidden = true;
    group->pendingRecovery = 3;
    direct->isConvoStarred = true;
    direct->guiVerificationState = 2;
    for (KorvoConvo *convo : {direct, room, group}) {
        convo->dirty = true;
        QVERIFY(convo->save());
        QVERIFY(!convo->dirty);
    }

    struct Snapshot
    {
        int id, type, unread;
        qint64 t1, t2, t3, destruct, bor, refresh;
        bool hidden, starred, master;
        QString title, purpose, created, createdBy;
        quint64 flags, rbac;
        int recovery, verification;
        QByteArray notification, validity;
        QJsonArray tags;
        QList<QString> members, moderators;
    };
    auto snap = [&](KorvoConvo *c) {
        return Snapshot{c->id, c->convoType, c->unreadMessages, c->lastTimestamp, c->lastSortingTimestamp,
                        c->lastInboxTimestamp, c->destructTime, c->bor, c->lastTdfRefreshTime, c->isHidden,
                        c->isConvoStarred, c->masterOfRoom, c->title(), c->roomPurpose, c->createdDate,
                        c->createdBy ? c->createdBy->userIDHash : QString(), c->convoFlags, c->rbacMask,
                        c->pendingRecovery, c->guiVerificationState, c->notificationData,
                        c->memberValidityKey(bob->serverIdHash()), c->tdfTags, hashesOf(c->memberList()),
                        hashesOf(c->moderatorList())};
    };
    const QList<Snapshot> before = {snap(direct), snap(room), snap(group)};
    ConvoTestFixture::clearConvos();

    const QStringList ids = {QStringLiteral("0123abcd"), QStringLiteral("S0123"), QStringLiteral("G0123")};
    for (int i = 0; i < ids.size(); ++i) {
        std::unique_ptr<KorvoConvo> c = m_fx->load(ids.at(i));
        QVERIFY(c);
        const Snapshot after = snap(c.get());
        const Snapshot &b = before.at(i);
        QCOMPARE(after.id, b.id);
        QCOMPARE(after.type, b.type);
        QCOMPARE(after.unread, b.unread);
        QCOMPARE(after.t1, b.t1);
        QCOMPARE(after.t2, b.t2);
        QCOMPARE(after.t3, b.t3);
        QCOMPARE(after.destruct, b.destruct);
        QCOMPARE(after.bor, b.bor);
        QCOMPARE(after.refresh, b.refresh);
        QCOMPARE(after.hidden, b.hidden);
        QCOMPARE(after.starred, b.starred);
        QCOMPARE(after.master, b.master);
        QCOMPARE(after.title, b.title);
        QCOMPARE(after.purpose, b.purpose);
        QCOMPARE(after.created, b.created);
        QCOMPARE(after.createdBy, b.createdBy);
        QCOMPARE(after.flags, b.flags);
        QCOMPARE(after.rbac, b.rbac);
        QCOMPARE(after.recovery, b.recovery);
        QCOMPARE(after.verification, b.verification);
        QCOMPARE(after.notification, b.notification);
        QCOMPARE(after.tags, b.tags);
        QCOMPARE(after.members, b.members);
        QCOMPARE(after.moderators, b.moderators);
        QVERIFY(!c->dirty);
    }
    // Member keys: the one-to-one member's own key, the room's recorded one.
    QCOMPARE(scalar(QStringLiteral("SELECT userSigningKey FROM Korvo_ConvoUser WHERE convo = %1").arg(before[0].id))
                 .toByteArray(),
             QByteArray(32, 'b'));
    QCOMPARE(scalar(QStringLiteral("SELECT userSigningKey FROM Korvo_ConvoUser WHERE convo = %1 AND user = %2")
                        .arg(before[1].id)
                        .arg(bob->id))
                 .toByteArray(),
             QByteArray(32, 'v'));
    QCOMPARE(scalar(QStringLiteral("SELECT lastUser FROM Korvo_Convo WHERE _id = %1").arg(before[2].id)).toInt(),
             carol->id);
}

void tst_KorvoConvoPersistence::failedInsertGivesBackIdAndKeepsDirty()
{
    KorvoConvo *other = make(QStringLiteral("G1"), QStringLiteral("Other"), {});
    QCOMPARE(other->id, 1);
    QVERIFY(exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON Korvo_Convo BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    LogCapture log;
    auto convo = std::make_unique<KorvoConvo>(m_fx->session.get(), QStringLiteral("G2"), QStringLiteral("New"),
                                              QList<KorvoUser *>{}, 3600, 0, false, false, true);
    QCOMPARE(convo->id, -1);
    QVERIFY(convo->dirty);
    QVERIFY(log.contains(QStringLiteral("CONVO SAVE: Failed, NOT inserted id=2")));
    QCOMPARE(KorvoDBCaches::convoList()->findItem(QStringLiteral("G2")), nullptr);

    // Another row takes the id meanwhile; the retry must not update it.
    QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse")));
    QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID, account, unreadMessages) VALUES (2, 'x', 1, 5)")));
    convo->unreadMessages = 1;
    QVERIFY(convo->save());
    QCOMPARE(convo->id, 3);
    QCOMPARE(scalar(QStringLiteral("SELECT vGroupID FROM Korvo_Convo WHERE _id = 2")).toString(), "x");
    QCOMPARE(scalar(QStringLiteral("SELECT unreadMessages FROM Korvo_Convo WHERE _id = 2")).toInt(), 5);
    QCOMPARE(scalar(QStringLiteral("SELECT vGroupID FROM Korvo_Convo WHERE _id = 1")).toString(), "G1");
    QCOMPARE(KorvoDBCaches::convoList()->findItem(QStringLiteral("G2")), convo.release());
}

void tst_KorvoConvoPersistence::failedUpdateKeepsDirty()
{
    KorvoConvo *convo = make(QStringLiteral("G1"), QStringLiteral("Team"), {});
    QVERIFY(exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON Korvo_Convo BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    LogCapture log;
    convo->unreadMessages = 3;
    convo->dirty = true;
    QVERIFY(!convo->save());
    QVERIFY(convo->dirty);
    QVERIFY(log.contains(QStringLiteral("CONVO SAVE: Failed, NOT updated  id=1")));
    QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse")));
    QVERIFY(convo->save());
    QCOMPARE(scalar(QStringLiteral("SELECT unreadMessages FROM Korvo_Convo")).toInt(), 3);
}

void tst_KorvoConvoPersistence::pendingListActions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("mls");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("changed");
    QTest::addColumn<bool>("backupNeeded");
    QTest::newRow("added") << 1 << false << 1 << 0 << true;
    QTest::newRow("added MLS") << 1 << true << 1 << 0 << false;
    QTest::newRow("changed") << 2 << false << 0 << 1 << false;
    QTest::newRow("left, MLS") << 3 << true << 0 << 0 << false;
    QTest::newRow("left") << 3 << false << 0 << 0 << true;
    QTest::newRow("unknown") << 9 << false << 0 << 0 << false;
}

void tst_KorvoConvoPersistence::pendingListActions()
{
    QFETCH(int, action);
    QFETCH(bool, mls);
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("G1"), QStringLiteral("T"), {}, 3600, 0,
                                 false, mls, false);
    QVERIFY(!convo->persist && !convo->notify);
    KorvoDBCaches::convoList()->addIfAbsent(convo->vGroupID, convo, false);
    convo->pendingListAction = action;
    convo->unreadMessages = 2;
    convo->dirty = true;
    QSignalSpy added(KorvoDBCaches::convoList(), &KorvoNotifyList::addedItem);
    QSignalSpy changed(KorvoDBCaches::convoList(), &KorvoNotifyList::changedItem);
    KorvoConvo::flushAllPendingListUpdates();
    KorvoConvo::flushPendingListUpdate(nullptr);
    QTEST(int(added.count()), "added");
    QTEST(int(changed.count()), "changed");
    QTEST(KorvoConvo::isConvoBackupNeeded(), "backupNeeded");
    QCOMPARE(convo->pendingListAction.load(), action == 9 ? 9 : 0);
    const bool saved = action == 1 || action == 2;
    QCOMPARE(scalar(QStringLiteral("SELECT unreadMessages FROM Korvo_Convo")).toInt(), saved ? 2 : 0);
}

QTEST_GUILESS_MAIN(tst_KorvoConvoPersistence)
#include "tst_KorvoConvoPersistence.moc"
