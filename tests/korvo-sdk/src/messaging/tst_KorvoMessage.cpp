// The message record's vocabularies, texts and small operations.
#include "FakeMessageSession.h"

#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>
#include <QJsonDocument>
#include <QTest>

using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;

class tst_KorvoMessage : public QObject
{
    Q_OBJECT

private slots:
    void typeNamesAndClasses_data();
    void typeNamesAndClasses();
    void stateNames_data();
    void stateNames();
    void roomControlTypes_data();
    void roomControlTypes();
    void canResend_data();
    void canResend();
    void timestampKey_data();
    void timestampKey();
    void inboxCleanupTime_data();
    void inboxCleanupTime();
    void newMessageDestructTime_data();
    void newMessageDestructTime();
    void destructPendingAndCleanupState();
    void msgIdOfEachKind();
    void mentionsFromJson_data();
    void mentionsFromJson();
    void mentionsResolveUsersAndSelf();
    void clearContentWipesTheRecord();
    void decodeResult();
    void dateTextsNameTheSender();
};

namespace {

std::unique_ptr<KorvoOutbox> outbox(qint32 type, qint32 timestamp = 1000, qint32 ttl = 0)
{
    return std::make_unique<KorvoOutbox>(KorvoMessage::Unsent, timestamp, 0, type, QByteArray(),
                                         QStringLiteral("t-1"), ttl, 0, QString(), QString(), 0,
                                         nullptr);
}

std::unique_ptr<KorvoInbox> inbox(qint32 type)
{
    return std::make_unique<KorvoInbox>(KorvoMessage::Downloaded, false, QStringLiteral("m-1"),
                                        QString(), type, 0, 1000, 0, QString(), QString(), 0,
                                        nullptr, nullptr);
}

} // namespace

void tst_KorvoMessage::typeNamesAndClasses_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("msgClass");
    QTest::newRow("decrypt error") << -1000 << "MsgType_DecryptError" << 0;
    QTest::newRow("text") << 1000 << "MsgType_Text" << 1;
    QTest::newRow("key verification") << 3000 << "MsgClass_KeyVerification" << 2;
    QTest::newRow("recovery response") << 4007 << "MsgType_Ctrl_RecoveryResponse" << 3;
    QTest::newRow("4008 unknown") << 4008 << "MsgType_Unsupported" << 8;
    QTest::newRow("4009 unknown") << 4009 << "MsgType_Unsupported" << 8;
    QTest::newRow("4010 unknown") << 4010 << "MsgType_Unsupported" << 8;
    QTest::newRow("delete message") << 4011 << "MsgType_Ctrl_DeleteMessage" << 3;
    QTest::newRow("mls download") << 4500 << "MsgType_Ctrl_MlsDownloadMessage" << 3;
    QTest::newRow("identity warning") << 5000 << "MsgType_Ctrl_IdentityWarning" << 3;
    QTest::newRow("file") << 6000 << "MsgType_File_FileShare" << 4;
    QTest::newRow("call declined") << 7005 << "MsgType_CallDeclined" << 5;
    QTest::newRow("7006 unknown") << 7006 << "MsgType_Unsupported" << 8;
    QTest::newRow("location") << 8000 << "MsgType_Location" << 6;
    QTest::newRow("reaction") << 9100 << "MsgType_Edit_Reaction" << 7;
    QTest::newRow("read receipt") << 9200 << "MsgType_ReadReceipt" << 7;
    QTest::newRow("zero") << 0 << "MsgType_Unsupported" << 8;
}

void tst_KorvoMessage::typeNamesAndClasses()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(int, msgClass);
    QCOMPARE(KorvoMessage::msgTypeToString(type), name);
    QCOMPARE(KorvoMessage::msgClassForType(type), msgClass);
    QCOMPARE(outbox(type)->msgClass, msgClass);
}

void tst_KorvoMessage::stateNames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "UNDOWNLOADED";
    QTest::newRow("1") << 1 << "DOWNLOADED";
    QTest::newRow("2") << 2 << "UNSENT";
    QTest::newRow("3") << 3 << "SENT ERROR";
    QTest::newRow("4") << 4 << "SENT";
    QTest::newRow("5 has no name") << 5 << "UNKNOWN";
    QTest::newRow("6") << 6 << "RESEND";
    QTest::newRow("7") << 7 << "UNKNOWN";
    QTest::newRow("-1") << -1 << "UNKNOWN";
}

void tst_KorvoMessage::stateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(KorvoMessage::msgStateToString(state), name);
}

void tst_KorvoMessage::roomControlTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withoutDelete");
    QTest::addColumn<bool>("withDelete");
    QTest::newRow("create dm") << 4000 << false << false;
    QTest::newRow("create room") << 4001 << true << true;
    QTest::newRow("modify params") << 4004 << true << true;
    QTest::newRow("delete room") << 4005 << false << true;
    QTest::newRow("recovery request") << 4006 << false << false;
    QTest::newRow("text") << 1000 << false << false;
}

void tst_KorvoMessage::roomControlTypes()
{
    QFETCH(int, type);
    QFETCH(bool, withoutDelete);
    QFETCH(bool, withDelete);
    QCOMPARE(KorvoMessage::isRoomControlMsgType(type, false), withoutDelete);
    QCOMPARE(KorvoMessage::isRoomControlMsgType(type, true), withDelete);
}

void tst_KorvoMessage::canResend_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("expected");
    QTest::newRow("sent error, 2 retries") << 3 << 2 << true;
    QTest::newRow("sent error, none yet") << 3 << 0 << true;
    QTest::newRow("sent error, 3 retries") << 3 << 3 << false;
    QTest::newRow("unsent") << 2 << 0 << false;
    QTest::newRow("resend queued") << 6 << 0 << false;
    QTest::newRow("sent") << 4 << 0 << false;
}

void tst_KorvoMessage::canResend()
{
    QFETCH(int, state);
    QFETCH(int, retries);
    QFETCH(bool, expected);
    auto message = outbox(1000);
    message->state = state;
    message->retryCount = retries;
    QCOMPARE(message->canResend(), expected);
}

void tst_KorvoMessage::timestampKey_data()
{
    QTest::addColumn<int>("timestamp");
    QTest::addColumn<int>("usec");
    QTest::addColumn<QString>("key");
    QTest::newRow("small usec padded") << 5 << 42 << "5.000042";
    QTest::newRow("largest usec") << 12 << 999999 << "12.999999";
    QTest::newRow("whole second") << 1700000000 << 0 << "1700000000.000000";
}

void tst_KorvoMessage::timestampKey()
{
    QFETCH(int, timestamp);
    QFETCH(int, usec);
    QFETCH(QString, key);
    auto message = outbox(1000, timestamp);
    message->usec = usec;
    QCOMPARE(message->timestampKey(), key);

    message->origSendTimestamp = quint64(timestamp) * 1000000 + quint64(usec);
    QCOMPARE(message->origSendTimestampText(), key);
}

void tst_KorvoMessage::inboxCleanupTime_data()
{
    QTest::addColumn<int>("ttl");
    QTest::addColumn<int>("destructTime");
    QTest::addColumn<int>("expected");
    QTest::newRow("no ttl, any destruct time") << 0 << 5000 << 0;
    QTest::newRow("no ttl, pending") << 0 << -3 << 0;
    QTest::newRow("ttl, destruct time set") << 10 << 5000 << 5000;
    QTest::newRow("ttl, destruct time zero") << 10 << 0 << 0;
    QTest::newRow("ttl, pending goes at once") << 10 << -3 << 1001;
    QTest::newRow("ttl, none goes at once") << 10 << -1 << 1001;
}

void tst_KorvoMessage::inboxCleanupTime()
{
    QFETCH(int, ttl);
    QFETCH(int, destructTime);
    QFETCH(int, expected);
    auto message = inbox(1000);
    message->ttl = ttl;
    message->destructTime = destructTime;
    QCOMPARE(message->getCleanupTime(), expected);

    auto sent = outbox(1000);
    sent->ttl = ttl;
    sent->destructTime = destructTime;
    QCOMPARE(sent->getCleanupTime(), destructTime);
}

void tst_KorvoMessage::newMessageDestructTime_data()
{
    QTest::addColumn<int>("timestamp");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<int>("destructTime");
    QTest::newRow("no ttl") << 1000 << 0 << 0;
    QTest::newRow("ttl 60") << 1000 << 60 << 1060;
}

void tst_KorvoMessage::newMessageDestructTime()
{
    QFETCH(int, timestamp);
    QFETCH(int, ttl);
    QFETCH(int, destructTime);
    QCOMPARE(outbox(1000, timestamp, ttl)->destructTime, destructTime);
    // Built from received fields: no destruct time until one is given.
    QCOMPARE(inbox(1000)->destructTime, -1);
}

void tst_KorvoMessage::destructPendingAndCleanupState()
{
    auto message = inbox(1000);
    message->persist = false;
    QCOMPARE(message->cleanupState(), 0);
    message->destructTime = 1500;
    QCOMPARE(message->cleanupState(), 1);
    QCOMPARE(message->secondsUntilDestruct(1400), 100);
    QCOMPARE(message->secondsUntilDestruct(1600), 0);
    message->unlockDone = true;
    message->setDestructPending();
    QCOMPARE(message->destructTime, -3);
    QCOMPARE(message->prevDestructTime, 1500);
    QVERIFY(!message->unlockDone);
    QCOMPARE(message->cleanupState(), 2);
    message->markDeleted();
    QCOMPARE(message->cleanupState(), 3);
}

void tst_KorvoMessage::msgIdOfEachKind()
{
    auto sent = outbox(1000);
    QCOMPARE(sent->msgId(), QStringLiteral("t-1"));
    sent->persist = false;
    sent->setMsgID(QStringLiteral("server-1"), false);
    QVERIFY(sent->dirty);
    QCOMPARE(sent->msgId(), QStringLiteral("server-1"));

    auto received = inbox(1000);
    received->tMsgID = QStringLiteral("t-2");
    received->msgID.clear();
    QCOMPARE(received->msgId(), QString());
    QVERIFY(received->isInbox());
    QVERIFY(!sent->isInbox());
}

void tst_KorvoMessage::mentionsFromJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("added");
    QTest::addColumn<bool>("mentionsAll");
    // The text is "hello there" (11 code units).
    QTest::newRow("whole text") << R"([{"start":0,"stop":11}])" << 1 << false;
    QTest::newRow("stop one past the end") << R"([{"start":0,"stop":12}])" << 0 << false;
    QTest::newRow("empty range") << R"([{"start":3,"stop":3}])" << 0 << false;
    QTest::newRow("start at the end") << R"([{"start":11,"stop":12}])" << 0 << false;
    QTest::newRow("negative start") << R"([{"start":-1,"stop":4}])" << 0 << false;
    QTest::newRow("no range") << R"([{"mentionAll":true}])" << 0 << false;
    QTest::newRow("everyone without a user") << R"([{"mentionAll":true,"start":0,"stop":5}])" << 1 << true;
    QTest::newRow("only the valid one of two") << R"([{"start":0,"stop":5},{"start":6,"stop":20}])" << 1 << false;
    QTest::newRow("empty array") << "[]" << 0 << false;
}

void tst_KorvoMessage::mentionsFromJson()
{
    QFETCH(QString, json);
    QFETCH(int, added);
    QFETCH(bool, mentionsAll);
    KorvoCore::KorvoMessageFieldRecord record;
    record.addMentionsFromJson(QStringLiteral("hello there"), QJsonDocument::fromJson(json.toUtf8()).array(),
                               nullptr);
    QCOMPARE(record.mentions.size(), added);
    QCOMPARE(record.mentionsAll, mentionsAll);
    QVERIFY(!record.mentionsSelf);
}

void tst_KorvoMessage::mentionsResolveUsersAndSelf()
{
    FakeMessageSession session;
    KorvoDBObject self;
    KorvoDBObject bob;
    session.self = &self;
    session.users.insert(QStringLiteral("me"), &self);
    session.users.insert(QStringLiteral("bob"), &bob);

    KorvoCore::KorvoMessageFieldRecord record;
    record.mentionsAll = true; // adding never clears a flag
    const QJsonArray mentions = QJsonDocument::fromJson(
        R"([{"userId":"bob","start":0,"stop":3},{"userId":"me","start":4,"stop":6},
            {"userId":"nobody","start":0,"stop":2}])").array();
    record.addMentionsFromJson(QStringLiteral("bob me"), mentions, &session);
    QCOMPARE(record.mentions.size(), 3);
    QCOMPARE(record.mentions.at(0).user.data(), &bob);
    QVERIFY(!record.mentions.at(0).isSelf);
    QCOMPARE(record.mentions.at(1).user.data(), &self);
    QVERIFY(record.mentions.at(1).isSelf);
    QVERIFY(record.mentions.at(2).user.isNull());
    QVERIFY(record.mentionsSelf);
    QVERIFY(record.mentionsAll);
}

void tst_KorvoMessage::clearContentWipesTheRecord()
{
    auto message = outbox(1000, 1000, 60);
    message->persist = false;
    message->msgID = QStringLiteral("m");
    message->bodyText = QStringLiteral("secret words");
    message->bodyData = "body";
    message->bodyKey = "key";
    message->isRead = true;
    message->skipCleanup = true;
    message->clientMSN = 9;
    message->unlockStatus = 5;
    message->fieldRecord.mentionsSelf = true;
    KorvoDBObject convo;
    message->convo = &convo;
    message->clearContent();
    QCOMPARE(message->state, 0);
    QVERIFY(message->msgID.isEmpty() && message->tMsgID.isEmpty() && message->bodyText.isEmpty());
    QVERIFY(message->bodyData.isEmpty() && message->bodyKey.isEmpty());
    QCOMPARE(message->destructTime, -1);
    QCOMPARE(message->msgClass, 8);
    QCOMPARE(message->type, 0);
    QCOMPARE(message->ttl, 0);
    QCOMPARE(message->clientMSN, 0);
    QCOMPARE(message->unlockStatus, 1);
    QVERIFY(!message->isRead && !message->skipCleanup);
    QVERIFY(!message->fieldRecord.mentionsSelf);
    QVERIFY(message->convo.isNull());
}

void tst_KorvoMessage::decodeResult()
{
    const KorvoCore::KorvoDecodeResult result = KorvoMessage::makeDecodeResult(-3, 17);
    QCOMPARE(result.status, -3);
    QCOMPARE(result.reserved, 0);
    QCOMPARE(result.errorKind, 17);
    QVERIFY(result.text.isEmpty());
}

void tst_KorvoMessage::dateTextsNameTheSender()
{
    const qint32 now = qint32(QDateTime::currentSecsSinceEpoch());
    auto sent = outbox(1000, now);
    QVERIFY(sent->dateText().startsWith(QStringLiteral("You - Today, ")));

    auto received = inbox(1000);
    received->timestamp = now - 86400;
    QVERIFY(received->dateText().startsWith(QStringLiteral("Yesterday, ")));
    QCOMPARE(received->dateTimeText(), QLocale::system().toString(QDateTime::fromSecsSinceEpoch(now - 86400),
                                                                  QLocale::ShortFormat));
    KorvoDBObject bob;
    bob.setProperty("userID", QStringLiteral("bob"));
    received->senderUser = &bob;
    QVERIFY(received->dateText().startsWith(QStringLiteral("bob - Yesterday, ")));
    QVERIFY(received->dateTimeText().startsWith(QStringLiteral("bob\n")));
}

QTEST_GUILESS_MAIN(tst_KorvoMessage)
#include "tst_KorvoMessage.moc"
