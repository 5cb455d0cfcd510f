// The packet wire format against an independent implementation: a Python
// script (python3-cryptography and protoc's record module) opens a packet the
// library wrote, and writes one that the library must open.

#include <QtTest>

#include "crypto_ctx_test_util.h"
#include "crypto_engine.h"

namespace {

QString hex(const crypto_buffer *buf)
{
    return QString::fromLatin1(toBytes(buf).toHex());
}

QByteArray unhex(const QJsonObject &o, const char *name)
{
    return QByteArray::fromHex(o.value(QLatin1String(name)).toString().toLatin1());
}

} // namespace

class tst_PacketReference : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void referenceDecodesOurPacket_data();
    void referenceDecodesOurPacket();
    void weDecodeReferencePacket();

private:
    bool runReference(const QStringList &args, QString *output);
    QJsonObject recipientFixture() const;

    QTemporaryDir m_dir;
    crypto_engine m_engine {};
    RootKeysPtr m_senderKeys;
    RootKeysPtr m_recipientKeys;
    Device m_sender;
    Device m_recipient;
    Device m_other;
};

void tst_PacketReference::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/python3")), "Debian's python3 is needed");
    m_engine = openssl_crypto_engine();
    m_senderKeys.reset(root_keys_generate(&m_engine));
    m_recipientKeys.reset(root_keys_generate(&m_engine));
    m_sender = makeDevice(m_engine, m_senderKeys.get(), "sender user", "sender device", 5);
    m_recipient = makeDevice(m_engine, m_recipientKeys.get(), "recipient user", "recipient device",
                             0x1122334455667788ull);
    m_other = makeDevice(m_engine, m_recipientKeys.get(), "recipient user", "second device", 9);
    QVERIFY(m_sender.ctx && m_recipient.ctx && m_other.ctx);
}

bool tst_PacketReference::runReference(const QStringList &args, QString *output)
{
    QProcess python;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(KORVO_PACKET_REFERENCE_RECORDS));
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    python.setProcessEnvironment(env);
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList { QStringLiteral(KORVO_PACKET_REFERENCE) } + args);
    const bool finished = python.waitForFinished(60000);
    *output = QString::fromUtf8(python.readAll());
    return finished && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// What the reference needs to know of the recipient device, private key
// included.
QJsonObject tst_PacketReference::recipientFixture() const
{
    const crypto_ctx *ctx = m_recipient.ctx.get();
    QJsonObject o;
    o["recipientRootPub"] = hex(ctx->id_chain->root->sig_key->pub_data);
    o["recipientDevId"] = hex(ctx->dev_info->msg_device_id);
    o["recipientNodeId"] = hex(ctx->id_chain->node->identifier);
    o["recipientPrivate"] = hex(m_recipient.ephemeral->ec_key->pri_data);
    o["recipientEphemeralPub"] = hex(m_recipient.ephemeral->ec_key->pub_data);
    o["recipientKeyId"] = double(m_recipient.ephemeral->identifier);
    return o;
}

void tst_PacketReference::referenceDecodesOurPacket_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qulonglong>("bor");
    QTest::addColumn<int>("contentType");
    QTest::newRow("text, no burn-on-read") << QByteArray("a message body") << 0ull << 1000;
    QTest::newRow("binary body, burn-on-read")
        << QByteArray::fromHex("00ff10ab00") + QByteArray(5000, 'z') << 120ull << 9200;
}

void tst_PacketReference::referenceDecodesOurPacket()
{
    QFETCH(QByteArray, body);
    QFETCH(qulonglong, bor);
    QFETCH(int, contentType);
    // The key id must survive a JSON number: keep it below 2^53 here.
    m_recipient.ephemeral->identifier = 0x11223344556677ull;
    PayloadPtr p = makePayload("G-channel", body, 604800, bor, uint16_t(contentType));
    ArrayPtr nodes = nodesOf({ &m_other, &m_recipient });
    EncodeResultPtr encoded(crypto_packet_encode(m_sender.ctx.get(), p.get(), nodes.get()));
    QVERIFY(encoded);
    BufferPtr wire(packet_serialize(encoded->packet));

    QJsonObject fixture = recipientFixture();
    const identity_chain *chain = m_sender.ctx->id_chain;
    fixture["packet"] = hex(wire.get());
    fixture["exchangeCount"] = 2;
    fixture["senderRootId"] = hex(chain->root->identifier);
    fixture["senderRootPub"] = hex(chain->root->sig_key->pub_data);
    fixture["senderNodeId"] = hex(chain->node->identifier);
    fixture["senderNodePub"] = hex(chain->node->sig_key->pub_data);
    QJsonObject expected;
    expected["ttl"] = 604800;
    expected["bor"] = double(bor);
    expected["hasBor"] = bor != 0;
    expected["channelTag"] = QString::fromLatin1(QByteArray("G-channel").toHex());
    expected["contentType"] = contentType;
    expected["body"] = QString::fromLatin1(body.toHex());
    fixture["payload"] = expected;

    const QString path = m_dir.filePath(QStringLiteral("ours.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(fixture).toJson());
    f.close();
    QString output;
    QVERIFY2(runReference({ QStringLiteral("decode"), path }, &output), qPrintable(output));

    // The reference does notice a wrong recipient key.
    fixture["recipientPrivate"] = hex(m_other.ephemeral->ec_key->pri_data);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(fixture).toJson());
    f.close();
    QVERIFY(!runReference({ QStringLiteral("decode"), path }, &output));
}

void tst_PacketReference::weDecodeReferencePacket()
{
    m_recipient.ephemeral->identifier = 0x0abcdef12345ull;
    const QString in = m_dir.filePath(QStringLiteral("recipient.json"));
    const QString out = m_dir.filePath(QStringLiteral("theirs.json"));
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(recipientFixture()).toJson());
    f.close();
    QString output;
    QVERIFY2(runReference({ QStringLiteral("encode"), in, out }, &output), qPrintable(output));
    QFile g(out);
    QVERIFY(g.open(QIODevice::ReadOnly));
    const QJsonObject theirs = QJsonDocument::fromJson(g.readAll()).object();

    // The reference sender's chain, as a directory would hand it over.
    BufferPtr rootPub = toBuffer(unhex(theirs, "senderRootPub"));
    BufferPtr nodePub = toBuffer(unhex(theirs, "senderNodePub"));
    identity *root = identity_create(IDENTITY_TYPE_ROOT, toBuffer(unhex(theirs, "senderRootId")).release(),
                                     openssl_ec_import(rootPub.get(), false), nullptr);
    identity *nodeId = identity_create(
        IDENTITY_TYPE_NODE, toBuffer(unhex(theirs, "senderNodeId")).release(),
        openssl_ec_import(nodePub.get(), false),
        ecdsa_result_create(ec_curve_p521(), digest_sha512(),
                            toBuffer(unhex(theirs, "senderNodeSignature")).release()));
    QVERIFY(root && nodeId);
    ChainPtr chain(identity_chain_create(root, nodeId));
    QVERIFY(chain);
    QVERIFY(identity_chain_validate(chain.get(), &m_engine));

    BufferPtr wire = toBuffer(unhex(theirs, "packet"));
    ParsedPtr parsed(crypto_ctx_parse_packet(m_recipient.ctx.get(), wire.get(), chain.get()));
    QVERIFY(parsed);
    QCOMPARE(parsed->parse_result->err, int32_t(PACKET_OK));
    QCOMPARE(parsed->parse_result->own_exchange->key_id, uint64_t(0x0abcdef12345ull));
    DecodeResultPtr decoded(
        crypto_packet_decode(m_recipient.ctx.get(), parsed.get(), m_recipient.ephemeral->ec_key));
    QVERIFY(decoded);
    QCOMPARE(decoded->err, int32_t(PACKET_OK));
    const QJsonObject expected = theirs.value("payload").toObject();
    QCOMPARE(toBytes(decoded->payload->body), unhex(expected, "body"));
    QCOMPARE(toBytes(decoded->payload->meta->channel_tag), unhex(expected, "channelTag"));
    QCOMPARE(decoded->payload->meta->ttl, uint64_t(86400));
    QCOMPARE(decoded->payload->meta->bor, uint64_t(15));
    QCOMPARE(int(decoded->payload->meta->content_type), 1000);

    // One changed byte of their content fails our signature check.
    QByteArray flipped = unhex(theirs, "packet");
    flipped[10] = char(flipped.at(10) ^ 0x40);
    BufferPtr bad = toBuffer(flipped);
    ParsedPtr rejected(crypto_ctx_parse_packet(m_recipient.ctx.get(), bad.get(), chain.get()));
    QCOMPARE(rejected->parse_result->err, int32_t(PACKET_ERR_SIGNATURE_INVALID));
    // Another device of the recipient's account is no recipient.
    ParsedPtr foreign(crypto_ctx_parse_packet(m_other.ctx.get(), wire.get(), chain.get()));
    QCOMPARE(foreign->parse_result->err, int32_t(PACKET_ERR_NO_EXCHANGE));
}

QTEST_GUILESS_MAIN(tst_PacketReference)
#include "tst_packet_reference.moc"
