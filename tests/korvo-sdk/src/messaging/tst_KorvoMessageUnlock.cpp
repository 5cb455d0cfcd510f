// Unlocking received packets. The packets are written by an encoder of their
// own (the crypto library's Python reference) for this device's stored key
// pairs, made the way the session makes them.
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "MessageBody.pb.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoInterfaceECCKeyPair.h"
#include "crypto/CryptoKeyObjects.h"
#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoApp.h"
#include "messageservice/KorvoDecodeAhead.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUnlockAssist.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoStartValues.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoRotateKeyBatch.h"
#include "support/LogCapture.h"

#include "crypto_ctx.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <vector>

using KorvoCore::KorvoApp;
using KorvoCore::KorvoDecodeResult;
using KorvoCore::KorvoInbox;
using KorvoCore::KorvoKeyPair;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoUser;

namespace {

const QString kDirect = QString(64, QLatin1Char('d'));
const QString kBob = QStringLiteral("bob@example.com");
const QString kPhone = QStringLiteral("+15551234567");

QString hexOf(const crypto_buffer *buffer)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(buffer->bytes), int(buffer->length)).toHex());
}

QByteArray textBody(const QString &sender, const QString &text)
{
    MessageBody body;
    body.set_senderusername(sender.toStdString());
    body.mutable_text()->set_text(text.toStdString());
    return MessageBodyCodec::serialize(body);
}

// The packets the test asks for, by index.
enum Packet {
    GoodForOneOfThree,
    UnknownKeyId,
    PayloadUnderAnotherKey,
    AlreadyConsumedKey,
    FallbackKey,
    ForgedNameOfPhoneUser,
    DuplicateKeyId,
    PacketCount
};

} // namespace

class tst_KorvoMessageUnlock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void goodPacketForOneOfSeveralDevices();
    void unknownKeyId();
    void payloadUnderAnotherKeyBecomesPlaceholder();
    void placeholderNotMadeInQuietMode();
    void alreadyConsumedKeyWarnsAndDecodes();
    void fallbackKeyReported();
    void unreadablePackets_data();
    void unreadablePackets();
    void missingSenderRecords();
    void forgedNameOfPhoneUser();
    void oldestOfTwoKeyPairs();
    void storedBodyKey();
    void closingSession();
    void decodeResultsTextWithoutInputs();
    void decodedAheadGivesTheSameResult_data();
    void decodedAheadGivesTheSameResult();
    void decodedAheadFallbackKeyMarksAndCache();
    void decodedAheadWorkOfAnotherPacketIsIgnored();

private:
    // Decodes the message as the commit thread does with work prepared ahead.
    KorvoDecodeResult decodeAhead(KorvoCore::KorvoDecodeAhead &ahead, KorvoInbox &message, const QByteArray &packet);
    struct Sender
    {
        KorvoUser *user = nullptr;
        KorvoApp *app = nullptr;
    };
    QJsonObject ownRecipient(qint32 keyId, const QByteArray &ephemeralPub) const;
    QJsonObject otherRecipient(const CryptoInterfaceContext *context, qint32 keyId, const QByteArray &pub) const;
    void storeKeyPair(qint32 keyId, bool fallback, qint32 expireTime);
    Sender makeSender(const QString &userId, const QJsonObject &keys);
    std::unique_ptr<KorvoInbox> received(const Sender &sender, const QString &msgID);

    QTemporaryDir m_dir;
    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_users;
    std::unique_ptr<FakeUserSession> m_otherDevice;
    FakeMessageSession m_session;
    FakeMessageServices m_services;
    std::map<qint32, std::unique_ptr<CryptoInterfaceECCKeyPair>> m_ownKeys;
    std::unique_ptr<CryptoInterfaceECCKeyPair> m_otherKey;
    QJsonArray m_senderKeys;
    QList<QByteArray> m_packets;
    Sender m_bob;
    Sender m_phone;
};

QJsonObject tst_KorvoMessageUnlock::ownRecipient(qint32 keyId, const QByteArray &ephemeralPub) const
{
    const crypto_ctx *ctx = m_users->cryptoContext()->ctx;
    return QJsonObject{{"rootPub", hexOf(ctx->id_chain->root->sig_key->pub_data)},
                       {"devId", hexOf(ctx->dev_info->msg_device_id)},
                       {"nodeId", hexOf(ctx->id_chain->node->identifier)},
                       {"ephemeralPub", QString::fromLatin1(ephemeralPub.toHex())},
                       {"keyId", keyId}};
}

QJsonObject tst_KorvoMessageUnlock::otherRecipient(const CryptoInterfaceContext *context, qint32 keyId,
                                                   const QByteArray &pub) const
{
    const crypto_ctx *ctx = context->ctx;
    return QJsonObject{{"rootPub", hexOf(ctx->id_chain->root->sig_key->pub_data)},
                       {"devId", hexOf(ctx->dev_info->msg_device_id)},
                       {"nodeId", hexOf(ctx->id_chain->node->identifier)},
                       {"ephemeralPub", QString::fromLatin1(pub.toHex())},
                       {"keyId", keyId}};
}

// A key pair of this device, made and stored as the session's key rotation
// does (private key sealed under the local storage key).
void tst_KorvoMessageUnlock::storeKeyPair(qint32 keyId, bool fallback, qint32 expireTime)
{
    const CryptoInterfaceContext *context = m_users->cryptoContext();
    auto generated = ctxGenerateEphemeralKeyPair(context, quint32(keyId));
    QVERIFY(generated);
    std::unique_ptr<KorvoKeyPair> record = KorvoCore::convertCryptoInterfaceECCKeyPair(generated.get(), fallback, context);
    QVERIFY(record);
    record->expireTime = expireTime;
    record->timestamp = 100;
    QVERIFY(record->save());
    m_ownKeys[keyId] = std::move(generated);
}

tst_KorvoMessageUnlock::Sender tst_KorvoMessageUnlock::makeSender(const QString &userId, const QJsonObject &keys)
{
    const CryptoInterfaceContext *context = m_users->cryptoContext();
    Sender sender;
    sender.user = KorvoUser::userForUserId(userId, m_users.get());
    sender.user->setUserSigningKey(QByteArray::fromHex(keys.value("rootPub").toString().toLatin1()), true);
    KorvoApp::DeviceValues values;
    values.appId = keys.value("nodeId").toString();
    values.appIDSec = ctxEncryptLocalString(context, values.appId);
    values.pubKey2 = ctxEncryptLocalData(context, QByteArray::fromHex(keys.value("nodePub").toString().toLatin1()));
    values.ecSigningKeySig =
        ctxEncryptLocalData(context, QByteArray::fromHex(keys.value("nodeSignature").toString().toLatin1()));
    sender.app = KorvoApp::getKorvoApp(m_users.get(), ctxLocalHmacHex(context, values.appId), values, sender.user, true);
    return sender;
}

void tst_KorvoMessageUnlock::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    m_users = std::make_unique<FakeUserSession>();
    m_otherDevice = std::make_unique<FakeUserSession>(QStringLiteral("carol@example.com"));
    m_session.usersSession = m_users.get();
    m_session.sharedContext = m_users->cryptoContext();
    m_session.servicesAbove = &m_services;
    m_session.self = KorvoUser::userForUserId(QStringLiteral("alice@example.com"), m_users.get());

    for (qint32 id : {101, 102, 104, 106})
        storeKeyPair(id, false, 0);
    storeKeyPair(103, false, 2000000000); // consumed before
    storeKeyPair(105, true, 0);
    storeKeyPair(107, false, 0);
    // A younger key pair under the same id, which does not open the packet.
    {
        const CryptoInterfaceContext *context = m_users->cryptoContext();
        auto younger = ctxGenerateEphemeralKeyPair(context, 107);
        std::unique_ptr<KorvoKeyPair> record = KorvoCore::convertCryptoInterfaceECCKeyPair(younger.get(), false, context);
        record->timestamp = 200;
        QVERIFY(record->save());
    }
    m_otherKey = ctxGenerateEphemeralKeyPair(m_otherDevice->cryptoContext(), 7);
    QVERIFY(m_otherKey);

    const QJsonObject me101 = ownRecipient(101, m_ownKeys[101]->publicKey);
    auto packet = [](int sender, QJsonArray recipients, const QByteArray &body) {
        return QJsonObject{{"sender", sender}, {"recipients", recipients}, {"ttl", 86400}, {"bor", 0},
                           {"channelTag", kDirect}, {"contentType", 1000},
                           {"body", QString::fromLatin1(body.toHex())}};
    };
    const QByteArray bobBody = textBody(kBob, QStringLiteral("hello from bob"));
    QJsonArray packets;
    packets.append(packet(0,
                          {otherRecipient(m_otherDevice->cryptoContext(), 7, m_otherKey->publicKey), me101,
                           otherRecipient(m_otherDevice->cryptoContext(), 8, m_otherKey->publicKey)},
                          bobBody));
    packets.append(packet(0, {ownRecipient(999, m_ownKeys[101]->publicKey)}, bobBody));
    packets.append(packet(0, {ownRecipient(102, m_otherKey->publicKey)}, bobBody));
    packets.append(packet(0, {ownRecipient(103, m_ownKeys[103]->publicKey)}, bobBody));
    packets.append(packet(0, {ownRecipient(105, m_ownKeys[105]->publicKey)}, bobBody));
    packets.append(packet(1, {ownRecipient(106, m_ownKeys[106]->publicKey)},
                          textBody(QStringLiteral("mallory@example.com"), QStringLiteral("hi"))));
    packets.append(packet(0, {ownRecipient(107, m_ownKeys[107]->publicKey)}, bobBody));
    const QJsonObject request{{"senders", QJsonArray{QJsonObject{{"rootId", computeIdHash(kBob)}},
                                                     QJsonObject{{"rootId", computeIdHash(kPhone)}}}},
                              {"packets", packets}};

    const QString in = m_dir.filePath(QStringLiteral("request.json"));
    const QString out = m_dir.filePath(QStringLiteral("packets.json"));
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(request).toJson());
    f.close();
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    python.setProcessEnvironment(env);
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KORVO_MESSAGE_PACKETS),
                                                      QStringLiteral(KORVO_MESSAGE_PACKETS_MODULES), in, out});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAll().constData());
    QFile g(out);
    QVERIFY(g.open(QIODevice::ReadOnly));
    const QJsonObject answer = QJsonDocument::fromJson(g.readAll()).object();
    m_senderKeys = answer.value("senders").toArray();
    for (const QJsonValue &p : answer.value("packets").toArray())
        m_packets << QByteArray::fromHex(p.toString().toLatin1());
    QCOMPARE(m_packets.size(), int(PacketCount));
}

void tst_KorvoMessageUnlock::cleanupTestCase()
{
    KorvoUser::clearCache();
    KorvoApp::clearCache();
    m_db.reset();
}

void tst_KorvoMessageUnlock::init()
{
    // Users may have been deleted by a test: make them again.
    m_bob = makeSender(kBob, m_senderKeys.at(0).toObject());
    m_phone = makeSender(kPhone, m_senderKeys.at(1).toObject());
    QVERIFY(m_bob.user && m_bob.app && m_phone.user && m_phone.app);
    m_services.decryptionReports.clear();
    m_services.earliestDestruct = 0;
    KorvoKeyPair::fallbackRotationNeeded.store(false);
    KorvoStartValues::setRuntimeMode(0);
}

std::unique_ptr<KorvoInbox> tst_KorvoMessageUnlock::received(const Sender &sender, const QString &msgID)
{
    auto message = std::make_unique<KorvoInbox>(KorvoMessage::Downloaded, false, msgID, kDirect, 0, 0, 1000, 0,
                                                sender.app ? sender.app->appIDHash : QString(),
                                                sender.user ? sender.user->userIDHash : QStringLiteral("nobody"), 7,
                                                sender.user, &m_session);
    message->persist = false;
    message->senderUser = sender.user;
    message->senderApp = sender.app;
    return message;
}

void tst_KorvoMessageUnlock::goodPacketForOneOfSeveralDevices()
{
    auto message = received(m_bob, QStringLiteral("m-good"));
    const KorvoDecodeResult r = message->decode(m_packets[GoodForOneOfThree]);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.errorKind, 0);
    QCOMPARE(message->type, 1000);
    QCOMPARE(message->ttl, 86400);
    QCOMPARE(message->destructTime, 1000 + 86400);
    QCOMPARE(message->vGroupID, kDirect);
    QCOMPARE(message->bodyText, QStringLiteral("hello from bob"));
    QCOMPARE(message->bodyKey.size(), 33); // cipher id and the 32 key bytes
    QVERIFY(message->unlockDone);
    QCOMPARE(message->targetUserList.size(), 1);
    QCOMPARE(message->targetUserList.first().data(), m_bob.user);
    QCOMPARE(m_services.earliestDestruct, 0); // no conversation yet

    // The key pair is consumed: it now expires.
    QVERIFY(KorvoKeyPair(101).expireTime != 0);
    QCOMPARE(m_services.decryptionReports.size(), 1);
    QCOMPARE(m_services.decryptionReports.first().status, 1);
    QCOMPARE(m_services.decryptionReports.first().fallbackKey, false);

    // Decoding again answers the cached unlock and reports nothing.
    const KorvoDecodeResult again = message->decode(m_packets[GoodForOneOfThree]);
    QCOMPARE(again.status, 1);
    QCOMPARE(again.errorKind, 7);
    QCOMPARE(m_services.decryptionReports.size(), 1);
}

void tst_KorvoMessageUnlock::unknownKeyId()
{
    auto message = received(m_bob, QStringLiteral("m-unknown"));
    LogCapture log;
    const KorvoDecodeResult r = message->decode(m_packets[UnknownKeyId]);
    QCOMPARE(r.status, -16);
    QCOMPARE(r.errorKind, 4);
    QVERIFY(KorvoKeyPair::fallbackRotationNeeded.load());
    QVERIFY(log.contains(QStringLiteral("UNLOCK FAIL: Key not found999 ")));
    QVERIFY(log.contains(QStringLiteral("KEYPAIRS: Key-Id")));
    QCOMPARE(message->type, 0); // no placeholder
    QVERIFY(message->bodyData.isEmpty());
    QVERIFY(!message->unlockDone);
    QCOMPARE(m_services.decryptionReports.size(), 1);
    QCOMPARE(m_services.decryptionReports.first().errorKind, 4);
}

void tst_KorvoMessageUnlock::payloadUnderAnotherKeyBecomesPlaceholder()
{
    auto message = received(m_bob, QStringLiteral("m-other-key"));
    const KorvoDecodeResult r = message->decode(m_packets[PayloadUnderAnotherKey]);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.errorKind, 0);
    QCOMPARE(message->type, -1000);
    QVERIFY(message->bodyKey.isEmpty());
    QVERIFY(message->bodyParsed);
    QVERIFY(message->messageBody->has_decryptionerror());
    const auto &placeholder = message->messageBody->decryptionerror();
    QCOMPARE(QString::fromStdString(placeholder.debugmessage()),
             QStringLiteral("Crypto decode failed - key exchenge failed"));
    QVERIFY(placeholder.haskey());
    QCOMPARE(placeholder.keyeccid(), quint64(102));
    // The key was used all the same.
    QVERIFY(KorvoKeyPair(102).expireTime != 0);
}

void tst_KorvoMessageUnlock::placeholderNotMadeInQuietMode()
{
    KorvoStartValues::setRuntimeMode(2);
    auto message = received(m_bob, QStringLiteral("m-quiet"));
    // Opens with key 102 (consumed above, still stored).
    const KorvoDecodeResult r = message->decode(m_packets[PayloadUnderAnotherKey]);
    KorvoStartValues::setRuntimeMode(0);
    QCOMPARE(r.status, -26);
    QCOMPARE(r.errorKind, 12);
    QVERIFY(r.text.startsWith(QStringLiteral("DecodeResults = { \n\tctx : valid, \n\tpkt_size : ")));
    QVERIFY(r.text.contains(QStringLiteral("\n\tpkt_parse_result_err : E_SUCCESS, ")));
    QVERIFY(r.text.contains(QStringLiteral("\n\tpkt_parse_result_key_id : 102, \n\tec_keypair : valid\n  }")));
    QCOMPARE(message->type, 0);
    QVERIFY(m_services.decryptionReports.isEmpty());
}

void tst_KorvoMessageUnlock::alreadyConsumedKeyWarnsAndDecodes()
{
    auto message = received(m_bob, QStringLiteral("m-dup"));
    LogCapture log;
    const KorvoDecodeResult r = message->decode(m_packets[AlreadyConsumedKey]);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.errorKind, 0);
    QCOMPARE(log.lines(QtWarningMsg).filter(QStringLiteral("UNLOCK DUPLICATE KEY USE: keyID = 103, Expiration = 2000000000 ")).size(), 1);
    QCOMPARE(message->bodyText, QStringLiteral("hello from bob"));
}

void tst_KorvoMessageUnlock::fallbackKeyReported()
{
    auto message = received(m_bob, QStringLiteral("m-fallback"));
    LogCapture log;
    const KorvoDecodeResult r = message->decode(m_packets[FallbackKey]);
    QCOMPARE(r.status, 1);
    QCOMPARE(m_services.decryptionReports.size(), 1);
    QVERIFY(m_services.decryptionReports.first().fallbackKey);
    // A fallback key stays, is never a duplicate use, and asks for rotation.
    QVERIFY(!log.contains(QStringLiteral("UNLOCK DUPLICATE KEY USE")));
    QCOMPARE(KorvoKeyPair(105).expireTime, 0);
    QVERIFY(KorvoKeyPair::fallbackRotationNeeded.load());
}

void tst_KorvoMessageUnlock::unreadablePackets_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("claimedByPhoneSender");
    QByteArray flipped = m_packets[GoodForOneOfThree];
    flipped[20] = char(flipped.at(20) ^ 0x01);
    QByteArray badSignature = m_packets[GoodForOneOfThree];
    badSignature[badSignature.size() - 5] = char(badSignature.at(badSignature.size() - 5) ^ 0x01);
    QTest::newRow("content changed") << flipped << false;
    QTest::newRow("signature changed") << badSignature << false;
    QTest::newRow("truncated") << m_packets[GoodForOneOfThree].left(300) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("garbage") << QByteArray(600, 'x') << false;
    QTest::newRow("another sender's device claims it") << m_packets[GoodForOneOfThree] << true;
}

void tst_KorvoMessageUnlock::unreadablePackets()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, claimedByPhoneSender);
    auto message = received(claimedByPhoneSender ? m_phone : m_bob, QStringLiteral("m-bad"));
    LogCapture log;
    const KorvoDecodeResult r = message->decode(packet);
    QCOMPARE(r.status, -19);
    QCOMPARE(r.errorKind, 3);
    QVERIFY(log.contains(QStringLiteral("UNLOCK FAIL: Invalid key id found: 0")));
    QVERIFY(KorvoKeyPair::fallbackRotationNeeded.load());
    QVERIFY(message->bodyData.isEmpty());
    QVERIFY(message->bodyKey.isEmpty());
    QVERIFY(!message->unlockDone);
}

void tst_KorvoMessageUnlock::missingSenderRecords()
{
    for (const bool appMissing : {true, false}) {
        Sender partial = m_bob;
        if (appMissing)
            partial.app = nullptr;
        else
            partial.user = nullptr;
        auto message = received(partial, QStringLiteral("m-nosender"));
        LogCapture log;
        const KorvoDecodeResult r = message->decode(m_packets[GoodForOneOfThree]);
        QCOMPARE(r.status, -19);
        QCOMPARE(r.errorKind, 16);
        QVERIFY(log.contains(appMissing ? QStringLiteral("UNLOCK FAIL: Sender app is null")
                                        : QStringLiteral("UNLOCK FAIL: Sender user is null")));
    }
}

void tst_KorvoMessageUnlock::forgedNameOfPhoneUser()
{
    const QString hash = m_phone.user->userIDHash;
    auto message = received(m_phone, QStringLiteral("m-forged"));
    const KorvoDecodeResult r = message->decode(m_packets[ForgedNameOfPhoneUser]);
    QCOMPARE(r.status, -23);
    QCOMPARE(r.errorKind, 40);
    QVERIFY(!MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_User WHERE userIDHash = '%1'")
                                               .arg(hash))
                 .toInt());
}

void tst_KorvoMessageUnlock::oldestOfTwoKeyPairs()
{
    auto message = received(m_bob, QStringLiteral("m-oldest"));
    const KorvoDecodeResult r = message->decode(m_packets[DuplicateKeyId]);
    // Two stored pairs share the packet's identifier: the older one opens it.
    QCOMPARE(r.status, 1);
    QCOMPARE(r.errorKind, 0);
    QCOMPARE(message->bodyText, QStringLiteral("hello from bob"));
}

// A message whose body key is already known (its own copy): the packet is
// checked, its payload opened with that key.
void tst_KorvoMessageUnlock::storedBodyKey()
{
    auto first = received(m_bob, QStringLiteral("m-first"));
    // Key 101 was consumed; it still opens the packet.
    QCOMPARE(first->decode(m_packets[GoodForOneOfThree]).status, 1);
    const QByteArray key = first->bodyKey;
    QCOMPARE(key.size(), 33);

    auto copy = received(m_bob, QStringLiteral("m-copy"));
    copy->bodyKey = key;
    KorvoDecodeResult r = copy->decode(m_packets[GoodForOneOfThree]);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.errorKind, 0);
    QCOMPARE(copy->bodyText, QStringLiteral("hello from bob"));
    QCOMPARE(copy->bodyKey, key);

    // A packet that fails its check: an error, the stored body stays, and
    // nothing is cached, so a later good packet is still tried.
    auto kept = received(m_bob, QStringLiteral("m-kept"));
    kept->bodyKey = key;
    kept->bodyData = textBody(kBob, QStringLiteral("stored body"));
    QByteArray tampered = m_packets[GoodForOneOfThree];
    tampered[20] = char(tampered.at(20) ^ 0x01);
    for (const QByteArray &bad : {tampered, m_packets[GoodForOneOfThree].left(200)}) {
        r = kept->decode(bad);
        QCOMPARE(r.status, -26);
        QCOMPARE(r.errorKind, 11);
        QCOMPARE(kept->bodyKey, key);
        QCOMPARE(kept->bodyData, textBody(kBob, QStringLiteral("stored body")));
        QVERIFY(!kept->unlockDone);
    }
    QCOMPARE(kept->decode(m_packets[GoodForOneOfThree]).status, 1);

    // A stored key that parses but does not open the payload.
    auto wrong = received(m_bob, QStringLiteral("m-wrong"));
    wrong->bodyKey = QByteArray(1, '\0') + QByteArray(32, '\x11');
    r = wrong->decode(m_packets[GoodForOneOfThree]);
    QCOMPARE(r.status, -26);
    QCOMPARE(r.errorKind, 7);
    QVERIFY(!wrong->unlockDone);
}

void tst_KorvoMessageUnlock::closingSession()
{
    FakeMessageSession closing;
    closing.servicesAbove = &m_services;
    closing.close();
    auto message = std::make_unique<KorvoInbox>(KorvoMessage::Downloaded, false, QStringLiteral("m-closing"), kDirect,
                                                0, 0, 1000, 0, m_bob.app->appIDHash, m_bob.user->userIDHash, 7,
                                                m_bob.user, &closing);
    message->persist = false;
    message->senderUser = m_bob.user;
    message->senderApp = m_bob.app;
    LogCapture log;
    const KorvoDecodeResult r = message->decode(m_packets[GoodForOneOfThree]);
    QCOMPARE(r.status, -23);
    QCOMPARE(r.errorKind, 14);
    // Nothing parsed, no key pair touched.
    QVERIFY(!log.contains(QStringLiteral("CONSUMED KEYPAIR")));
    QVERIFY(!KorvoKeyPair::fallbackRotationNeeded.load());
    QVERIFY(message->bodyData.isEmpty());
}

void tst_KorvoMessageUnlock::decodeResultsTextWithoutInputs()
{
    QCOMPARE(KorvoMessage::decodeResultsText(nullptr, nullptr, nullptr),
             QStringLiteral("DecodeResults = { \n\tctx : null, \n\tpkt_size : 0, \n\tpkt_sender_root_id : , "
                            "\n\tpkt_sender_root_sig_pub : , \n\tpkt_sender_node_id : , \n\tpkt_sender_node_sig_pub : , "
                            "\n\tpkt_parse_result_err : , \n\tpkt_parse_result_sig_status : , "
                            "\n\tpkt_parse_result_key_id : -1, \n\tec_keypair : null\n  }"));
}

KorvoDecodeResult tst_KorvoMessageUnlock::decodeAhead(KorvoCore::KorvoDecodeAhead &ahead, KorvoInbox &message,
                                                      const QByteArray &packet)
{
    message.packet = packet;
    ahead.submit(message);
    ahead.makeCurrent(&message);
    KorvoCore::KorvoUnlockAssist::setCurrent(&ahead);
    const KorvoDecodeResult r = message.decode(packet);
    KorvoCore::KorvoUnlockAssist::setCurrent(nullptr);
    ahead.dropCurrent();
    return r;
}

// The parse and signature check made on the pool give the unlock exactly the
// result (status, error, fields, body key) it reaches on its own, for good
// packets and for each kind of bad one.
void tst_KorvoMessageUnlock::decodedAheadGivesTheSameResult_data()
{
    QTest::addColumn<int>("packet");
    QTest::addColumn<bool>("fromPhone");
    QTest::newRow("for one of three devices") << int(GoodForOneOfThree) << false;
    QTest::newRow("unknown key id") << int(UnknownKeyId) << false;
    QTest::newRow("payload under another key") << int(PayloadUnderAnotherKey) << false;
    QTest::newRow("fallback key") << int(FallbackKey) << false;
    QTest::newRow("forged name of a phone user") << int(ForgedNameOfPhoneUser) << true;
    QTest::newRow("duplicate key id") << int(DuplicateKeyId) << false;
}

void tst_KorvoMessageUnlock::decodedAheadGivesTheSameResult()
{
    QFETCH(int, packet);
    QFETCH(bool, fromPhone);
    const Sender &sender = fromPhone ? m_phone : m_bob;
    const QByteArray &bytes = m_packets[packet];

    auto alone = received(sender, QStringLiteral("m-alone"));
    const KorvoDecodeResult expected = alone->decode(bytes);

    KorvoCore::KorvoDecodeAhead ahead(2);
    auto prepared = received(sender, QStringLiteral("m-ahead"));
    const KorvoDecodeResult r = decodeAhead(ahead, *prepared, bytes);
    QCOMPARE(ahead.preparedParses(), 1);
    QVERIFY(!ahead.isPending(prepared.get()));
    QCOMPARE(r.status, expected.status);
    QCOMPARE(r.errorKind, expected.errorKind);
    QCOMPARE(prepared->type, alone->type);
    QCOMPARE(prepared->bodyText, alone->bodyText);
    QCOMPARE(prepared->bodyData, alone->bodyData);
    QCOMPARE(prepared->bodyKey, alone->bodyKey);
    QCOMPARE(prepared->vGroupID, alone->vGroupID);
    QCOMPARE(prepared->unlockDone, alone->unlockDone);
}

// During the backlog a fallback key pair is read once and marked used at the
// block save; once the commit thread has opened its key, the pool also runs
// the key exchange, and the message reads the same.
void tst_KorvoMessageUnlock::decodedAheadFallbackKeyMarksAndCache()
{
    KorvoCore::KorvoDecodeAhead ahead(2);
    ahead.setActive(true);
    auto first = received(m_bob, QStringLiteral("f1"));
    QCOMPARE(decodeAhead(ahead, *first, m_packets[FallbackKey]).status, 1);
    QCOMPARE(ahead.preparedDecodes(), 0); // the key was not open yet
    QVERIFY(!KorvoKeyPair::fallbackRotationNeeded.load());

    // The row is not read again: a changed stored row goes unseen until the
    // block save.
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("UPDATE Korvo_KeyPair SET privateKey = x'00' WHERE identifier = 105")));
    // All in flight on the pool while this thread unlocks them in turn.
    std::vector<std::unique_ptr<KorvoInbox>> later;
    for (int i = 0; i < 8; ++i) {
        later.push_back(received(m_bob, QStringLiteral("f%1").arg(i + 2)));
        later.back()->packet = m_packets[FallbackKey];
        QVERIFY(ahead.submit(*later.back()));
    }
    for (const std::unique_ptr<KorvoInbox> &message : later) {
        ahead.makeCurrent(message.get());
        KorvoCore::KorvoUnlockAssist::setCurrent(&ahead);
        const KorvoDecodeResult r = message->decode(message->packet);
        KorvoCore::KorvoUnlockAssist::setCurrent(nullptr);
        QCOMPARE(r.status, 1);
        QCOMPARE(r.errorKind, 0);
        QCOMPARE(message->bodyText, first->bodyText);
        QCOMPARE(message->bodyKey, first->bodyKey);
    }
    QCOMPARE(ahead.preparedDecodes(), 8);
    QCOMPARE(m_services.decryptionReports.size(), 9);
    QVERIFY(m_services.decryptionReports.last().fallbackKey);
    QVERIFY(!KorvoKeyPair::fallbackRotationNeeded.load());

    // The block save marks the key pair used, once.
    LogCapture log;
    ahead.blockSaved();
    QVERIFY(KorvoKeyPair::fallbackRotationNeeded.load());
    QCOMPARE(log.count(QStringLiteral("CONSUMED KEYPAIR: 105 (fallback key)")), 1);

    // After it the row is read again: the changed key no longer opens it.
    auto after = received(m_bob, QStringLiteral("f9"));
    const KorvoDecodeResult r = decodeAhead(ahead, *after, m_packets[FallbackKey]);
    QVERIFY(r.status != 1 || r.errorKind != 0);
    ahead.setActive(false);
}

// Work is only used by the message and packet it was made for.
void tst_KorvoMessageUnlock::decodedAheadWorkOfAnotherPacketIsIgnored()
{
    KorvoCore::KorvoDecodeAhead ahead(1);
    auto message = received(m_bob, QStringLiteral("x1"));
    message->packet = m_packets[UnknownKeyId];
    QVERIFY(ahead.submit(*message));
    ahead.makeCurrent(message.get());
    KorvoCore::KorvoUnlockAssist::setCurrent(&ahead);
    auto other = received(m_bob, QStringLiteral("x2"));
    const KorvoDecodeResult otherResult = other->decode(m_packets[GoodForOneOfThree]);
    const KorvoDecodeResult samePacketOtherBytes = message->decode(m_packets[GoodForOneOfThree]);
    KorvoCore::KorvoUnlockAssist::setCurrent(nullptr);
    QCOMPARE(ahead.preparedParses(), 0);
    QCOMPARE(otherResult.status, 1);
    QCOMPARE(samePacketOtherBytes.status, 1);
    QCOMPARE(message->bodyText, QStringLiteral("hello from bob"));

    // A sender without a device record is left to the unlock.
    auto noDevice = received(Sender{m_bob.user, nullptr}, QStringLiteral("x3"));
    noDevice->packet = m_packets[GoodForOneOfThree];
    QVERIFY(!ahead.submit(*noDevice));
}

QTEST_GUILESS_MAIN(tst_KorvoMessageUnlock)
#include "tst_KorvoMessageUnlock.moc"
