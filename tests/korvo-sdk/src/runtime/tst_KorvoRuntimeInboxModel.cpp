// The runtime's answers to the incoming routing, read from real records in a
// temporary account database: the facts of received messages, the questions
// about conversations, and whole routes through the router that create,
// fill and clean conversations.
#include "../messaging/ConvoTestSupport.h"
#include "../messaging/FakeMessageSession.h"
#include "../messageservice/SubscriberTestDoubles.h"

#include "MessageBody.pb.h"
#include "messageservice/KorvoInboxFacts.h"
#include "messageservice/KorvoInboxRouter.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messaging/KorvoConvoNotifier.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "runtime/KorvoRuntimeInboxModel.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoInbox;
using KorvoCore::KorvoInboxFacts;
using KorvoCore::KorvoInboxRouter;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoMsgSubscriberMgr;
using KorvoCore::KorvoOutbox;
using KorvoCore::KorvoRuntimeInboxModel;
using KorvoCore::KorvoUser;

class tst_KorvoRuntimeInboxModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void factsOfReceivedMessages();
    void factsOfMessagesFromOwnDevices();
    void derivedIdentifierMatchesConversations();
    void conversationQuestions();
    void conversationChanges();
    void bodyDebugTextNamesFieldsOnly();

    void textFromStrangerOpensConversation();
    void laterTextsOfPeerAreKept();
    void textFromNonMemberIsRemoved();
    void copyFromOwnDeviceStaysAsOutbox();
    void readReceiptForUnknownConversationIsRemoved();
    void otherNetworkPeerIsToldRetentionOnce();
    void deferredSenderSavesWriteTheSameRow();

private:
    // The sender's stored row, every column.
    static QVariantList storedUserRow(const KorvoUser *user);
    KorvoInbox *received(const QString &msgID, const QString &vGroupID, int type, KorvoUser *sender);
    KorvoConvo *makeConvo(const QString &vGroupID, const QList<KorvoUser *> &members, bool isMls = false);
    QString oneToOneId(KorvoUser *peer) const;
    // Routes the message through the router with the runtime's model and the
    // test's subscriber.
    void route(KorvoMessage *message);

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
    std::unique_ptr<KorvoRuntimeInboxModel> m_model;
    std::unique_ptr<RecordingSubscriber> m_texts;
    KorvoMsgSubscriberMgr m_registry;
    QList<KorvoMessage *> m_owned;
    KorvoUser *m_bob = nullptr;
    KorvoUser *m_carol = nullptr;
    int m_serial = 0;
};

void tst_KorvoRuntimeInboxModel::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    m_messages->sharedContext = m_fx->session->cryptoContext();
    m_messages->usersSession = m_fx->session.get();
    m_messages->self = m_fx->self;
    KorvoConvo::setMessageSession(m_messages.get());
    KorvoRuntimeInboxModel::Hooks hooks;
    hooks.session = [this] { return static_cast<const KorvoCore::KorvoUserSession *>(m_fx->session.get()); };
    m_model = std::make_unique<KorvoRuntimeInboxModel>(hooks);
    m_texts = std::make_unique<RecordingSubscriber>(QStringLiteral("texts"), QList<int>{1000, 9000});
    m_registry.append(m_texts.get());
    m_bob = m_fx->user(QStringLiteral("bob@example.com"));
    m_carol = m_fx->user(QStringLiteral("carol@example.com"));
    QVERIFY(m_bob && m_carol);
}

void tst_KorvoRuntimeInboxModel::cleanup()
{
    m_registry.clear();
    for (const QString &key : KorvoDBCaches::convoList()->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
            convo->messageList.clear();
    }
    qDeleteAll(m_owned);
    m_owned.clear();
    KorvoMessage::clearLiveMessages();
    KorvoConvo::clearMlsMigrationRoutes();
    KorvoConvo::setMessageSession(nullptr);
    m_model.reset();
    m_texts.reset();
    m_fx.reset();
    m_messages.reset();
}

KorvoInbox *tst_KorvoRuntimeInboxModel::received(const QString &msgID, const QString &vGroupID, int type,
                                                 KorvoUser *sender)
{
    auto *message = new KorvoInbox(KorvoMessage::Downloaded, false, msgID, vGroupID, type, 0,
                                   1700000000 + (++m_serial), 0, QStringLiteral("sender-app"),
                                   sender ? sender->userId() : QString(), 100 + m_serial, sender, m_messages.get());
    message->senderUser = sender;
    message->bodyText = QStringLiteral("hello");
    m_owned.append(message);
    return message;
}

KorvoConvo *tst_KorvoRuntimeInboxModel::makeConvo(const QString &vGroupID, const QList<KorvoUser *> &members,
                                                  bool isMls)
{
    auto *convo = new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("title"), members, 3600, 0, true,
                                 isMls, true);
    KorvoConvo::convoAdd(vGroupID, convo, false);
    return convo;
}

QString tst_KorvoRuntimeInboxModel::oneToOneId(KorvoUser *peer) const
{
    return KorvoConvo::computeVGroupID(m_fx->session.get(), {peer}, false);
}

void tst_KorvoRuntimeInboxModel::route(KorvoMessage *message)
{
    KorvoInboxFacts facts = m_model->factsFor(message);
    KorvoInboxRouter router(m_registry, *m_model, KorvoInboxRouter::Options());
    QVERIFY(router.processInbox(facts));
}

// ---- facts ----

void tst_KorvoRuntimeInboxModel::factsOfReceivedMessages()
{
    KorvoInbox *message = received(QStringLiteral("m1"), QStringLiteral("S-room"), 1000, m_bob);
    message->setProperty("korvoRecoveryMessage", true);
    KorvoInboxFacts facts = m_model->factsFor(message);
    QCOMPARE(facts.message, message);
    QCOMPARE(facts.vGroupID, QStringLiteral("S-room"));
    QCOMPARE(facts.msgType, 1000);
    QCOMPARE(facts.msgClass, 1);
    QCOMPARE(facts.transport, 1);
    QCOMPARE(facts.timestamp, message->timestamp);
    QVERIFY(facts.hasSender);
    QCOMPARE(facts.senderUserId, QStringLiteral("bob@example.com"));
    QCOMPARE(facts.senderServerIdHash, m_bob->serverIdHash());
    QVERIFY(!facts.senderServerIdHash.isEmpty());
    // No application record: the message's own application id.
    QCOMPARE(facts.senderAppIdHash, QStringLiteral("sender-app"));
    QVERIFY(facts.senderSigningKeyEmpty);
    QVERIFY(facts.isRecoveryMessage);
    QVERIFY(!facts.fromRecoveryResponse);
    QVERIFY(!facts.isFromSelf);
    QVERIFY(!facts.hasSelfOutbox);
    QVERIFY(!facts.deleted);

    // The MLS handler marks its own; a signing key on record is seen.
    message->setProperty("korvoTransport", 2);
    m_bob->setUserSigningKey(QByteArray(32, '\x11'), false);
    facts = m_model->factsFor(message);
    QCOMPARE(facts.transport, 2);
    QVERIFY(!facts.senderSigningKeyEmpty);

    // Without a sender record.
    facts = m_model->factsFor(received(QStringLiteral("m2"), QStringLiteral("S-room"), 1000, nullptr));
    QVERIFY(!facts.hasSender);
    QVERIFY(facts.senderUserId.isEmpty());
    QCOMPARE(m_model->factsFor(nullptr).message, nullptr);
}

void tst_KorvoRuntimeInboxModel::factsOfMessagesFromOwnDevices()
{
    const QString id = oneToOneId(m_bob);
    KorvoInbox *message = received(QStringLiteral("own-1"), id, 1000, m_fx->self);
    message->ttl = 60;
    message->isSyncedOutbox = true;
    message->targetUserList.append(m_bob);
    message->syncedOutbox = message->makeSyncedOutbox();
    QVERIFY(message->syncedOutbox);

    const KorvoInboxFacts facts = m_model->factsFor(message);
    QVERIFY(facts.isFromSelf);
    QVERIFY(facts.hasSelfOutbox);
    QVERIFY(!facts.selfOutboxDeleted);
    QCOMPARE(facts.selfOutboxType, 1000);
    QCOMPARE(facts.selfOutboxTtl, 60);
    QCOMPARE(facts.selfOutboxTimestamp, message->timestamp);
    QCOMPARE(facts.selfOutboxTargetUserId, QStringLiteral("bob@example.com"));
    QCOMPARE(facts.senderServerIdHash, m_model->selfServerIdHash());
    message->releaseSyncedOutbox();
}

void tst_KorvoRuntimeInboxModel::derivedIdentifierMatchesConversations()
{
    QCOMPARE(m_model->selfUserId(), QStringLiteral("alice@example.com"));
    QCOMPARE(m_model->selfServerIdHash(), m_fx->self->serverIdHash());
    const QString derived = m_model->memberDerivedVGroupID(QStringLiteral("bob@example.com"));
    QCOMPARE(derived, oneToOneId(m_bob));
    QCOMPARE(KorvoConvo::convoTypeForVGroupID(derived), int(KorvoConvo::OneToOne));
    QVERIFY(derived != m_model->memberDerivedVGroupID(QStringLiteral("carol@example.com")));
    QVERIFY(m_model->memberDerivedVGroupID(QString()).isEmpty());
}

void tst_KorvoRuntimeInboxModel::conversationQuestions()
{
    KorvoConvo *room = makeConvo(QStringLiteral("S0001"), {m_bob, m_carol});
    room->addModerator(m_bob, false);
    KorvoConvo *dm = makeConvo(oneToOneId(m_bob), {m_bob});
    KorvoConvo *mls = makeConvo(QStringLiteral("G0002"), {m_carol}, true);
    const QString unknown = QStringLiteral("S-unknown");

    QVERIFY(m_model->convoExists(room->vGroupID));
    QVERIFY(!m_model->convoExists(unknown));
    QVERIFY(m_model->isMlsConvo(mls->vGroupID));
    QVERIFY(!m_model->isMlsConvo(room->vGroupID));
    QVERIFY(!m_model->isMlsConvo(unknown));
    QVERIFY(m_model->isConvoDeleted(unknown));
    QVERIFY(!m_model->isConvoDeleted(room->vGroupID));

    QVERIFY(m_model->hasMember(room->vGroupID, m_carol->serverIdHash()));
    QVERIFY(!m_model->hasMember(dm->vGroupID, m_carol->serverIdHash()));
    QVERIFY(!m_model->hasMember(room->vGroupID, QString()));
    QVERIFY(!m_model->hasMember(unknown, m_bob->serverIdHash()));
    QCOMPARE(m_model->memberCount(room->vGroupID), 2);
    QCOMPARE(m_model->memberCount(unknown), 0);
    QVERIFY(m_model->hasModerators(room->vGroupID));
    QVERIFY(!m_model->hasModerators(dm->vGroupID));
    QVERIFY(m_model->isModerator(room->vGroupID, QStringLiteral("bob@example.com")));
    QVERIFY(!m_model->isModerator(room->vGroupID, QStringLiteral("carol@example.com")));
    QCOMPARE(m_model->convoTitle(room->vGroupID), room->title());
    QCOMPARE(m_model->memberListText(room->vGroupID), room->memberIdList());
    QVERIFY(m_model->memberListText(room->vGroupID).contains(QStringLiteral("carol@example.com")));

    // Room state: one-to-one and MLS count as synced, a room without events not.
    QVERIFY(m_model->hasRoomStateEvents(dm->vGroupID));
    QVERIFY(m_model->hasRoomStateEvents(mls->vGroupID));
    QVERIFY(!m_model->hasRoomStateEvents(room->vGroupID));
    QVERIFY(!m_model->hasRoomStateEvents(unknown));

    // Deleted rooms are remembered in the tombstone table.
    QVERIFY(!m_model->isConvoInTombstone(QStringLiteral("S-gone")));
    QVERIFY(MessagingTestDatabase::exec(
            QStringLiteral("INSERT INTO Korvo_Tombstone (vgroupId, timestamp) VALUES ('S-gone', 1)")));
    QVERIFY(m_model->isConvoInTombstone(QStringLiteral("S-gone")));
    QVERIFY(!m_model->isConvoInTombstone(QStringLiteral("S-gone' OR '1'='1")));
    QVERIFY(!m_model->isConvoInTombstone(QString()));

    // A legacy conversation upgraded to an MLS one leads there.
    KorvoConvo::addMlsMigrationRoute(QStringLiteral("S-legacy"), mls->mlsChatId(), 1700000000);
    QCOMPARE(m_model->upgradedConvoFor(QStringLiteral("S-legacy")), mls->vGroupID);
    QVERIFY(m_model->upgradedConvoFor(unknown).isEmpty());
}

void tst_KorvoRuntimeInboxModel::conversationChanges()
{
    KorvoConvo *dm = makeConvo(oneToOneId(m_bob), {});
    QCOMPARE(m_model->changeState(dm->vGroupID), 0);
    m_model->setChangeState(dm->vGroupID, 2);
    QCOMPARE(m_model->changeState(dm->vGroupID), 2);
    m_model->setChangeState(QStringLiteral("S-unknown"), 1);
    QCOMPARE(m_model->changeState(QStringLiteral("S-unknown")), 0);

    KorvoInbox *message = received(QStringLiteral("kv"), dm->vGroupID, 3000, m_bob);
    const KorvoInboxFacts facts = m_model->factsFor(message);
    m_model->addSenderAsMember(dm->vGroupID, facts, 1700000500);
    QVERIFY(dm->isMember(m_bob));

    m_model->setLastRecoverTime(dm->vGroupID, 1700000600);
    QCOMPARE(dm->lastRecoverTimestamp, 1700000600);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT lastRecoverTimestamp FROM Korvo_Convo WHERE "
                                                          "vGroupID = '%1'").arg(dm->vGroupID))
                     .toLongLong(),
             1700000600);

    // The next expiry only moves down.
    message->destructTime = 1700001000;
    dm->nextCacheExpiration = 1700002000;
    m_model->lowerNextExpiry(dm->vGroupID, facts);
    QCOMPARE(dm->nextCacheExpiration.load(), 1700001000);
    message->destructTime = 1700005000;
    m_model->lowerNextExpiry(dm->vGroupID, facts);
    QCOMPARE(dm->nextCacheExpiration.load(), 1700001000);

    m_model->deleteConvoLocally(dm->vGroupID);
    QVERIFY(!m_model->convoExists(oneToOneId(m_bob)));
}

void tst_KorvoRuntimeInboxModel::bodyDebugTextNamesFieldsOnly()
{
    KorvoInbox *message = received(QStringLiteral("m"), QStringLiteral("S-room"), 1000, m_bob);
    QCOMPARE(m_model->bodyDebugText(m_model->factsFor(message)), QStringLiteral("{ }"));
    message->messageBody = std::make_unique<MessageBody>();
    message->messageBody->mutable_text()->set_text("meet me at noon");
    const QString text = m_model->bodyDebugText(m_model->factsFor(message));
    QVERIFY2(text.contains(QStringLiteral("text")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("noon")), qPrintable(text));
}

// ---- routes through the records ----

void tst_KorvoRuntimeInboxModel::textFromStrangerOpensConversation()
{
    const QString id = oneToOneId(m_bob);
    m_bob->timeLastActive = 5;
    const qint64 lastActive = m_bob->timeLastActive;
    KorvoInbox *message = received(QStringLiteral("t1"), id, 1000, m_bob);
    route(message);

    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(id);
    QVERIFY(convo);
    QVERIFY(convo->isMember(m_bob));
    QCOMPARE(convo->createdBy, m_bob);
    QCOMPARE(convo->createdDate,
             QLocale::c().toString(QDateTime::fromSecsSinceEpoch(message->timestamp),
                                   QStringLiteral("ddd, MMM d, yyyy")));
    QCOMPARE(m_model->changeState(id), 1);
    QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT COUNT(*) FROM Korvo_Convo WHERE vGroupID = '%1'").arg(id))
                     .toInt(),
             1);
    QVERIFY(convo->messageList.contains(message->msgId()));
    QCOMPARE(message->convo.data(), convo.data());
    QCOMPARE(m_texts->offered, (QList<KorvoMessage *>{message}));
    QVERIFY(!message->deleted);
    QVERIFY(m_bob->timeLastActive != lastActive);
}

void tst_KorvoRuntimeInboxModel::laterTextsOfPeerAreKept()
{
    const QString id = oneToOneId(m_bob);
    route(received(QStringLiteral("t1"), id, 1000, m_bob));
    KorvoInbox *second = received(QStringLiteral("t2"), id, 1000, m_bob);
    route(second);
    QVERIFY(!second->deleted);
    QCOMPARE(m_texts->offered.size(), 2);
    QCOMPARE(m_model->changeState(id), 1); // still "created" for the models

    // A received edit is offered, then leaves the store.
    KorvoInbox *edit = received(QStringLiteral("e1"), id, 9000, m_bob);
    route(edit);
    QCOMPARE(m_texts->offered.last(), edit);
    QVERIFY(edit->deleted);
}

void tst_KorvoRuntimeInboxModel::textFromNonMemberIsRemoved()
{
    const QString id = oneToOneId(m_bob);
    makeConvo(id, {m_bob});
    KorvoInbox *intruder = received(QStringLiteral("x1"), id, 1000, m_carol);
    route(intruder);
    QVERIFY(intruder->deleted);
    QVERIFY(m_texts->offered.isEmpty());
    QVERIFY(!KorvoConvo::convoForVGroupID(id)->messageList.contains(QStringLiteral("x1")));

    // Nor may a stranger open a one-to-one conversation under someone else's id.
    KorvoInbox *planted = received(QStringLiteral("x2"), QStringLiteral("ab").repeated(32), 1000, m_bob);
    route(planted);
    QVERIFY(planted->deleted);
    QVERIFY(!m_model->convoExists(planted->vGroupID));
}

void tst_KorvoRuntimeInboxModel::copyFromOwnDeviceStaysAsOutbox()
{
    const QString id = oneToOneId(m_bob);
    KorvoInbox *message = received(QStringLiteral("own-1"), id, 1000, m_fx->self);
    message->isSyncedOutbox = true;
    message->targetUserList.append(m_bob);
    message->syncedOutbox = message->makeSyncedOutbox();
    QVERIFY(message->syncedOutbox);
    KorvoOutbox *copy = message->syncedOutbox.data();
    route(message);

    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(id);
    QVERIFY(convo);
    QVERIFY(convo->isMember(m_bob));
    QVERIFY(!convo->isMember(m_fx->self));
    QCOMPARE(m_texts->offered, (QList<KorvoMessage *>{message}));
    QCOMPARE(m_texts->fromSelfSeen.last(), true);
    // The received copy goes, the outbox copy stays in the conversation.
    QVERIFY(message->deleted);
    QVERIFY(!copy->deleted);
    QVERIFY(convo->messageList.contains(copy->msgId()));
    message->releaseSyncedOutbox();
}

void tst_KorvoRuntimeInboxModel::readReceiptForUnknownConversationIsRemoved()
{
    const QString id = oneToOneId(m_bob);
    KorvoInbox *receipt = received(QStringLiteral("r1"), id, 9200, m_bob);
    route(receipt);
    QVERIFY(receipt->deleted);
    QVERIFY(!m_model->convoExists(id));
}

// A conversation opened by a member of another network asks for the
// data-retention notice once, dated a second before the first message; a
// member whose network is not known yet is looked up first.
void tst_KorvoRuntimeInboxModel::otherNetworkPeerIsToldRetentionOnce()
{
    m_fx->self->networkId = QStringLiteral("net-1");
    KorvoUser *dave = m_fx->user(QStringLiteral("dave@other.example"));
    dave->networkId = QStringLiteral("net-2");
    QSignalSpy notices(KorvoCore::KorvoConvoNotifier::instance(),
                       &KorvoCore::KorvoConvoNotifier::dataRetentionPolicyRequested);
    QSignalSpy lookups(KorvoCore::KorvoConvoNotifier::instance(),
                       &KorvoCore::KorvoConvoNotifier::userStatusRequested);

    const QString id = oneToOneId(dave);
    KorvoInbox *first = received(QStringLiteral("d1"), id, 1000, dave);
    route(first);
    route(received(QStringLiteral("d2"), id, 1000, dave));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().at(0).toString(), id);
    QCOMPARE(notices.first().at(1).toLongLong(), qint64(first->timestamp) - 1);
    QVERIFY(lookups.isEmpty());

    // Same network: nothing to tell.
    m_bob->networkId = QStringLiteral("net-1");
    route(received(QStringLiteral("b1"), oneToOneId(m_bob), 1000, m_bob));
    QCOMPARE(notices.size(), 1);
    QVERIFY(lookups.isEmpty());

    KorvoUser *erin = m_fx->user(QStringLiteral("erin@far.example"));
    erin->networkId.clear();
    route(received(QStringLiteral("e1"), oneToOneId(erin), 1000, erin));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(lookups.size(), 1);
    QCOMPARE(lookups.first().at(1).toString(), erin->serverIdHash());
}


QVariantList tst_KorvoRuntimeInboxModel::storedUserRow(const KorvoUser *user)
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    QVariantList row;
    if (!query.exec(QStringLiteral("SELECT * FROM Korvo_User WHERE _id = %1").arg(user->id)) || !query.next())
        return row;
    for (int i = 0; i < query.record().count(); ++i)
        row.append(query.value(i));
    return row;
}

// While saves are deferred (the log-on backlog) routed texts leave the
// senders' stored rows alone; the block save then writes each sender once,
// and the row it writes is the one a save per message would have left.
void tst_KorvoRuntimeInboxModel::deferredSenderSavesWriteTheSameRow()
{
    const QString bobConvo = oneToOneId(m_bob);
    const QString carolConvo = oneToOneId(m_carol);
    for (KorvoUser *sender : {m_bob, m_carol}) {
        sender->timeLastActive = 5;
        sender->dirty = true;
        sender->save();
    }
    const QVariantList bobBefore = storedUserRow(m_bob);
    const QVariantList carolBefore = storedUserRow(m_carol);
    QVERIFY(!bobBefore.isEmpty() && !carolBefore.isEmpty());

    m_model->setSavesDeferred(true);
    route(received(QStringLiteral("d1"), bobConvo, 1000, m_bob));
    route(received(QStringLiteral("d2"), carolConvo, 1000, m_carol));
    route(received(QStringLiteral("d3"), bobConvo, 1000, m_bob));
    QCOMPARE(m_texts->offered.size(), 3);
    QVERIFY(m_bob->timeLastActive > 5 && m_carol->timeLastActive > 5);
    QCOMPARE(storedUserRow(m_bob), bobBefore);
    QCOMPARE(storedUserRow(m_carol), carolBefore);

    // The block save.
    m_model->saveDeferred();
    const QVariantList bobSaved = storedUserRow(m_bob);
    const QVariantList carolSaved = storedUserRow(m_carol);
    QVERIFY(bobSaved != bobBefore);
    QVERIFY(carolSaved != carolBefore);
    // What an immediate save of the same records writes.
    for (KorvoUser *sender : {m_bob, m_carol}) {
        sender->dirty = true;
        sender->save();
    }
    QCOMPARE(storedUserRow(m_bob), bobSaved);
    QCOMPARE(storedUserRow(m_carol), carolSaved);

    // Leaving the backlog writes what still waits; then saves are immediate.
    m_bob->timeLastActive = 6;
    m_bob->dirty = true;
    m_bob->save();
    route(received(QStringLiteral("d4"), bobConvo, 1000, m_bob));
    QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT timeLastActive FROM Korvo_User WHERE _id = %1").arg(m_bob->id))
                     .toLongLong(),
             6);
    m_model->setSavesDeferred(false);
    QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT timeLastActive FROM Korvo_User WHERE _id = %1").arg(m_bob->id))
                     .toLongLong(),
             m_bob->timeLastActive);
    m_bob->timeLastActive = 7;
    route(received(QStringLiteral("d5"), bobConvo, 1000, m_bob));
    QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT timeLastActive FROM Korvo_User WHERE _id = %1").arg(m_bob->id))
                     .toLongLong(),
             m_bob->timeLastActive);
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeInboxModel)
#include "tst_KorvoRuntimeInboxModel.moc"
