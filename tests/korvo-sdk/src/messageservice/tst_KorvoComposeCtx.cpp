#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"

#include "messaging/KorvoApp.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "support/LogCapture.h"

#include "MessageBody.pb.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

Q_DECLARE_METATYPE(QList<KorvoCore::KorvoComposeCtx::Target>)

class tst_KorvoComposeCtx : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void senderFields();
    void senderHashesWithoutCryptoContext();
    void outboxIsCreatedOnce();
    void messageIdsAreDistinctHex();
    void emptyBodyStopsTheRecord();
    void outboxJoinsItsConversation_data();
    void outboxJoinsItsConversation();
    void addRecipient_data();
    void addRecipient();
    void encodeTargets();
    void encodeRunsOnce();
    void encodeFailures_data();
    void encodeFailures();
    void packetConversationId_data();
    void packetConversationId();
    void serializeBodyStampsAndCreates();
    void downgradeToLegacy();
    void serverInfo();

private:
    struct Person
    {
        KorvoUser *user = nullptr;
        QList<KorvoApp *> apps;
    };
    Person person(const QString &userId, const QStringList &appHashes);
    static QList<KorvoComposeCtx::Recipient> records(const QList<Person> &people);
    std::unique_ptr<KorvoComposeCtx> compose(int type, const QString &vGroupID = QStringLiteral("S1"),
                                             bool isMls = false);

    std::unique_ptr<ConvoTestFixture> m_fx;
    FakeComposeEnvironment m_env;
    QList<KorvoOutbox *> m_records;
};

void tst_KorvoComposeCtx::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_env = FakeComposeEnvironment();
    m_env.self = m_fx->self;
    KorvoComposeCtx::setEnvironment(&m_env);
}

void tst_KorvoComposeCtx::cleanup()
{
    KorvoComposeCtx::setEnvironment(nullptr);
    qDeleteAll(m_records);
    m_records.clear();
    m_fx.reset();
}

tst_KorvoComposeCtx::Person tst_KorvoComposeCtx::person(const QString &userId, const QStringList &appHashes)
{
    Person p;
    p.user = userId.isEmpty() ? m_fx->self : m_fx->user(userId);
    // Each app under its id and a local hash of its own: the switchboard
    // knows devices by their ids only.
    for (const QString &id : appHashes) {
        KorvoApp::DeviceValues values;
        values.appId = id;
        p.apps.append(KorvoApp::getKorvoApp(m_fx->session.get(), QStringLiteral("local-hash-") + id, values,
                                            p.user, false));
    }
    return p;
}

QList<KorvoComposeCtx::Recipient> tst_KorvoComposeCtx::records(const QList<Person> &people)
{
    QList<KorvoComposeCtx::Recipient> out;
    for (const Person &p : people) {
        KorvoComposeCtx::Recipient record;
        record.user = p.user;
        for (KorvoApp *app : p.apps)
            record.devices.append({nullptr, app->appId(), false});
        out.append(record);
    }
    return out;
}

std::unique_ptr<KorvoComposeCtx> tst_KorvoComposeCtx::compose(int type, const QString &vGroupID, bool isMls)
{
    auto ctx = std::make_unique<KorvoComposeCtx>(nullptr, type, vGroupID, isMls, 3600, 30);
    ctx->setBody("body-bytes");
    return ctx;
}

void tst_KorvoComposeCtx::senderFields()
{
    auto ctx = compose(1000);
    QCOMPARE(ctx->senderUsernameHash, m_fx->self->serverIdHash());
    QCOMPARE(ctx->senderAppId, QStringLiteral("own-app-id"));
    QCOMPARE(ctx->senderDeviceId, QStringLiteral("0a0b"));
    QCOMPARE(ctx->correlationId, QStringLiteral("4242"));
    KorvoOutbox *record = ctx->createOutbox({}, false);
    m_records.append(record);
    QCOMPARE(record->senderUserID, m_env.cryptoIdHash(m_fx->self->serverIdHash()));
    QCOMPARE(record->senderAppID, m_env.cryptoIdHash(QStringLiteral("own-app-id")));
    QCOMPARE(record->type, 1000);
    QCOMPARE(record->ttl, 3600);
    QCOMPARE(record->bor, 30);
    QCOMPARE(record->timestamp, 1700000000);
    QVERIFY(record->dirty);
}

void tst_KorvoComposeCtx::senderHashesWithoutCryptoContext()
{
    m_env.cryptoAlive = false;
    LogCapture log;
    auto ctx = compose(1000);
    QVERIFY(ctx->senderDeviceId.isEmpty());
    KorvoOutbox *record = ctx->createOutbox({}, false);
    m_records.append(record);
    QVERIFY(record->senderUserID.isEmpty());
    QVERIFY(record->senderAppID.isEmpty());
    QVERIFY(log.contains(QStringLiteral(
        "COMPOSE OUTBOX: crypto context torn down (session closing), sender hashes will be empty.")));
}

void tst_KorvoComposeCtx::outboxIsCreatedOnce()
{
    auto ctx = compose(1000, QStringLiteral("no-such-convo"));
    KorvoOutbox *first = ctx->createOutbox("first", true);
    m_records.append(first);
    QVERIFY(first->isHidden);
    QCOMPARE(first->bodyData, QByteArray("first"));
    QCOMPARE(ctx->createOutbox("second", false), first);
    QCOMPARE(first->bodyData, QByteArray("first"));
    QVERIFY(first->isHidden);
}

void tst_KorvoComposeCtx::messageIdsAreDistinctHex()
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    QSet<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        KorvoComposeCtx ctx(nullptr, 4011, QString(), false, 0, 0);
        std::unique_ptr<KorvoOutbox> record(ctx.createOutbox({}, false));
        const QString id = record->tMsgID;
        QVERIFY2(hex64.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 10000);
}

void tst_KorvoComposeCtx::emptyBodyStopsTheRecord()
{
    new KorvoConvo(m_fx->session.get(), QStringLiteral("S7"), QString(), {m_fx->user(QStringLiteral("bob@example.org"))},
                   60, 0, false, false, false);
    KorvoComposeCtx ctx(nullptr, 1000, QStringLiteral("S7"), false, 60, 0);
    QCOMPARE(ctx.setBody(QByteArray()), -1);
    QCOMPARE(ctx.setTtl(999), -1);
    QCOMPARE(ctx.setBor(999), -1);
    QCOMPARE(ctx.ttl, qint64(60));
    QCOMPARE(ctx.bor, qint64(0));
    KorvoOutbox *record = ctx.createOutbox("ignored", false);
    m_records.append(record);
    QVERIFY(record);
    QVERIFY(record->bodyData.isEmpty());
    QVERIFY(m_env.added.isEmpty());
    QVERIFY(!ctx.addedToConvo);
}

void tst_KorvoComposeCtx::outboxJoinsItsConversation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("groupCopied");
    QTest::newRow("text is listed") << 1000 << true << false;
    QTest::newRow("edit only takes the id") << 9000 << false << true;
    QTest::newRow("reaction only takes the id") << 9100 << false << true;
    QTest::newRow("room control waits for its manager") << 4002 << false << false;
}

void tst_KorvoComposeCtx::outboxJoinsItsConversation()
{
    QFETCH(int, type);
    QFETCH(bool, listed);
    QFETCH(bool, groupCopied);
    new KorvoConvo(m_fx->session.get(), QStringLiteral("S9"), QString(), {m_fx->user(QStringLiteral("bob@example.org"))},
                   60, 0, false, false, false);
    KorvoComposeCtx ctx(nullptr, type, QStringLiteral("S9"), false, 60, 0);
    ctx.setBody("x");
    KorvoOutbox *record = ctx.createOutbox("x", false);
    m_records.append(record);
    QCOMPARE(m_env.added.contains(record), listed);
    QCOMPARE(record->vGroupID == QStringLiteral("S9"), groupCopied);
    // A room control record is added later, once, by its manager.
    ctx.addMessageToConvo();
    ctx.addMessageToConvo();
    QCOMPARE(m_env.added.count(record), type == 4002 || listed ? 1 : 0);
}

void tst_KorvoComposeCtx::addRecipient_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("retentionBot");
    QTest::addColumn<int>("appCount");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("added");
    QTest::newRow("user with devices") << 1000 << false << 2 << 1 << true;
    QTest::newRow("user without devices") << 1000 << false << 0 << -34 << false;
    QTest::newRow("retention bot, text") << 1000 << true << 1 << 1 << true;
    for (int type : {4006, 4007, 4015, 4016, 4999})
        QTest::addRow("retention bot skips %d", type) << type << true << 1 << 1 << false;
}

void tst_KorvoComposeCtx::addRecipient()
{
    QFETCH(int, type);
    QFETCH(bool, retentionBot);
    QFETCH(int, appCount);
    QFETCH(int, result);
    QFETCH(bool, added);
    auto ctx = compose(type);
    m_records.append(ctx->createOutbox({}, false));
    QStringList hashes;
    for (int i = 0; i < appCount; ++i)
        hashes << QStringLiteral("dev-%1").arg(i);
    Person p = person(QStringLiteral("carol@example.org"), hashes);
    if (retentionBot) {
        p.user->isBotLocal = true;
        p.user->isSystemUser = true;
    }
    QCOMPARE(ctx->addRecipient(nullptr, {}), -1);
    QCOMPARE(ctx->addRecipient(p.user, p.apps), result);
    QCOMPARE(ctx->recipients.contains(p.user), added);
    QCOMPARE(ctx->recipientAppIds.size(), added ? appCount : 0);
}

void tst_KorvoComposeCtx::encodeTargets()
{
    auto ctx = compose(1000);
    m_records.append(ctx->createOutbox({}, false));
    Person self = person(QString(), {QStringLiteral("own-1"), QStringLiteral("own-2")});
    Person bob = person(QStringLiteral("bob@example.org"), {QStringLiteral("bob-1"), QStringLiteral("bob-2")});
    Person fed = person(QStringLiteral("dan@example.net"), {QStringLiteral("dan-1")});
    fed.user->federationDomain = QStringLiteral("partner.example");
    Person stranger = person(QStringLiteral("eve@example.org"), {QStringLiteral("eve-1")});
    for (const Person &p : {self, bob, fed})
        QCOMPARE(ctx->addRecipient(p.user, p.apps), 1);

    QVERIFY(ctx->encode(records({self, bob, fed, stranger})));
    using T = KorvoComposeCtx::Target;
    const QString ownDomain = m_fx->self->userIdDomain();
    QCOMPARE(ctx->outboxTargets, (QList<T>{{QStringLiteral("own-1"), ownDomain}, {QStringLiteral("own-2"), ownDomain}}));
    QCOMPARE(ctx->recipientTargets,
             (QList<T>{{QStringLiteral("bob-1"), QStringLiteral("example.org")},
                       {QStringLiteral("bob-2"), QStringLiteral("example.org")},
                       {QStringLiteral("dan-1"), QStringLiteral("partner.example")}}));
    // The stranger's device was never validated for this message: no node.
    QCOMPARE(m_env.lastInput.nodes.size(), 5);
    QCOMPARE(m_env.lastInput.contentType, quint16(1000));
    QCOMPARE(m_env.lastInput.ttl, quint64(3600));
    QCOMPARE(m_env.lastInput.bor, quint64(30));
    QCOMPARE(m_env.lastInput.body, QByteArray("body-bytes"));
    QCOMPARE(ctx->messageHash,
             QString::fromLatin1(QCryptographicHash::hash(ctx->packet, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(ctx->outbox->bodyKey, QByteArray("message-key"));
    QVERIFY(ctx->encoded);
    QVERIFY(ctx->errorText.isEmpty());
}

void tst_KorvoComposeCtx::encodeRunsOnce()
{
    auto ctx = compose(1000);
    Person bob = person(QStringLiteral("bob@example.org"), {QStringLiteral("bob-1")});
    ctx->addRecipient(bob.user, bob.apps);
    QVERIFY(ctx->encode(records({bob})));
    const QByteArray packet = ctx->packet;
    QVERIFY(ctx->encode(records({bob, bob})));
    QCOMPARE(m_env.encodeCalls, 1);
    QCOMPARE(ctx->packet, packet);
    QCOMPARE(ctx->recipientTargets.size(), 1);
}

void tst_KorvoComposeCtx::encodeFailures_data()
{
    QTest::addColumn<bool>("withRecipient");
    QTest::addColumn<bool>("encoderFails");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("noNodes");
    QTest::newRow("no validated device") << false << false << QStringLiteral("No nodes found.") << true;
    QTest::newRow("library refuses") << true << true << QStringLiteral("Error encoding the message") << false;
}

void tst_KorvoComposeCtx::encodeFailures()
{
    QFETCH(bool, withRecipient);
    QFETCH(bool, encoderFails);
    QFETCH(QString, error);
    QFETCH(bool, noNodes);
    m_env.failEncoding = encoderFails;
    auto ctx = compose(1000);
    Person bob = person(QStringLiteral("bob@example.org"), {QStringLiteral("bob-1")});
    if (withRecipient)
        ctx->addRecipient(bob.user, bob.apps);
    LogCapture log;
    QVERIFY(!ctx->encode(records({bob})));
    QCOMPARE(ctx->errorText, error);
    QCOMPARE(ctx->noNodes, noNodes);
    QVERIFY(ctx->packet.isEmpty());
    const int calls = m_env.encodeCalls;
    // A second attempt reports the first failure again without encrypting.
    QVERIFY(!ctx->encode(records({bob})));
    QCOMPARE(m_env.encodeCalls, calls);
    QCOMPARE(log.count(QStringLiteral("KORVO COMPOSE UPLOAD: ") + error), 2);
}

void tst_KorvoComposeCtx::packetConversationId_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("isMls");
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<QByteArray>("tag");
    QTest::newRow("attributes, MLS room") << 4012 << true << QStringLiteral("S123") << QByteArray("123");
    QTest::newRow("private properties, MLS group") << 4014 << true << QStringLiteral("G77") << QByteArray("77");
    QTest::newRow("attributes, legacy room") << 4012 << false << QStringLiteral("S123") << QByteArray("S123");
    QTest::newRow("text, MLS room") << 1000 << true << QStringLiteral("S123") << QByteArray("S123");
    QTest::newRow("attributes, MLS direct") << 4012 << true << QStringLiteral("abc") << QByteArray("abc");
}

void tst_KorvoComposeCtx::packetConversationId()
{
    QFETCH(int, type);
    QFETCH(bool, isMls);
    QFETCH(QString, vGroupID);
    QFETCH(QByteArray, tag);
    auto ctx = compose(type, vGroupID, isMls);
    Person self = person(QString(), {QStringLiteral("own-1")});
    ctx->addRecipient(self.user, self.apps);
    QVERIFY(ctx->encode(records({self})));
    QCOMPARE(m_env.lastInput.channelTag, tag);
}

void tst_KorvoComposeCtx::serializeBodyStampsAndCreates()
{
    m_env.clock = 1700000123;
    MessageBody body;
    body.set_ishidden(true);
    body.mutable_text()->set_text("hi");
    KorvoComposeCtx ctx(nullptr, 1000, QStringLiteral("nowhere"), false, 0, 0);
    ctx.setBody("x");
    ctx.serializeBody(body);
    QVERIFY(ctx.outbox);
    m_records.append(ctx.outbox);
    QCOMPARE(body.senttimestamp(), quint64(1700000123));
    QCOMPARE(ctx.timestampSecs, 1700000123);
    QVERIFY(ctx.outbox->isHidden);
    MessageBody parsed;
    QVERIFY(parsed.ParseFromArray(ctx.outbox->bodyData.constData(), int(ctx.outbox->bodyData.size())));
    QCOMPARE(parsed.senttimestamp(), quint64(1700000123));
}

void tst_KorvoComposeCtx::downgradeToLegacy()
{
    auto legacy = compose(1000, QStringLiteral("S1"), false);
    KorvoOutbox *kept = legacy->createOutbox({}, false);
    m_records.append(kept);
    legacy->downgradeToLegacy(QStringLiteral("S2"));
    QCOMPARE(legacy->vGroupID, QStringLiteral("S1"));
    QCOMPARE(legacy->outbox, kept);

    auto mls = compose(1000, QStringLiteral("chat-1"), true);
    KorvoOutbox *dropped = mls->createOutbox({}, false);
    m_records.append(dropped);
    mls->downgradeToLegacy(QStringLiteral("S2"));
    QCOMPARE(mls->vGroupID, QStringLiteral("S2"));
    QVERIFY(!mls->isMls);
    QVERIFY(!mls->outbox);
    QVERIFY(!mls->addedToConvo);
    QVERIFY(dropped->deleted);
}

void tst_KorvoComposeCtx::serverInfo()
{
    auto ctx = compose(1000, QStringLiteral("nowhere"));
    KorvoOutbox *record = ctx->createOutbox({}, false);
    m_records.append(record);
    ctx->setServerInfo(QStringLiteral("server-id"), 1700000500123456ULL);
    QCOMPARE(record->msgID, QStringLiteral("server-id"));
    QCOMPARE(record->timestamp, 1700000500);
    QCOMPARE(record->usec, 123456);
    QCOMPARE(record->destructTime, 1700000500 + 3600);
    QCOMPARE(m_env.burnStarts.size(), 1);
    QCOMPARE(m_env.burnStarts.first().first, record);
    QCOMPARE(m_env.burnStarts.first().second, qint64(1700000000));
}

QTEST_GUILESS_MAIN(tst_KorvoComposeCtx)
#include "tst_KorvoComposeCtx.moc"
