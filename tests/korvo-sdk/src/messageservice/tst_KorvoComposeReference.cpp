// A message composed for several devices, encoded with the crypto library,
// must open for each of those devices in the independent packet reader.

#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"
#include "crypto_ctx_test_util.h"

#include "messaging/KorvoApp.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoOutbox.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

// A validated device: its app carries the id the switchboard knows it by.
static KorvoApp *appWithId(const KorvoUserSession *session, const QString &appId, KorvoUser *user)
{
    KorvoApp::DeviceValues values;
    values.appId = appId;
    return KorvoApp::getKorvoApp(session, appId, values, user, false);
}

namespace {

QString hex(const crypto_buffer *buf)
{
    return QString::fromLatin1(toBytes(buf).toHex());
}

std::shared_ptr<node> sharedNode(const Device &device)
{
    return std::shared_ptr<node>(nodeOf(device), [](node *n) { node_destroy(&n); });
}

} // namespace

class tst_KorvoComposeReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void eachDeviceOpensThePacket();

private:
    bool runReference(const QString &fixturePath, QString *output);
    QJsonObject fixtureFor(const Device &device, const QByteArray &packet, int exchanges) const;

    QTemporaryDir m_dir;
    crypto_engine m_engine{};
    RootKeysPtr m_aliceKeys;
    RootKeysPtr m_bobKeys;
    Device m_alice;
    Device m_alice2;
    Device m_bob;
    Device m_bob2;
    std::unique_ptr<ConvoTestFixture> m_fx;
    FakeComposeEnvironment m_env;
};

void tst_KorvoComposeReference::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "Debian's python3 is needed");
    m_engine = openssl_crypto_engine();
    m_aliceKeys.reset(root_keys_generate(&m_engine));
    m_bobKeys.reset(root_keys_generate(&m_engine));
    // Key ids stay below 2^53 so they survive a JSON number.
    m_alice = makeDevice(m_engine, m_aliceKeys.get(), "alice", "alice laptop", 11);
    m_alice2 = makeDevice(m_engine, m_aliceKeys.get(), "alice", "alice phone", 12);
    m_bob = makeDevice(m_engine, m_bobKeys.get(), "bob", "bob laptop", 21);
    m_bob2 = makeDevice(m_engine, m_bobKeys.get(), "bob", "bob desktop", 22);
    for (const Device *d : {&m_alice, &m_alice2, &m_bob, &m_bob2})
        QVERIFY(d->ctx && d->ephemeral);
}

void tst_KorvoComposeReference::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_env = FakeComposeEnvironment();
    m_env.self = m_fx->self;
    m_env.realContext = m_alice.ctx.get();
    KorvoComposeCtx::setEnvironment(&m_env);
}

void tst_KorvoComposeReference::cleanup()
{
    KorvoComposeCtx::setEnvironment(nullptr);
    m_fx.reset();
}

bool tst_KorvoComposeReference::runReference(const QString &fixturePath, QString *output)
{
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(KORVO_PACKET_REFERENCE_RECORDS));
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    python.setProcessEnvironment(env);
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KORVO_PACKET_REFERENCE), QStringLiteral("decode"), fixturePath});
    const bool finished = python.waitForFinished(60000);
    *output = QString::fromUtf8(python.readAll());
    return finished && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

QJsonObject tst_KorvoComposeReference::fixtureFor(const Device &device, const QByteArray &packet, int exchanges) const
{
    const crypto_ctx *own = device.ctx.get();
    const identity_chain *sender = m_alice.ctx->id_chain;
    QJsonObject o;
    o["recipientRootPub"] = hex(own->id_chain->root->sig_key->pub_data);
    o["recipientDevId"] = hex(own->dev_info->msg_device_id);
    o["recipientNodeId"] = hex(own->id_chain->node->identifier);
    o["recipientPrivate"] = hex(device.ephemeral->ec_key->pri_data);
    o["recipientEphemeralPub"] = hex(device.ephemeral->ec_key->pub_data);
    o["recipientKeyId"] = double(device.ephemeral->identifier);
    o["packet"] = QString::fromLatin1(packet.toHex());
    o["exchangeCount"] = exchanges;
    o["senderRootId"] = hex(sender->root->identifier);
    o["senderRootPub"] = hex(sender->root->sig_key->pub_data);
    o["senderNodeId"] = hex(sender->node->identifier);
    o["senderNodePub"] = hex(sender->node->sig_key->pub_data);
    QJsonObject payload;
    payload["ttl"] = 3600;
    payload["bor"] = 30;
    payload["hasBor"] = true;
    payload["channelTag"] = QString::fromLatin1(QByteArray("S-room-7").toHex());
    payload["contentType"] = 1000;
    payload["body"] = QString::fromLatin1(QByteArray("serialised body").toHex());
    o["payload"] = payload;
    return o;
}

void tst_KorvoComposeReference::eachDeviceOpensThePacket()
{
    KorvoComposeCtx ctx(nullptr, 1000, QStringLiteral("S-room-7"), false, 3600, 30);
    QCOMPARE(ctx.setBody("serialised body"), 1);
    std::unique_ptr<KorvoOutbox> record(ctx.createOutbox({}, false));

    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *self = m_fx->self;
    auto app = [&](const char *hash, KorvoUser *user) {
        return appWithId(m_fx->session.get(), QLatin1String(hash), user);
    };
    QCOMPARE(ctx.addRecipient(bob, {app("bob-laptop", bob), app("bob-desktop", bob)}), 1);
    QCOMPARE(ctx.addRecipient(self, {app("alice-phone", self)}), 1);
    KorvoComposeCtx::Recipient toBob{bob, {{sharedNode(m_bob), QStringLiteral("bob-laptop"), false},
                                           {sharedNode(m_bob2), QStringLiteral("bob-desktop"), false}}};
    KorvoComposeCtx::Recipient toSelf{self, {{sharedNode(m_alice2), QStringLiteral("alice-phone"), false}}};
    QVERIFY2(ctx.encode({toBob, toSelf}), qPrintable(ctx.errorText));
    QCOMPARE(ctx.recipientTargets.size(), 2);
    QCOMPARE(ctx.outboxTargets.size(), 1);
    QCOMPARE(ctx.messageHash,
             QString::fromLatin1(QCryptographicHash::hash(ctx.packet, QCryptographicHash::Sha256).toHex()));
    QVERIFY(!record->bodyKey.isEmpty());

    const QString path = m_dir.filePath(QStringLiteral("fixture.json"));
    const struct
    {
        const char *name;
        const Device *device;
        bool opens;
    } readers[] = {{"bob laptop", &m_bob, true}, {"bob desktop", &m_bob2, true}, {"alice phone", &m_alice2, true},
                   {"alice laptop (the sender, no copy)", &m_alice, false}};
    for (const auto &reader : readers) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(fixtureFor(*reader.device, ctx.packet, 3)).toJson());
        f.close();
        QString output;
        QVERIFY2(runReference(path, &output) == reader.opens, qPrintable(QLatin1String(reader.name) + ": " + output));
    }
}

QTEST_GUILESS_MAIN(tst_KorvoComposeReference)
#include "tst_KorvoComposeReference.moc"
