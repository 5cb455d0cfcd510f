// Writing messages: the 36-column binding, single saves and their refusals,
// row ids, failed inserts, the four list writes and the registry.
#include "FakeMessageSession.h"
#include "MessageTestRows.h"
#include "support/LogCapture.h"

#include "database/QSQLCipherDriver.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "process/KorvoStartValues.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using KorvoCore::KorvoAccount;
using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;

class tst_KorvoMessagePersistence : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void inboxColumnsRoundTrip();
    void outboxColumnsRoundTrip();
    void conditionalColumnsAreNullByKind();
    void storedResendLoadsAsSentError();
    void orphanRowKeepsOnlyItsHead();
    void refusedTypesWriteNothing_data();
    void refusedTypesWriteNothing();
    void writesThatSucceedWithoutWriting();
    void rowIdsFollowTheHighest();
    void failedInsertOverwritesNothing();
    void bulkInsertSkipsDeletedAndRaisesMsn();
    void bulkInsertMarksDownloaded();
    void bulkInsertCommitFailureLeavesNoIds();
    void bulkUpdateOnlyStored();
    void deltaUpdateWritesReadColumns();
    void skipCleanupUpdateFlagsEveryMessage();
    void skipCleanupCommitFailureChangesNoMessage();
    void cleanupTimeIsSaved();
    void statementsListTheColumnsInOrder();
    void reusedStatementCarriesNothingOver();

private:
    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<MessageTestRows> m_rows;
};

namespace {

std::unique_ptr<KorvoOutbox> newOutbox(KorvoDBObject *convo, const QString &tMsgID = QStringLiteral("t-1"))
{
    auto message = std::make_unique<KorvoOutbox>(KorvoMessage::Unsent, 1700000000, 250, 1000,
                                                 QByteArray("key"), tMsgID, 0, 0,
                                                 QStringLiteral("user-hash"), QStringLiteral("app-hash"),
                                                 0, nullptr);
    message->vGroupID = QStringLiteral("g1");
    message->convo = convo;
    message->bodyText = QStringLiteral("hello");
    return message;
}

std::unique_ptr<KorvoInbox> newInbox(const QString &msgID, qint64 serverMSN = 0)
{
    return std::make_unique<KorvoInbox>(KorvoMessage::Downloaded, false, msgID, QStringLiteral("g1"), 1000, 0,
                                        1700000000, 17, QStringLiteral("app-hash"), QStringLiteral("user-hash"),
                                        serverMSN, nullptr, nullptr);
}

template <typename Kind>
std::unique_ptr<Kind> load(qint32 id, KorvoDBObject *convo = nullptr)
{
    auto query = MessageTestRows::rowQuery(id);
    if (!query)
        return nullptr;
    return std::make_unique<Kind>(nullptr, *query, MessageTranslationColumnIndexes(query->record()), convo);
}

QList<QPointer<KorvoMessage>> guarded(std::initializer_list<KorvoMessage *> messages)
{
    QList<QPointer<KorvoMessage>> list;
    for (KorvoMessage *m : messages)
        list << QPointer<KorvoMessage>(m);
    return list;
}

} // namespace

void tst_KorvoMessagePersistence::init()
{
    KorvoStartValues::setRuntimeMode(0);
    KorvoMessage::clearLiveMessages();
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    m_rows = std::make_unique<MessageTestRows>();
    QVERIFY(m_rows->ok);
}

void tst_KorvoMessagePersistence::cleanup()
{
    m_rows.reset();
    m_db.reset();
    KorvoStartValues::setRuntimeMode(0);
}

void tst_KorvoMessagePersistence::inboxColumnsRoundTrip()
{
    auto message = newInbox(QStringLiteral("server-id"));
    message->convo = &m_rows->convo;
    message->senderUser = &m_rows->user;
    message->senderApp = &m_rows->app;
    message->readTimestamp = 1700000100;
    message->rrReceived = true;
    message->rrTimestamp = 1700000200;
    message->bodyKey = QByteArray("\x00\x01key", 5);
    message->bodyText = QStringLiteral("J\u00fcrgen says hi");
    message->bodyData = QByteArray("\xff\x00\x10", 3);
    message->ttl = 3600;
    message->bor = 30;
    message->destructTime = 1700003600;
    message->needsSync = true;
    message->isRead = true;
    message->isMsgStarred = true;
    message->msgFileName = QStringLiteral("report.pdf");
    message->skipCleanup = true;
    message->clientMSN = 5000000000LL;
    message->isHidden = true;
    message->retryCount = 2;
    message->fieldRecord.mentionsAll = true;
    message->isUnreadError = true;
    message->isNetworkError = true;
    message->isFileUploadError = true;
    message->lastSendAttemptTimestamp = 1700000300123LL;
    QVERIFY(message->save());
    QCOMPARE(message->id, 1);
    QVERIFY(!message->dirty);
    QCOMPARE(KorvoMessage::findLiveMessage(1), message.get());
    QCOMPARE(MessageTestRows::column(1, "class").toInt(), 1);
    QCOMPARE(MessageTestRows::column(1, "mention").toInt(), 1);
    QCOMPARE(MessageTestRows::column(1, "msgFileName").toString(), QStringLiteral("report.pdf"));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "INSERT INTO Korvo_Message_Translation (cid, sourceLanguage, targetLanguage, translatedText, errorID, "
        "errorText) VALUES (1, 'de', 'en', 'translated', 4, 'partial')")));

    KorvoDBCaches::userList()->addItem(QStringLiteral("user-hash"), &m_rows->user, false);
    KorvoDBCaches::appList()->addItem(QStringLiteral("app-hash"), &m_rows->app, false);
    auto loaded = load<KorvoInbox>(1);
    KorvoDBCaches::userList()->removeItem(QStringLiteral("user-hash"));
    KorvoDBCaches::appList()->removeItem(QStringLiteral("app-hash"));
    QVERIFY(loaded);
    QCOMPARE(loaded->id, 1);
    QCOMPARE(loaded->state, 1);
    QCOMPARE(loaded->msgID, message->msgID);
    QCOMPARE(loaded->vGroupID, QStringLiteral("g1"));
    QCOMPARE(loaded->timestamp, 1700000000);
    QCOMPARE(loaded->usec, 17);
    QCOMPARE(loaded->type, 1000);
    QCOMPARE(loaded->msgClass, 1);
    QCOMPARE(loaded->readTimestamp, message->readTimestamp);
    QVERIFY(loaded->rrReceived);
    QCOMPARE(loaded->rrTimestamp, message->rrTimestamp);
    QCOMPARE(loaded->senderAppID, QStringLiteral("app-hash"));
    QCOMPARE(loaded->senderUserID, QStringLiteral("user-hash"));
    QCOMPARE(loaded->bodyKey, message->bodyKey);
    QCOMPARE(loaded->bodyText, message->bodyText);
    QCOMPARE(loaded->bodyData, message->bodyData);
    QCOMPARE(loaded->ttl, 3600);
    QCOMPARE(loaded->bor, 30);
    QCOMPARE(loaded->destructTime, 1700003600);
    QVERIFY(loaded->needsSync && loaded->isRead && loaded->isMsgStarred && loaded->skipCleanup);
    QVERIFY(loaded->isHidden && loaded->isUnreadError && loaded->isNetworkError && loaded->isFileUploadError);
    QCOMPARE(loaded->clientMSN, 5000000000LL);
    QCOMPARE(loaded->retryCount, 2);
    QCOMPARE(loaded->lastSendAttemptTimestamp, 1700000300123LL);
    QCOMPARE(loaded->convo.data(), &m_rows->convo);
    QCOMPARE(loaded->senderUser.data(), &m_rows->user);
    QCOMPARE(loaded->senderApp.data(), &m_rows->app);
    QCOMPARE(loaded->translatedText, QStringLiteral("translated"));
    QCOMPARE(loaded->sourceLanguage, QStringLiteral("de"));
    QCOMPARE(loaded->targetLanguage, QStringLiteral("en"));
    QCOMPARE(loaded->translationErrorId, 4);
    QCOMPARE(loaded->translationErrorText, QStringLiteral("partial"));
    QCOMPARE(loaded->unlockStatus, 1);
    // Derived from the body, never read back.
    QVERIFY(loaded->msgFileName.isEmpty());
    QVERIFY(!loaded->fieldRecord.mentionsAll);
}

void tst_KorvoMessagePersistence::outboxColumnsRoundTrip()
{
    auto message = newOutbox(&m_rows->convo);
    message->state = KorvoMessage::Sent;
    message->msgID = QStringLiteral("server-id");
    message->clientMSN = 12;
    message->lastSendAttemptTimestamp = 99;
    QVERIFY(message->save());
    QCOMPARE(MessageTestRows::column(message->id, "class").toInt(), 2);
    QCOMPARE(MessageTestRows::column(message->id, "mention").toInt(), 0);

    auto loaded = load<KorvoOutbox>(message->id, &m_rows->convo);
    QVERIFY(loaded);
    QCOMPARE(loaded->state, 4);
    QCOMPARE(loaded->tMsgID, QStringLiteral("t-1"));
    QCOMPARE(loaded->msgID, QStringLiteral("server-id"));
    QCOMPARE(loaded->msgId(), QStringLiteral("server-id"));
    QCOMPARE(loaded->usec, 250);
    QCOMPARE(loaded->bodyText, QStringLiteral("hello"));
    QCOMPARE(loaded->clientMSN, 12);
    QCOMPARE(loaded->lastSendAttemptTimestamp, 99);
    QVERIFY(loaded->senderUser.isNull()); // an outbox does not resolve its sender
    QVERIFY(loaded->translatedText.isEmpty());

    // An update rewrites the row in place.
    message->isRead = true;
    message->dirty = true;
    QVERIFY(message->save());
    QCOMPARE(MessageTestRows::rowCount(), 1);
    QCOMPARE(MessageTestRows::column(message->id, "isRead").toInt(), 1);
}

void tst_KorvoMessagePersistence::conditionalColumnsAreNullByKind()
{
    // One statement serves both kinds in a bulk write: what the inbox bound
    // must not reach the outbox's row and the reverse.
    auto received = newInbox(QStringLiteral("in"));
    received->convo = &m_rows->convo;
    received->senderUser = &m_rows->user;
    received->senderApp = &m_rows->app;
    received->tMsgID = QStringLiteral("never-stored");
    auto sent = newOutbox(&m_rows->convo, QStringLiteral("t-out"));
    sent->senderUser = &m_rows->user;
    sent->senderApp = &m_rows->app;
    KorvoDBObject unstoredConvo; // id -1
    auto orphan = newOutbox(&unstoredConvo, QStringLiteral("t-orphan"));
    QCOMPARE(KorvoMessage::bulkInsert(guarded({received.get(), sent.get(), orphan.get()}), false, nullptr), 3);

    struct Expect { KorvoMessage *message; QVariant convo, appSender, userSender, tMsgID; };
    const Expect rows[] = {
        {received.get(), 1, 3, 7, QVariant()},
        {sent.get(), 1, QVariant(), QVariant(), QStringLiteral("t-out")},
        {orphan.get(), QVariant(), QVariant(), QVariant(), QStringLiteral("t-orphan")},
    };
    for (const Expect &row : rows) {
        const qint32 id = row.message->id;
        for (const auto &[name, expected] : {std::pair{"convo", row.convo}, std::pair{"appSender", row.appSender},
                                             std::pair{"userSender", row.userSender}, std::pair{"tMsgID", row.tMsgID}}) {
            const QVariant value = MessageTestRows::column(id, name);
            if (expected.isValid())
                QCOMPARE(value.toString(), expected.toString());
            else
                QVERIFY2(value.isNull(), qPrintable(QStringLiteral("%1 of row %2").arg(QLatin1String(name)).arg(id)));
        }
    }
}

void tst_KorvoMessagePersistence::storedResendLoadsAsSentError()
{
    auto message = newOutbox(&m_rows->convo);
    message->state = KorvoMessage::Resend;
    QVERIFY(message->save());
    QCOMPARE(MessageTestRows::column(message->id, "state").toInt(), 6);
    QCOMPARE(load<KorvoOutbox>(message->id, &m_rows->convo)->state, 3);
}

void tst_KorvoMessagePersistence::orphanRowKeepsOnlyItsHead()
{
    auto message = newInbox(QStringLiteral("orphan"));
    message->vGroupID = QStringLiteral("gone");
    message->bodyText = QStringLiteral("not read");
    QVERIFY(message->save());
    LogCapture log;
    auto loaded = load<KorvoInbox>(message->id);
    QVERIFY(log.contains(QStringLiteral("ORPHAN MESSAGE: Has no convo.")));
    QCOMPARE(loaded->msgID, QStringLiteral("orphan"));
    QCOMPARE(loaded->type, 1000);
    QVERIFY(loaded->bodyText.isEmpty());
    QVERIFY(loaded->convo.isNull());
}

void tst_KorvoMessagePersistence::refusedTypesWriteNothing_data()
{
    QTest::addColumn<bool>("inbox");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("bodyText");
    QTest::addColumn<bool>("written");
    for (const int type : {4011, 4012, 4013, 4014, 4005, 4017, 9000, 9100})
        QTest::addRow("outbox %d", type) << false << type << "x" << false;
    QTest::newRow("inbox 9100") << true << 9100 << "x" << false;
    QTest::newRow("outbox leave room") << false << 4003 << "x" << false;
    QTest::newRow("inbox leave room") << true << 4003 << "x" << true;
    QTest::newRow("call without text") << false << 7000 << "" << false;
    QTest::newRow("call with text") << false << 7000 << "Call ended" << true;
    QTest::newRow("read receipt") << false << 9200 << "" << true;
}

void tst_KorvoMessagePersistence::refusedTypesWriteNothing()
{
    QFETCH(bool, inbox);
    QFETCH(int, type);
    QFETCH(QString, bodyText);
    QFETCH(bool, written);
    std::unique_ptr<KorvoMessage> message;
    if (inbox)
        message = newInbox(QStringLiteral("m"));
    else
        message = newOutbox(&m_rows->convo);
    message->type = type;
    message->bodyText = bodyText;
    message->dirty = true;
    QCOMPARE(message->save(), written);
    QCOMPARE(MessageTestRows::rowCount(), written ? 1 : 0);
    QCOMPARE(message->id == -1, !written);
}

void tst_KorvoMessagePersistence::writesThatSucceedWithoutWriting()
{
    auto quiet = newOutbox(&m_rows->convo);
    quiet->persist = false;
    QVERIFY(quiet->save());
    QCOMPARE(quiet->id, -1);

    auto deleted = newOutbox(&m_rows->convo);
    deleted->markDeleted();
    QVERIFY(!deleted->save());

    auto noConvo = newOutbox(nullptr);
    QVERIFY(!noConvo->save());

    KorvoStartValues::setRuntimeMode(2);
    auto message = newOutbox(&m_rows->convo);
    QVERIFY(message->save());
    QCOMPARE(KorvoMessage::bulkInsert(guarded({message.get(), quiet.get()}), true, nullptr), 2);
    QCOMPARE(KorvoMessage::bulkUpdate(guarded({message.get()}), true, nullptr), 1);
    QCOMPARE(KorvoMessage::deltaUpdate({message.get()}), 1);
    QCOMPARE(KorvoMessage::updateSkipCleanup({message.get()}, true), 1);
    QCOMPARE(message->id, -1);
    QCOMPARE(message->state, int(KorvoMessage::Unsent));
    QCOMPARE(MessageTestRows::rowCount(), 0);
}

void tst_KorvoMessagePersistence::rowIdsFollowTheHighest()
{
    auto first = newOutbox(&m_rows->convo);
    QVERIFY(first->save());
    QCOMPARE(first->id, 1);
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Message (_id, type) VALUES (41, '1000')")));
    auto next = newOutbox(&m_rows->convo);
    QVERIFY(next->save());
    QCOMPARE(next->id, 42);
    QCOMPARE(KorvoMessage::nextMessageId(), 43);
}

void tst_KorvoMessagePersistence::failedInsertOverwritesNothing()
{
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON Korvo_Message WHEN NEW.tMsgID = 'refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
    auto first = newOutbox(&m_rows->convo, QStringLiteral("refused"));
    {
        LogCapture log;
        QVERIFY(!first->save());
        QVERIFY(log.contains(QStringLiteral("MESSAGE SAVE: Failed, NOT inserted id=1, lasterror=")));
    }
    QCOMPARE(first->id, -1);
    QVERIFY(first->needsSave());
    QCOMPARE(KorvoMessage::findLiveMessage(1), nullptr);

    auto second = newOutbox(&m_rows->convo, QStringLiteral("second"));
    QVERIFY(second->save());
    QCOMPARE(second->id, 1);
    QCOMPARE(KorvoMessage::findLiveMessage(1), second.get());

    first->tMsgID = QStringLiteral("first");
    QVERIFY(first->save());
    QCOMPARE(first->id, 2);
    QCOMPARE(MessageTestRows::column(1, "tMsgID").toString(), QStringLiteral("second"));
    QCOMPARE(MessageTestRows::column(2, "tMsgID").toString(), QStringLiteral("first"));

    // The same in a bulk write: the refused row takes no id, the next row
    // takes the one it would have had.
    auto refused = newOutbox(&m_rows->convo, QStringLiteral("refused"));
    auto third = newOutbox(&m_rows->convo, QStringLiteral("third"));
    QCOMPARE(KorvoMessage::bulkInsert(guarded({refused.get(), third.get()}), false, nullptr), 1);
    QCOMPARE(refused->id, -1);
    QCOMPARE(third->id, 3);
    QCOMPARE(KorvoMessage::findLiveMessage(3), third.get());
    refused->tMsgID = QStringLiteral("fourth");
    QVERIFY(refused->save());
    QCOMPARE(refused->id, 4);
    QCOMPARE(MessageTestRows::rowCount(), 4);
}

void tst_KorvoMessagePersistence::bulkInsertSkipsDeletedAndRaisesMsn()
{
    KorvoAccount account;
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("UPDATE Korvo_Account SET lastMsgId = 10 WHERE _id = 1")));
    account.id = 1;
    account.lastServerMSN = 10;
    FakeMessageSession session;
    session.setAccount(&account);

    auto deleted = newInbox(QStringLiteral("deleted"), 50);
    deleted->markDeleted();
    auto fresh = newInbox(QStringLiteral("fresh"), 40);
    LogCapture log;
    QCOMPARE(KorvoMessage::bulkInsert(guarded({deleted.get(), fresh.get()}), false, &session), 1);
    QVERIFY(log.contains(QStringLiteral("BULK INSERT MESSAGE: Failed, Omitted message that has previously been deleted.")));
    QCOMPARE(MessageTestRows::rowCount(), 1);
    QCOMPARE(deleted->id, -1);
    QCOMPARE(fresh->id, 1);
    QCOMPARE(account.lastServerMSN, 50);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT lastMsgId FROM Korvo_Account")).toLongLong(), 50);

    // A second run of the same list omits the stored message.
    QCOMPARE(KorvoMessage::bulkInsert(guarded({fresh.get()}), false, &session), 0);
    QVERIFY(log.contains(QStringLiteral("BULK INSERT MESSAGE: Failed, Omitted message that has already been inserted.")));
}

void tst_KorvoMessagePersistence::bulkInsertMarksDownloaded()
{
    auto message = newInbox(QStringLiteral("m"));
    message->state = KorvoMessage::Undownloaded;
    QCOMPARE(KorvoMessage::bulkInsert(guarded({message.get(), nullptr}), true, nullptr), 1);
    QCOMPARE(message->state, 1);
    QVERIFY(message->dirty); // bulk writes never clear it
    QCOMPARE(MessageTestRows::column(message->id, "state").toInt(), 1);
}

void tst_KorvoMessagePersistence::bulkInsertCommitFailureLeavesNoIds()
{
    // A deferred foreign-key violation lets every row in and fails the commit.
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("CREATE TABLE test_parent (id INTEGER PRIMARY KEY)")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TABLE test_child (p INTEGER REFERENCES test_parent(id) DEFERRABLE INITIALLY DEFERRED)")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TRIGGER doom AFTER INSERT ON Korvo_Message WHEN NEW.msgID = 'doomed' "
        "BEGIN INSERT INTO test_child VALUES (99); END")));
    KorvoAccount account;
    account.id = 1;
    FakeMessageSession session;
    session.setAccount(&account);

    auto ok = newInbox(QStringLiteral("ok"), 70);
    auto doomed = newInbox(QStringLiteral("doomed"), 71);
    {
        LogCapture log;
        QCOMPARE(KorvoMessage::bulkInsert(guarded({ok.get(), doomed.get()}), false, &session), 0);
        QVERIFY(log.contains(QStringLiteral("BULK INSERT MESSAGE: Failed, transaction commit failure.")));
    }
    QCOMPARE(ok->id, -1);
    QCOMPARE(doomed->id, -1);
    QCOMPARE(KorvoMessage::findLiveMessage(1), nullptr);
    QCOMPARE(KorvoMessage::findLiveMessage(2), nullptr);
    QCOMPARE(MessageTestRows::rowCount(), 0);
    QCOMPARE(account.lastServerMSN, 0);

    // The connection is usable again and the survivor can be written.
    QVERIFY(ok->save());
    QCOMPARE(ok->id, 1);
    QCOMPARE(MessageTestRows::rowCount(), 1);
}

void tst_KorvoMessagePersistence::bulkUpdateOnlyStored()
{
    KorvoAccount account;
    account.id = 1;
    FakeMessageSession session;
    session.setAccount(&account);
    auto stored = newInbox(QStringLiteral("stored"), 80);
    stored->state = KorvoMessage::Undownloaded;
    QVERIFY(stored->save());
    stored->bodyText = QStringLiteral("changed");
    auto fresh = newInbox(QStringLiteral("fresh"), 90);
    LogCapture log;
    QCOMPARE(KorvoMessage::bulkUpdate(guarded({stored.get(), fresh.get()}), true, &session), 1);
    QVERIFY(log.contains(QStringLiteral(
        "BULK UPDATE MESSAGE: Failed, Omitted message as it is INSERT (New) rather than an UPDATE (Existing).")));
    QCOMPARE(fresh->id, -1);
    QCOMPARE(MessageTestRows::rowCount(), 1);
    QCOMPARE(MessageTestRows::column(stored->id, "bodyText").toString(), QStringLiteral("changed"));
    QCOMPARE(MessageTestRows::column(stored->id, "state").toInt(), 1);
    QCOMPARE(account.lastServerMSN, 80);
}

void tst_KorvoMessagePersistence::deltaUpdateWritesReadColumns()
{
    auto stored = newInbox(QStringLiteral("stored"));
    QVERIFY(stored->save());
    stored->isRead = true;
    stored->readTimestamp = 1700000500;
    stored->ttl = 60;
    stored->destructTime = 1700000560;
    stored->bor = 5;
    stored->bodyText = QStringLiteral("not written by a delta");
    auto fresh = newInbox(QStringLiteral("fresh"));
    QCOMPARE(KorvoMessage::deltaUpdate({stored.get(), fresh.get()}), 1);
    const qint32 id = stored->id;
    QCOMPARE(MessageTestRows::column(id, "isRead").toInt(), 1);
    QCOMPARE(MessageTestRows::column(id, "readTimestamp").toInt(), 1700000500);
    QCOMPARE(MessageTestRows::column(id, "ttl").toInt(), 60);
    QCOMPARE(MessageTestRows::column(id, "destructTime").toInt(), 1700000560);
    QCOMPARE(MessageTestRows::column(id, "bor").toInt(), 5);
    QVERIFY(MessageTestRows::column(id, "bodyText").toString().isEmpty());
}

void tst_KorvoMessagePersistence::skipCleanupUpdateFlagsEveryMessage()
{
    auto stored = newInbox(QStringLiteral("stored"));
    QVERIFY(stored->save());
    auto fresh = newInbox(QStringLiteral("fresh"));
    QCOMPARE(KorvoMessage::updateSkipCleanup({stored.get(), fresh.get()}, true), 1);
    QVERIFY(stored->skipCleanup && stored->dirty);
    QVERIFY(fresh->skipCleanup && fresh->dirty);
    QCOMPARE(MessageTestRows::column(stored->id, "skipCleanup").toInt(), 1);
}

void tst_KorvoMessagePersistence::skipCleanupCommitFailureChangesNoMessage()
{
    auto stored = newInbox(QStringLiteral("stored"));
    QVERIFY(stored->save());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("CREATE TABLE test_parent (id INTEGER PRIMARY KEY)")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TABLE test_child (p INTEGER REFERENCES test_parent(id) DEFERRABLE INITIALLY DEFERRED)")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TRIGGER doom AFTER UPDATE ON Korvo_Message BEGIN INSERT INTO test_child VALUES (99); END")));
    LogCapture log;
    QCOMPARE(KorvoMessage::updateSkipCleanup({stored.get()}, true), 0);
    QVERIFY(log.contains(QStringLiteral("SKIP CLEANUP UPDATE: Failed, transaction commit failure.")));
    QVERIFY(!stored->skipCleanup);
    QVERIFY(!stored->dirty);
    QCOMPARE(MessageTestRows::column(stored->id, "skipCleanup").toInt(), 0);
}

void tst_KorvoMessagePersistence::cleanupTimeIsSaved()
{
    auto received = newInbox(QStringLiteral("in"));
    QVERIFY(received->save());
    received->setCleanupTime(1700009999);
    QVERIFY(!received->dirty);
    QCOMPARE(MessageTestRows::column(received->id, "destructTime").toInt(), 1700009999);

    auto sent = newOutbox(&m_rows->convo);
    QVERIFY(sent->save());
    sent->setCleanupTime(1700008888);
    QCOMPARE(MessageTestRows::column(sent->id, "destructTime").toInt(), 1700008888);
}

void tst_KorvoMessagePersistence::statementsListTheColumnsInOrder()
{
    // Parameters are numbered by the column's place, so both statements take
    // the same positional binds.
    const QString insert = KorvoMessage::insertStatement();
    QVERIFY(insert.startsWith(QStringLiteral("INSERT INTO Korvo_Message(_id,msgID,vGroupID,state,class,")));
    QVERIFY(insert.contains(QStringLiteral("isFileUploadError,lastSendAttemptTimestamp) VALUES(?1,?2,?3,")));
    QVERIFY(insert.endsWith(QStringLiteral(",?35,?36)")));
    QCOMPARE(insert.count(QLatin1Char('?')), 36);
    const QString update = KorvoMessage::updateStatement();
    QVERIFY(update.startsWith(QStringLiteral("UPDATE Korvo_Message SET msgID=?2,vGroupID=?3,state=?4,")));
    QVERIFY(update.endsWith(QStringLiteral("lastSendAttemptTimestamp=?36 WHERE _id=?1")));
    QCOMPARE(update.count(QLatin1Char('?')), 36);
    QCOMPARE(KorvoMessage::deltaUpdateStatement(),
             QStringLiteral("UPDATE Korvo_Message SET readTimestamp=?2, ttl=?3, "
                            "destructTime=?4, isRead=?5, bor=?6 WHERE _id=?1"));
}

// The driver hands a finished statement out again for the same text. A
// message saved after one that filled every column, a schema change and a
// refused insert must write exactly the row it writes on a fresh statement.
void tst_KorvoMessagePersistence::reusedStatementCarriesNothingOver()
{
    const auto plain = [](const QString &msgID) {
        auto message = newInbox(msgID);
        message->bodyText = QStringLiteral("plain");
        return message;
    };
    auto reference = plain(QStringLiteral("reference"));
    QVERIFY(reference->save());

    auto full = newOutbox(&m_rows->convo, QStringLiteral("t-full"));
    full->bodyKey = QByteArray("full-key");
    full->bodyData = QByteArray("\x01\x02", 2);
    full->msgFileName = QStringLiteral("full.pdf");
    full->clientMSN = 77;
    full->retryCount = 3;
    full->isMsgStarred = full->skipCleanup = full->isHidden = full->isNetworkError = true;
    full->lastSendAttemptTimestamp = 123456789;
    QVERIFY(full->save());

    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("ALTER TABLE Korvo_Message ADD COLUMN probe INTEGER")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON Korvo_Message WHEN NEW.msgID = 'refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
    auto refused = newInbox(QStringLiteral("refused"));
    refused->convo = &m_rows->convo;
    refused->senderUser = &m_rows->user;
    refused->senderApp = &m_rows->app;
    refused->bodyText = QStringLiteral("refused text");
    refused->isRead = refused->needsSync = true;
    {
        LogCapture log;
        QVERIFY(!refused->save());
    }

    auto *driver = static_cast<QSQLCipherDriver *>(KorvoDBAdapter::getConnection().driver());
    const int compiled = driver->statementsCompiled();
    auto again = plain(QStringLiteral("again"));
    QVERIFY(again->save());
    QCOMPARE(driver->statementsCompiled(), compiled); // the statement was reused

    QSqlQuery rows(KorvoDBAdapter::getConnection());
    QVERIFY(rows.exec(QStringLiteral("SELECT * FROM Korvo_Message WHERE _id IN (%1, %2) ORDER BY _id")
                          .arg(reference->id)
                          .arg(again->id)));
    QVERIFY(rows.next());
    const QSqlRecord expected = rows.record();
    QVERIFY(rows.next());
    const QSqlRecord actual = rows.record();
    for (int i = 0; i < expected.count(); ++i) {
        const QString name = expected.fieldName(i);
        if (name == QLatin1String("_id") || name == QLatin1String("msgID"))
            continue;
        QVERIFY2(expected.value(i) == actual.value(i) && expected.isNull(i) == actual.isNull(i), qPrintable(name));
    }

    // An update after the refused insert rewrites the row as a fresh one would.
    full->bodyText = QStringLiteral("edited");
    full->dirty = true;
    QVERIFY(full->save());
    QCOMPARE(MessageTestRows::column(full->id, "bodyText").toString(), QStringLiteral("edited"));
    QCOMPARE(MessageTestRows::column(full->id, "tMsgID").toString(), QStringLiteral("t-full"));
    QCOMPARE(MessageTestRows::column(full->id, "convo").toInt(), 1);
    QVERIFY(MessageTestRows::column(full->id, "appSender").isNull());
    QCOMPARE(MessageTestRows::rowCount(), 3);
}

QTEST_GUILESS_MAIN(tst_KorvoMessagePersistence)
#include "tst_KorvoMessagePersistence.moc"
