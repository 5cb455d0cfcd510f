// Operations on existing messages: send status, read marks, removal,
// the missing-message diagnostics and look-alike user ids.
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "FakeUserSession.h"
#include "MessageTestRows.h"

#include "MessageBody.pb.h"
#include "database/KorvoDBCleanup.h"
#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "support/LogCapture.h"

#include <QTest>

using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;

class tst_KorvoMessageOps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void outboxStatus_data();
    void outboxStatus();
    void applySendResult_data();
    void applySendResult();
    void markRead_data();
    void markRead();
    void setDestructTimeKeepsARunningOne();
    void suspectUserIds_data();
    void suspectUserIds();
    void purgeUnlinksAndRemovesLocalCopies();
    void removeMessageLeavesSyncedCopiesInTheList();
    void expiredFileMessageTakesItsAttachment();
    void cacheHistoryIsBounded();
    void missingMessagesAreBounded();
    void decodeModes();
    void unreadErrorMark();
    void reactionModelFollowsTheBody();
    void dumpKeepsTextsOut();
    void suspectMembersInMemberOrder();
    void translationFields();

private:
    std::unique_ptr<KorvoOutbox> outbox(qint32 state, qint32 retries = 0);

    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<MessageTestRows> m_rows;
    FakeMessageSession m_session;
    FakeMessageServices m_services;
};

void tst_KorvoMessageOps::initTestCase()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    m_rows = std::make_unique<MessageTestRows>();
    QVERIFY(m_rows->ok);
}

void tst_KorvoMessageOps::cleanupTestCase()
{
    KorvoDBCleanup::setFileMessageExpiry({});
    m_rows.reset();
    m_db.reset();
}

void tst_KorvoMessageOps::init()
{
    m_session.servicesAbove = &m_services;
    m_services.resendManager = true;
    m_services.autoResend = false;
    m_services.maxBor = 0;
    m_services.calls.clear();
    m_services.scheduled.clear();
    m_services.fileCommands.clear();
    m_services.earliestDestruct = 0;
}

std::unique_ptr<KorvoOutbox> tst_KorvoMessageOps::outbox(qint32 state, qint32 retries)
{
    auto message = std::make_unique<KorvoOutbox>(state, 1000, 0, 1000, QByteArray(), QStringLiteral("t-1"), 0, 0,
                                                 QString(), QString(), 0, &m_session);
    message->persist = false;
    message->retryCount = retries;
    return message;
}

void tst_KorvoMessageOps::outboxStatus_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("scheduled");
    QTest::addColumn<int>("status");
    QTest::newRow("unsent is sending") << 2 << 0 << false << 2;
    QTest::newRow("resend is sending") << 6 << 0 << false << 2;
    QTest::newRow("scheduled error is sending") << 3 << 5 << true << 2;
    QTest::newRow("error, 2 retries") << 3 << 2 << false << 1;
    QTest::newRow("error, 3 retries") << 3 << 3 << false << 4;
    QTest::newRow("sent") << 4 << 0 << false << 3;
    QTest::newRow("downloaded") << 1 << 0 << false << 3;
    QTest::newRow("state 5") << 5 << 0 << false << 3;
    QTest::newRow("undownloaded") << 0 << 0 << false << 3;
}

void tst_KorvoMessageOps::outboxStatus()
{
    QFETCH(int, state);
    QFETCH(int, retries);
    QFETCH(bool, scheduled);
    QFETCH(int, status);
    m_services.autoResend = true;
    auto message = outbox(state, retries);
    if (scheduled)
        m_services.scheduled << message.get();
    QCOMPARE(message->outboxStatus(), status);
    QCOMPARE(message->isFailedFinal(), state == 3 && retries > 2);
    QCOMPARE(message->isSent(), !scheduled && (state == 1 || state == 4 || state == 5));

    auto received = std::make_unique<KorvoInbox>(state, false, QStringLiteral("m"), QString(), 1000, 0, 1000, 0,
                                                 QString(), QString(), 0, nullptr, &m_session);
    QCOMPARE(received->outboxStatus(), 0);
    QVERIFY(!received->isSending());
}

void tst_KorvoMessageOps::applySendResult_data()
{
    QTest::addColumn<bool>("manager");
    QTest::addColumn<bool>("autoResend");
    QTest::addColumn<bool>("networkError");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("networkErrorAfter");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("success") << true << true << false << 0 << 4 << 1 << false << QStringList{"completed"};
    QTest::newRow("success without manager") << false << true << false << 0 << 4 << 1 << false << QStringList{};
    QTest::newRow("offline, auto resend") << true << true << false << 2002 << 6 << 0 << true
                                          << QStringList{"schedule 2002"};
    QTest::newRow("offline, no auto resend") << true << false << false << 2002 << 3 << 2 << true
                                             << QStringList{"schedule 2002"};
    QTest::newRow("network again reschedules") << true << true << true << -100 << 6 << 0 << true
                                               << QStringList{"reschedule -100"};
    QTest::newRow("18 without manager") << false << true << false << 18 << 3 << 2 << true << QStringList{};
    QTest::newRow("81 after network error") << true << true << true << 81 << 3 << 2 << false
                                            << QStringList{"unschedule save"};
    QTest::newRow("76 without network error") << true << true << false << 76 << 3 << 2 << false << QStringList{};
    QTest::newRow("other code") << true << true << false << 13 << 3 << 2 << false << QStringList{};
}

void tst_KorvoMessageOps::applySendResult()
{
    QFETCH(bool, manager);
    QFETCH(bool, autoResend);
    QFETCH(bool, networkError);
    QFETCH(int, code);
    QFETCH(int, state);
    QFETCH(int, retries);
    QFETCH(bool, networkErrorAfter);
    QFETCH(QStringList, calls);
    m_services.resendManager = manager;
    m_services.autoResend = autoResend;
    auto message = outbox(KorvoMessage::Unsent, 1);
    message->isNetworkError = networkError;
    message->applySendResult(code);
    QCOMPARE(message->state, state);
    QCOMPARE(message->retryCount, retries);
    QCOMPARE(message->isNetworkError, networkErrorAfter);
    QCOMPARE(m_services.calls, calls);

    // Received messages have no send result.
    auto received = std::make_unique<KorvoInbox>(1, false, QStringLiteral("m"), QString(), 1000, 0, 1000, 0,
                                                 QString(), QString(), 0, nullptr, &m_session);
    received->applySendResult(code);
    QCOMPARE(received->state, 1);
}

void tst_KorvoMessageOps::markRead_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("bor");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<int>("destructTime");
    QTest::addColumn<int>("maxBor");
    QTest::addColumn<int>("borAfter");
    QTest::addColumn<int>("ttlAfter");
    QTest::addColumn<int>("destructAfter");
    // Read at 2000.
    QTest::newRow("policy gives burn-on-read") << 1000 << 0 << 0 << 0 << 30 << 30 << 30 << 2030;
    QTest::newRow("policy caps a longer bor") << 6000 << 90 << 0 << 0 << 30 << 30 << 30 << 2030;
    QTest::newRow("earlier destruct time kept") << 1000 << 30 << 60 << 2010 << 0 << 30 << 30 << 2010;
    QTest::newRow("later destruct time replaced") << 8000 << 30 << 600 << 2600 << 0 << 30 << 30 << 2030;
    QTest::newRow("no bor, no policy") << 1000 << 0 << 60 << 1060 << 0 << 0 << 60 << 1060;
    QTest::newRow("control only read") << 4002 << 30 << 60 << 1060 << 10 << 30 << 60 << 1060;
}

void tst_KorvoMessageOps::markRead()
{
    QFETCH(int, type);
    QFETCH(int, bor);
    QFETCH(int, ttl);
    QFETCH(int, destructTime);
    QFETCH(int, maxBor);
    QFETCH(int, borAfter);
    QFETCH(int, ttlAfter);
    QFETCH(int, destructAfter);
    m_services.maxBor = maxBor;
    auto message = std::make_unique<KorvoInbox>(1, false, QStringLiteral("m"), QStringLiteral("g1"), type, 0, 1000, 0,
                                                QString(), QString(), 0, nullptr, &m_session);
    message->persist = false;
    message->bor = bor;
    message->ttl = ttl;
    message->destructTime = destructTime;
    message->markRead(2000, false);
    QVERIFY(message->isRead);
    QCOMPARE(message->readTimestamp, 2000);
    QCOMPARE(message->bor, borAfter);
    QCOMPARE(message->ttl, ttlAfter);
    QCOMPARE(message->destructTime, destructAfter);
    QCOMPARE(m_services.earliestDestruct, borAfter > 0 && type != 4002 ? qint64(destructAfter) : 0);

    // A second mark changes nothing.
    message->markRead(3000, false);
    QCOMPARE(message->readTimestamp, 2000);
}

void tst_KorvoMessageOps::setDestructTimeKeepsARunningOne()
{
    auto message = outbox(KorvoMessage::Sent);
    message->ttl = 60;
    message->destructTime = 1060;
    message->setDestructTime(5000);
    QCOMPARE(message->destructTime, 1060);
    message->setDestructTime(1030);
    QCOMPARE(message->destructTime, 1030);
    message->ttl = 0;
    message->setDestructTime(5000);
    QCOMPARE(message->destructTime, 5000);
}

void tst_KorvoMessageOps::suspectUserIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("suspect");
    QTest::newRow("latin, digits, punctuation") << "bob.smith+1@example.org" << false;
    QTest::newRow("latin and cyrillic") << QString::fromUtf8("b\u043Eb@example.org") << true;
    QTest::newRow("latin and greek") << QString::fromUtf8("\u03B1lice") << true;
    QTest::newRow("cyrillic only") << QString::fromUtf8("\u0431\u043E\u0431") << false;
    QTest::newRow("ipa letter") << QString::fromUtf8("\u0251lice") << true;
    QTest::newRow("fraction") << QString::fromUtf8("x\u00BD") << true;
    QTest::newRow("small capital") << QString::fromUtf8("\u1D00") << true;
    QTest::newRow("roman numeral") << QString::fromUtf8("\u2160") << true;
    QTest::newRow("empty") << "" << false;
}

void tst_KorvoMessageOps::suspectUserIds()
{
    QFETCH(QString, text);
    QFETCH(bool, suspect);
    QCOMPARE(KorvoMessage::isSuspectUserId(text), suspect);
}

void tst_KorvoMessageOps::purgeUnlinksAndRemovesLocalCopies()
{
    auto older = outbox(KorvoMessage::Sent);
    auto middle = outbox(KorvoMessage::Sent);
    auto newer = outbox(KorvoMessage::Sent);
    older->newerMessage = middle.get();
    middle->olderMessage = older.get();
    middle->newerMessage = newer.get();
    newer->olderMessage = middle.get();
    middle->persist = true;
    middle->type = 6000;
    middle->convo = &m_rows->convo;
    middle->vGroupID = QStringLiteral("g1");
    FileInfo first;
    first.localFiles = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    FileInfo second;
    second.locations << FileLocation{QStringLiteral("guid-2"), QString(), QByteArray("k"), 1};
    middle->fileEntries = {first, second};
    middle->bodyText = QStringLiteral("x");
    QVERIFY(middle->save());
    const qint32 id = middle->id;
    QCOMPARE(KorvoMessage::findLiveMessage(id), middle.get());

    middle->purge(true);
    QCOMPARE(older->newerMessage, newer.get());
    QCOMPARE(newer->olderMessage, older.get());
    QVERIFY(!middle->olderMessage && !middle->newerMessage);
    QVERIFY(!KorvoMessage::findLiveMessage(id));
    QVERIFY(middle->deleted);
    QVERIFY(middle->bodyText.isEmpty());
    QCOMPARE(m_services.fileCommands.size(), 3);
    QCOMPARE(m_services.fileCommands.at(0), qMakePair(4, QStringLiteral("a")));
    QCOMPARE(m_services.fileCommands.at(2), qMakePair(4, QStringLiteral("guid-2")));
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE _id = %1").arg(id))
                 .toInt(),
             0);

    // Purged once: a second purge does nothing.
    middle->purge(true);
    QCOMPARE(m_services.fileCommands.size(), 3);
}

void tst_KorvoMessageOps::removeMessageLeavesSyncedCopiesInTheList()
{
    KorvoMessageList &list = *m_services.list;
    auto synced = std::make_unique<KorvoInbox>(1, false, QStringLiteral("m-s"), QStringLiteral("g1"), 1000, 0, 1000, 0,
                                               QString(), QString(), 0, nullptr, &m_session);
    synced->persist = false;
    synced->isSyncedOutbox = true;
    list.addItem(QStringLiteral("m-s"), synced.get(), false);
    synced->removeMessage(true);
    QVERIFY(synced->deleted);
    QVERIFY(list.findItem(QStringLiteral("m-s")));
    QVERIFY(synced->removalReason.isEmpty());

    auto plain = std::make_unique<KorvoInbox>(1, false, QStringLiteral("m-p"), QStringLiteral("g1"), 1000, 0, 1000, 0,
                                              QString(), QString(), 0, nullptr, &m_session);
    plain->persist = false;
    list.addItem(QStringLiteral("m-p"), plain.get(), false);
    plain->removeMessage(true);
    QVERIFY(!list.findItem(QStringLiteral("m-p")));
    QCOMPARE(plain->removalReason, QStringLiteral("other"));

    // Not from the database: only marked deleted.
    auto kept = outbox(KorvoMessage::Sent);
    kept->removeMessage(false);
    QVERIFY(kept->deleted);
    list.removeItem(QStringLiteral("m-s"));
}

void tst_KorvoMessageOps::expiredFileMessageTakesItsAttachment()
{
    MessageBody body;
    auto *meta = body.mutable_file()->mutable_filemetadata();
    meta->set_name("a.txt");
    meta->set_guid("guid-exp");
    meta->set_key("k");
    KorvoOutbox message(KorvoMessage::Sent, 1000, 0, 6000, QByteArray("key"), QStringLiteral("t-e"), 60, 0,
                        QString(), QString(), 0, &m_session);
    message.vGroupID = QStringLiteral("g1");
    message.convo = &m_rows->convo;
    message.bodyData = MessageBodyCodec::serialize(body);
    QVERIFY(message.save());
    const qint32 id = message.id;
    KorvoMessage::clearLiveMessages(); // the expiry loads the row itself

    KorvoMessage::installFileMessageExpiry(&m_session);
    KorvoDBCleanup::expireFileMessages(5000);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE _id = %1").arg(id))
                 .toInt(),
             0);
    QCOMPARE(m_services.fileCommands, (QList<QPair<qint32, QString>>{{4, QStringLiteral("guid-exp")}}));
}

void tst_KorvoMessageOps::cacheHistoryIsBounded()
{
    KorvoLog::setProduction(false);
    LogCapture log;
    KorvoMessage::noteMessageCached(QStringLiteral("first"));
    for (int i = 0; i < 10000; ++i)
        KorvoMessage::noteMessageCached(QStringLiteral("id-%1").arg(i));
    // "first" was dropped as the 10001st id arrived: it now counts as missing.
    KorvoMessage::reportMissingMessage(QStringLiteral("first"));
    QVERIFY(log.contains(QStringLiteral("Missing message detected \"first\" at")));
    KorvoMessage::reportMissingMessage(QStringLiteral("id-9999"));
    QVERIFY(log.contains(QStringLiteral("Missing message \"id-9999\" found in cache history at")));
    KorvoMessage::noteMessageCached(QStringLiteral("first"));
    QVERIFY(log.contains(QStringLiteral("Message \"first\" was cached after being missing since")));

    // Under redaction the ids are not written.
    KorvoLog::setProduction(true);
    KorvoMessage::reportMissingMessage(QStringLiteral("secret-id"));
    QVERIFY(log.contains(QStringLiteral("Missing message detected \"<redacted>\" at")));
    QVERIFY(!log.contains(QStringLiteral("secret-id")));
    KorvoLog::resetProduction();
}

void tst_KorvoMessageOps::missingMessagesAreBounded()
{
    KorvoLog::setProduction(false);
    LogCapture log;
    for (int i = 0; i < 10001; ++i)
        KorvoMessage::reportMissingMessage(QStringLiteral("gone-%1").arg(i));
    QCOMPARE(log.count(QStringLiteral("Reached max missing messages size: (10001), clearing all")), 1);
    // The map was emptied: an id seen before is new again.
    KorvoMessage::reportMissingMessage(QStringLiteral("gone-1"));
    QCOMPARE(log.count(QStringLiteral("Missing message detected \"gone-1\"")), 2);
    KorvoLog::resetProduction();
}

void tst_KorvoMessageOps::decodeModes()
{
    auto message = outbox(KorvoMessage::Sent);
    QVERIFY(message->setDecodeMode(0));
    QVERIFY(message->setDecodeMode(2));
    QVERIFY(!message->setDecodeMode(3));
    QVERIFY(!message->setDecodeMode(-1));
    QCOMPARE(message->decodeMode, 2);
}

void tst_KorvoMessageOps::unreadErrorMark()
{
    auto message = outbox(KorvoMessage::SentError);
    LogCapture log;
    message->checkUnreadErrors(false); // unchanged: nothing at all
    QVERIFY(log.lines().isEmpty());
    message->checkUnreadErrors(true);
    QVERIFY(message->isUnreadError);
    QVERIFY(log.contains(QStringLiteral("CHECK UNREAD ERRORS: setting unreadError = true")));
    QVERIFY(log.contains(QStringLiteral("CHECK UNREAD ERRORS: Convo is null")));
    message->checkUnreadErrors(false);
    QVERIFY(!message->isUnreadError);
}

// The reactions model is rebuilt with each decode of a text or location
// and goes with the message.
void tst_KorvoMessageOps::reactionModelFollowsTheBody()
{
    MessageBody body;
    body.mutable_text()->set_text("hi");
    body.add_reactions()->set_identifier("thumbs-up");
    auto message = outbox(KorvoMessage::Sent);
    message->bodyData = MessageBodyCodec::serialize(body);
    message->initializeFromCachedData(false, false);
    QPointer<QObject> first = message->reactionList;
    QVERIFY(first);
    QCOMPARE(first->objectName(), QStringLiteral("reactions:1"));

    body.clear_reactions();
    message->bodyData = MessageBodyCodec::serialize(body);
    message->initializeFromCachedData(false, false);
    QVERIFY(!message->reactionList); // a body without reactions has no model
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);                 // the old one was released

    message->resetReactionList();
    QPointer<QObject> empty = message->reactionList;
    QVERIFY(empty);
    QCOMPARE(empty->objectName(), QStringLiteral("reactions:0"));
    message->purge(false);
    QVERIFY(!message->reactionList);

    message->resetReactionList();
    QPointer<QObject> last = message->reactionList;
    message.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!last);

    m_session.servicesAbove = nullptr; // none: no model
    auto plain = outbox(KorvoMessage::Sent);
    plain->resetReactionList();
    QVERIFY(!plain->reactionList);
}

void tst_KorvoMessageOps::dumpKeepsTextsOut()
{
    auto message = outbox(KorvoMessage::Sent);
    message->convo = &m_rows->convo;
    message->vGroupID = QStringLiteral("g1");
    message->type = 6000;
    message->msgClass = 4;
    message->msgID = QStringLiteral("id-9");
    message->usec = 7;
    message->isMsgStarred = true;
    message->bodyText = QStringLiteral("a secret text");
    message->msgFileName = QStringLiteral("plans.pdf");
    KorvoLog::setEmulateProduction(true);
    LogCapture log;
    message->dumpInfo();
    KorvoLog::setEmulateProduction(false);
    const QStringList lines = log.lines(QtDebugMsg);
    QCOMPARE(lines.size(), 19);
    QVERIFY(lines.contains(QStringLiteral("Convo ID        : 1 (g1)")));
    QVERIFY(lines.contains(QStringLiteral("MsgType         : 6000")));
    QVERIFY(lines.contains(QStringLiteral("Message ID      : id-9")));
    QVERIFY(lines.contains(QStringLiteral("Msg Time        : 1000.7")));
    QVERIFY(lines.contains(QStringLiteral("Starred Flag    : true")));
    QVERIFY(lines.contains(QStringLiteral("Read Flag       : false")));
    QVERIFY(lines.contains(QStringLiteral("Message Text    : <redacted>")));
    QVERIFY(lines.contains(QStringLiteral("File Name       : <redacted>")));
    QVERIFY(!log.contains(QStringLiteral("secret")));
    QVERIFY(!log.contains(QStringLiteral("plans")));
}

void tst_KorvoMessageOps::suspectMembersInMemberOrder()
{
    FakeUserSession users;
    // Latin "a" with Cyrillic "а", then a plain one, then Greek with Latin.
    const QStringList ids{QStringLiteral("b\u0430d@example.com"), QStringLiteral("plain@example.com"),
                          QStringLiteral("\u03b1lpha@example.com")};
    auto convo = std::make_unique<KorvoCore::KorvoConvo>(&users, QStringLiteral("G") + QString(63, QLatin1Char('c')));
    QList<KorvoCore::KorvoUser *> members;
    for (const QString &id : ids) {
        members << KorvoCore::KorvoUser::userForUserId(id, &users);
        convo->addMember(members.last());
    }
    const QList<KorvoCore::KorvoUser *> suspects = KorvoMessage::findSuspectUsers(convo.get());
    QCOMPARE(suspects, (QList<KorvoCore::KorvoUser *>{members[0], members[2]}));
    QVERIFY(KorvoMessage::findSuspectUsers(nullptr).isEmpty());
    convo.reset();
    KorvoCore::KorvoUser::clearCache();
}

void tst_KorvoMessageOps::translationFields()
{
    auto message = outbox(KorvoMessage::Sent);
    message->dirty = false;
    QVERIFY(!message->hasTranslation());
    message->setTranslationErrorId(3);
    QVERIFY(message->hasTranslation());
    QVERIFY(!message->dirty);
    message->clearTranslation();
    message->setTranslatedText(QStringLiteral("hola"));
    message->setSourceLanguage(QStringLiteral("en"));
    message->setTargetLanguage(QStringLiteral("es"));
    message->setTranslationErrorText(QStringLiteral("none"));
    QVERIFY(message->hasTranslation());
    QCOMPARE(message->translatedText, QStringLiteral("hola"));
    QVERIFY(!message->dirty);
}

QTEST_GUILESS_MAIN(tst_KorvoMessageOps)
#include "tst_KorvoMessageOps.moc"
