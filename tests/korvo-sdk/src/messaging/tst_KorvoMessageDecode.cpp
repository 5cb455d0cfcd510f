// Received messages: decode modes, error texts, and the recipient and
// sender-name checks a decoded payload must pass.
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "MessageBody.pb.h"
#include "crypto/CryptoHash.h"
#include "database/KorvoConvoList.h"
#include "database/KorvoDBCaches.h"
#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"
#include "support/LogCapture.h"

#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoDecodeResult;
using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;
using KorvoCore::KorvoUser;

namespace {

const QString kRoom = QStringLiteral("S") + QString(63, QLatin1Char('a'));
const QString kDirect = QString(64, QLatin1Char('d'));

QByteArray bodyFrom(const QString &sender, const QString &target = QString())
{
    MessageBody body;
    body.set_senderusername(sender.toStdString());
    body.mutable_text()->set_text("hi");
    if (!target.isEmpty())
        body.add_targetusers(target.toStdString());
    return MessageBodyCodec::serialize(body);
}

} // namespace

class tst_KorvoMessageDecode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void errorTexts_data();
    void errorTexts();
    void decodeModes_data();
    void decodeModes();
    void cachedUnlockAnswersKindSeven();
    void directSenderAccepted();
    void directChecks_data();
    void directChecks();
    void secondDirectTargetRefused();
    void directMessageIntoAnotherConversationRefused();
    void syncedOutboxTargets();
    void forgedNameOfPhoneNumberUser();
    void groupTargets();
    void syncedOutboxCopy();
    void serverIdAndTime();

private:
    KorvoUser *user(const QString &userId) { return KorvoUser::userForUserId(userId, m_users.get()); }
    std::unique_ptr<KorvoInbox> received(const QString &vGroupID, KorvoUser *sender, const QByteArray &body);

    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_users;
    FakeMessageSession m_session;
    FakeMessageServices m_services;
    KorvoUser *m_self = nullptr;
};

void tst_KorvoMessageDecode::initTestCase()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    m_users = std::make_unique<FakeUserSession>();
    m_session.usersSession = m_users.get();
    m_session.sharedContext = m_users->cryptoContext();
    m_session.servicesAbove = &m_services;
}

void tst_KorvoMessageDecode::cleanupTestCase()
{
    m_db.reset();
}

void tst_KorvoMessageDecode::init()
{
    m_self = user(QStringLiteral("alice@example.com"));
    m_session.self = m_self;
    m_services.roomMembers.clear();
    m_services.missingMembers.clear();
    m_services.userInfoRequests.clear();
    m_services.profileRequests.clear();
}

void tst_KorvoMessageDecode::cleanup()
{
    m_session.self = nullptr;
    KorvoUser::clearCache();
}

std::unique_ptr<KorvoInbox> tst_KorvoMessageDecode::received(const QString &vGroupID, KorvoUser *sender,
                                                              const QByteArray &body)
{
    auto message = std::make_unique<KorvoInbox>(KorvoMessage::Downloaded, false, QStringLiteral("m-1"), vGroupID,
                                                1000, 0, 1000, 0, QStringLiteral("app"),
                                                sender ? sender->userIDHash : QStringLiteral("nobody"), 0, nullptr,
                                                &m_session);
    message->persist = false;
    message->senderUser = sender;
    message->bodyData = body;
    message->initializeFromCachedData(false, false);
    return message;
}

void tst_KorvoMessageDecode::errorTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Successful";
    QTest::newRow("7") << 7 << "Previous Unlock - general failure.";
    QTest::newRow("12 keeps its spelling") << 12 << "Crypto decode failed - key exchenge failed";
    QTest::newRow("26 ends with a blank") << 26 << "activeSessionGetConvoUploadString - Invalid ttl (<= 0) ";
    QTest::newRow("34 ends with a blank") << 34 << "activeSessionProcessConvoDownloadResponse - Invalid ttl (<= 0) ";
    QTest::newRow("38 has no full stop") << 38 << "Message Pipeline - out of order message";
    QTest::newRow("40") << 40
                        << "Message Pipeline - message sender username has been forged, dropping message and user.";
    QTest::newRow("41") << 41 << "unknown error - update error dictionary.";
    QTest::newRow("-1") << -1 << "unknown error - update error dictionary.";
}

void tst_KorvoMessageDecode::errorTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QCOMPARE(KorvoMessage::decodeErrorText(kind), text);
}

// Plain messages carry no signature: only read receipts are taken that way.
void tst_KorvoMessageDecode::decodeModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("stored");
    MessageBody receipt;
    receipt.mutable_readreceiptstatusmessage();
    const QByteArray receiptBytes = MessageBodyCodec::serialize(receipt);
    QTest::newRow("plain read receipt") << 0 << 9200 << receiptBytes << 1 << 0 << true;
    QTest::newRow("plain, empty") << 0 << 9200 << QByteArray() << -1 << 14 << false;
    QTest::newRow("plain text refused") << 0 << 1000 << bodyFrom(QStringLiteral("x")) << -1 << 14 << false;
    QTest::newRow("plain control refused") << 0 << 4002 << receiptBytes << -1 << 14 << false;
    QTest::newRow("mls") << 2 << 1000 << receiptBytes << -1 << 8 << false;
    QTest::newRow("unknown mode") << 5 << 1000 << receiptBytes << -1 << 8 << false;
}

void tst_KorvoMessageDecode::decodeModes()
{
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(int, status);
    QFETCH(int, kind);
    QFETCH(bool, stored);
    auto message = std::make_unique<KorvoInbox>(KorvoMessage::Downloaded, false, QStringLiteral("m"), kDirect, type,
                                                0, 1000, 0, QString(), QStringLiteral("someone"), 0, nullptr,
                                                &m_session);
    message->persist = false;
    message->decodeMode = mode;
    LogCapture log;
    const KorvoDecodeResult r = message->decode(data);
    QCOMPARE(r.status, status);
    QCOMPARE(r.errorKind, kind);
    QCOMPARE(!message->bodyData.isEmpty(), stored);
    if (mode == 0 && !data.isEmpty() && type != 9200)
        QCOMPARE(log.lines(QtCriticalMsg).size(), 1);
}

void tst_KorvoMessageDecode::cachedUnlockAnswersKindSeven()
{
    auto message = received(kDirect, nullptr, QByteArray());
    message->unlockDone = true;
    message->unlockStatus = 1;
    const KorvoDecodeResult r = message->decode(QByteArray("packet"));
    QCOMPARE(r.status, 1);
    QCOMPARE(r.errorKind, 7);
}

void tst_KorvoMessageDecode::directSenderAccepted()
{
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    auto message = received(kDirect, bob, bodyFrom(QStringLiteral("bob@example.org")));
    const KorvoDecodeResult r = message->checkDecodedPayload();
    QCOMPARE(r.status, 1);
    QCOMPARE(r.errorKind, 0);
    QCOMPARE(message->targetUserList.size(), 1);
    QCOMPARE(message->targetUserList.at(0).data(), bob);
}

void tst_KorvoMessageDecode::directChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withSender");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");
    QTest::newRow("empty name") << "" << true << -23 << 17;
    QTest::newRow("name is own server id hash") << computeIdHash(QStringLiteral("alice@example.com")) << true << -23
                                                << 16;
    QTest::newRow("no sender, name not the sender's") << "carol@example.org" << false << -23 << 40;
}

void tst_KorvoMessageDecode::directChecks()
{
    QFETCH(QString, name);
    QFETCH(bool, withSender);
    QFETCH(int, status);
    QFETCH(int, kind);
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    auto message = received(kDirect, withSender ? bob : nullptr, bodyFrom(name));
    if (!withSender)
        message->senderUserID = bob->userIDHash; // claims bob's id, names carol
    const KorvoDecodeResult r = message->checkDecodedPayload();
    QCOMPARE(r.status, status);
    QCOMPARE(r.errorKind, kind);
    QVERIFY(!bob->deleted);
}

void tst_KorvoMessageDecode::secondDirectTargetRefused()
{
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    auto message = received(kDirect, bob, bodyFrom(QStringLiteral("bob@example.org")));
    message->targetUserList << user(QStringLiteral("carol@example.org"));
    const KorvoDecodeResult r = message->checkDecodedPayload();
    QCOMPARE(r.status, -26);
    QCOMPARE(r.errorKind, 18);
}

// A one-to-one identifier of an existing conversation between other people
// is refused; the conversation with the sender is accepted.
void tst_KorvoMessageDecode::directMessageIntoAnotherConversationRefused()
{
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = user(QStringLiteral("carol@example.org"));
    auto withCarol = std::make_unique<KorvoConvo>(m_users.get(), kDirect);
    withCarol->addMember(carol);
    KorvoDBCaches::convoList()->addItem(kDirect, withCarol.get(), false);

    auto forged = received(kDirect, bob, bodyFrom(QStringLiteral("bob@example.org")));
    LogCapture log;
    const KorvoDecodeResult r = forged->checkDecodedPayload();
    QCOMPARE(r.status, -23);
    QCOMPARE(r.errorKind, 16);
    QVERIFY(forged->targetUserList.isEmpty());
    QCOMPARE(log.lines(QtCriticalMsg).size(), 1);

    auto genuine = received(kDirect, carol, bodyFrom(QStringLiteral("carol@example.org")));
    QCOMPARE(genuine->checkDecodedPayload().status, 1);
    KorvoDBCaches::convoList()->removeItem(kDirect);
}

void tst_KorvoMessageDecode::syncedOutboxTargets()
{
    MessageBody body;
    body.set_senderusername("alice@example.com");
    body.mutable_text()->set_text("hi");
    auto *target = body.add_targetusersv2();
    target->set_username("dave@example.org");
    target->set_userid(computeIdHash(QStringLiteral("dave@example.org")).toStdString());
    auto message = received(kDirect, m_self, MessageBodyCodec::serialize(body));
    message->isSyncedOutbox = true;
    LogCapture log;
    QCOMPARE(message->checkDecodedPayload().status, 1);
    QCOMPARE(message->targetUserList.size(), 1);
    auto *dave = qobject_cast<KorvoUser *>(message->targetUserList.at(0));
    QVERIFY(dave);
    QCOMPARE(dave->userId(), QStringLiteral("dave@example.org"));

    // Without any target the sender's own name is all there is.
    MessageBody bare;
    bare.set_senderusername("alice@example.com");
    bare.mutable_text()->set_text("hi");
    auto lost = received(kDirect, m_self, MessageBodyCodec::serialize(bare));
    lost->isSyncedOutbox = true;
    lost->checkDecodedPayload();
    QVERIFY(log.contains(QStringLiteral("CRITICAL ERROR: NO TARGET USERS, sender = ")));
}

void tst_KorvoMessageDecode::forgedNameOfPhoneNumberUser()
{
    KorvoUser *phone = user(QStringLiteral("+4915112345678"));
    QVERIFY(phone);
    auto forged = received(kDirect, phone, bodyFrom(QStringLiteral("mallory@example.org")));
    const KorvoDecodeResult r = forged->checkDecodedPayload();
    QCOMPARE(r.status, -23);
    QCOMPARE(r.errorKind, 40);
    QVERIFY(phone->deleted);

    // A name that differs from an ordinary user id is accepted as it is.
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    auto renamed = received(kDirect, bob, bodyFrom(QStringLiteral("robert@example.org")));
    QCOMPARE(renamed->checkDecodedPayload().status, 1);
    QVERIFY(!bob->deleted);
}

void tst_KorvoMessageDecode::groupTargets()
{
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = user(QStringLiteral("carol@example.org"));
    m_services.roomMembers = {carol};
    m_services.missingMembers = {QStringLiteral("hash-x")};
    auto message = received(kRoom, bob, bodyFrom(QStringLiteral("bob@example.org")));
    message->requestSenderProfile = 1;
    QCOMPARE(message->checkDecodedPayload().status, 1);
    QCOMPARE(message->targetUserList.size(), 1);
    QCOMPARE(message->targetUserList.at(0).data(), carol);
    QCOMPARE(m_services.userInfoRequests, QList<QStringList>{QStringList{QStringLiteral("hash-x")}});
    QCOMPARE(m_services.profileRequests.size(), 1);
    QVERIFY(m_services.profileRequests.at(0).second);

    // No named recipients in an unknown room: the sender is the target.
    m_services.roomMembers.clear();
    auto unknownRoom = received(kRoom, bob, bodyFrom(QStringLiteral("bob@example.org")));
    QCOMPARE(unknownRoom->checkDecodedPayload().status, 1);
    QCOMPARE(unknownRoom->targetUserList.size(), 1);
    QCOMPARE(unknownRoom->targetUserList.at(0).data(), bob);

    // A message without a conversation identifier goes no further.
    auto nullGroup = received(QString(), bob, bodyFrom(QStringLiteral("bob@example.org")));
    QCOMPARE(nullGroup->checkDecodedPayload().errorKind, 15);
}

void tst_KorvoMessageDecode::syncedOutboxCopy()
{
    auto message = received(kDirect, m_self, bodyFrom(QStringLiteral("alice@example.com")));
    message->msgID = QStringLiteral("server-id");
    message->bodyKey = QByteArray("key");
    message->isSyncedOutbox = true;
    message->inReplyTo = QStringLiteral("m-0");
    QCOMPARE(message->convertSyncedOutbox().status, 1);
    QPointer<KorvoOutbox> copy = message->syncedOutbox;
    QVERIFY(copy);
    QCOMPARE(copy->tMsgID.size(), 64);
    QCOMPARE(copy->msgID, QStringLiteral("server-id"));
    QCOMPARE(copy->state, int(KorvoMessage::Downloaded));
    QCOMPARE(copy->bodyText, QStringLiteral("hi"));
    QCOMPARE(copy->bodyKey, QByteArray("key"));
    QCOMPARE(copy->inReplyTo, QStringLiteral("m-0"));
    QVERIFY(copy->isSyncedOutbox);
    QCOMPARE(copy->parent(), message.get());

    message->releaseSyncedOutbox();
    QVERIFY(!message->syncedOutbox);
    QVERIFY(copy); // handed to the reaper, not deleted at once
    QVERIFY(copy->deleted);
}

void tst_KorvoMessageDecode::serverIdAndTime()
{
    KorvoOutbox sent(KorvoMessage::Unsent, 1000, 5, 1000, QByteArray(), QStringLiteral("t-1"), 60, 0, QString(),
                     QString(), 0, &m_session);
    sent.persist = false;
    sent.applyServerId(QStringLiteral("srv-1"), 1090000007LL, false);
    QCOMPARE(sent.msgID, QStringLiteral("srv-1"));
    QCOMPARE(sent.timestamp, 1090);
    QCOMPARE(sent.usec, 7);
    QCOMPARE(sent.origSendTimestamp, quint64(1000000005));
    QVERIFY(sent.isDelayed);
    QCOMPARE(sent.destructTime, 1150);

    // An id once set stays; a zero time keeps the current one.
    sent.applyServerId(QStringLiteral("srv-2"), 0, false);
    QCOMPARE(sent.msgID, QStringLiteral("srv-1"));
    QCOMPARE(sent.timestamp, 1090);
}

QTEST_GUILESS_MAIN(tst_KorvoMessageDecode)
#include "tst_KorvoMessageDecode.moc"
