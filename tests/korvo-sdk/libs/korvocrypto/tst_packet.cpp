// Key exchanges, exchange sets, payloads and message packets: encoding for a
// list of devices, parsing and decoding with every result code.

#include <QtTest>

#include "crypto_ctx_test_util.h"
#include "crypto_engine.h"
#include "korvo.pb-c.h"

class tst_Packet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void threeRecipients_data();
    void threeRecipients();
    void wireLayout();
    void resultCodes();
    void fromBuffer_data();
    void fromBuffer();
    void encodeRefusesBadNodes();
    void senderOpensOwnCopy();
    void payloadFields();
    void exchangeDerivation();
    void exchangeMeta();
    void exchangeSetRules();

private:
    QByteArray encodeFor(const Device &sender, const std::vector<const Device *> &to,
                         const payload *p);

    crypto_engine m_engine {};
    RootKeysPtr m_aliceKeys;
    RootKeysPtr m_bobKeys;
    Device m_alice;   // sender
    Device m_alice2;  // the sender's second device
    Device m_bob;     // another account
    Device m_bob2;
    Device m_carol;   // not a recipient
};

void tst_Packet::initTestCase()
{
    m_engine = openssl_crypto_engine();
    m_aliceKeys.reset(root_keys_generate(&m_engine));
    m_bobKeys.reset(root_keys_generate(&m_engine));
    RootKeysPtr carolKeys(root_keys_generate(&m_engine));
    m_alice = makeDevice(m_engine, m_aliceKeys.get(), "alice-id-hash", "alice laptop", 11);
    m_alice2 = makeDevice(m_engine, m_aliceKeys.get(), "alice-id-hash", "alice phone", 12);
    m_bob = makeDevice(m_engine, m_bobKeys.get(), "bob-id-hash", "bob laptop", 21);
    m_bob2 = makeDevice(m_engine, m_bobKeys.get(), "bob-id-hash", "bob desktop", 22);
    m_carol = makeDevice(m_engine, carolKeys.get(), "carol-id-hash", "carol laptop", 31);
    for (const Device *d : { &m_alice, &m_alice2, &m_bob, &m_bob2, &m_carol }) {
        QVERIFY(d->ctx && d->ephemeral);
    }
}

QByteArray tst_Packet::encodeFor(const Device &sender, const std::vector<const Device *> &to,
                                 const payload *p)
{
    ArrayPtr nodes = nodesOf(to);
    EncodeResultPtr encoded(crypto_packet_encode(sender.ctx.get(), p, nodes.get()));
    if (!encoded) {
        return QByteArray();
    }
    BufferPtr wire(packet_serialize(encoded->packet));
    return toBytes(wire.get());
}

void tst_Packet::threeRecipients_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 4") << 4;
    QTest::newRow("version 3") << 3;
    QTest::newRow("version 2") << 2;
}

// One packet for three devices of two accounts opens on each of them with
// the key pair its exchange names, whatever version the sender writes.
void tst_Packet::threeRecipients()
{
    QFETCH(int, version);
    m_alice.ctx->packet_version = uint8_t(version);
    PayloadPtr p = makePayload("G1234567", "hello, three devices", 604800, 30, 1000);
    const QByteArray wire = encodeFor(m_alice, { &m_alice2, &m_bob, &m_bob2 }, p.get());
    m_alice.ctx->packet_version = 4;
    QVERIFY(!wire.isEmpty());
    QCOMPARE(int(uchar(wire.at(0))), version);
    BufferPtr bytes = toBuffer(wire);
    for (const Device *d : { &m_alice2, &m_bob, &m_bob2 }) {
        ParsedPtr parsed(crypto_ctx_parse_packet(d->ctx.get(), bytes.get(), m_alice.ctx->id_chain));
        QVERIFY(parsed);
        QCOMPARE(parsed->parse_result->err, int32_t(PACKET_OK));
        QCOMPARE(parsed->parse_result->signature_status, int32_t(PACKET_SIGNATURE_VALID));
        QCOMPARE(parsed->parse_result->own_exchange->key_id, d->ephemeral->identifier);
        QCOMPARE(parsed->parse_result->key_exchange_set->exchanges->count, 3u);
        DecodeResultPtr decoded(crypto_packet_decode(d->ctx.get(), parsed.get(),
                                                     d->ephemeral->ec_key));
        QVERIFY(decoded);
        QCOMPARE(decoded->err, int32_t(PACKET_OK));
        QCOMPARE(toBytes(decoded->payload->body), QByteArray("hello, three devices"));
        QCOMPARE(toBytes(decoded->payload->meta->channel_tag), QByteArray("G1234567"));
        QCOMPARE(decoded->payload->meta->ttl, uint64_t(604800));
        QCOMPARE(decoded->payload->meta->bor, uint64_t(30));
        QCOMPARE(int(decoded->payload->meta->content_type), 1000);
    }
}

void tst_Packet::wireLayout()
{
    PayloadPtr p = makePayload("S-room", "body");
    const QByteArray wire = encodeFor(m_alice, { &m_bob }, p.get());
    QVERIFY(wire.size() > 145);
    QCOMPARE(wire.left(2), QByteArray::fromHex("0400"));
    const QByteArray field = wire.right(143);
    QCOMPARE(int(uchar(field.at(0))), 0x03);
    // [0x03][n][n zero bytes][DER SEQUENCE]
    const int pad = uchar(field.at(1));
    QCOMPARE(field.mid(2, pad), QByteArray(pad, '\0'));
    QCOMPARE(int(uchar(field.at(2 + pad))), 0x30);

    // content is the packed record {enc_header, enc_payload}, both GCM results.
    const QByteArray content = wire.mid(2, wire.size() - 145);
    Korvo__Proto__Packet *rec = korvo__proto__packet__unpack(
        nullptr, size_t(content.size()), reinterpret_cast<const uint8_t *>(content.constData()));
    QVERIFY(rec);
    QCOMPARE(int(rec->enc_header.data[0]), 0);
    QCOMPARE(int(rec->enc_payload.data[0]), 0);
    korvo__proto__packet__free_unpacked(rec, nullptr);
}

// The distinct result codes of a tampered packet, a foreign device, a wrong
// key pair and a wrong sender.
void tst_Packet::resultCodes()
{
    PayloadPtr p = makePayload("G1", "secret body");
    const QByteArray wire = encodeFor(m_alice, { &m_bob, &m_bob2, &m_alice2 }, p.get());
    QVERIFY(!wire.isEmpty());
    BufferPtr bytes = toBuffer(wire);
    const identity_chain *sender = m_alice.ctx->id_chain;

    struct Case {
        const char *name;
        QByteArray wire;
        const Device *reader;
        const identity_chain *sender;
        int err;
        int status;
    };
    QByteArray flipped = wire;
    flipped[40] = char(flipped.at(40) ^ 0x01);
    QByteArray badSig = wire;
    badSig[wire.size() - 5] = char(badSig.at(wire.size() - 5) ^ 0x01);
    const Case cases[] = {
        { "tampered content", flipped, &m_bob, sender, PACKET_ERR_SIGNATURE_INVALID,
          PACKET_SIGNATURE_INVALID },
        { "tampered signature", badSig, &m_bob, sender, PACKET_ERR_SIGNATURE_INVALID,
          PACKET_SIGNATURE_INVALID },
        { "not a recipient", wire, &m_carol, sender, PACKET_ERR_NO_EXCHANGE,
          PACKET_SIGNATURE_VALID },
        { "wrong sender chain", wire, &m_bob, m_alice2.ctx->id_chain,
          PACKET_ERR_SIGNATURE_INVALID, PACKET_SIGNATURE_INVALID },
    };
    for (const Case &c : cases) {
        BufferPtr b = toBuffer(c.wire);
        ParsedPtr parsed(crypto_ctx_parse_packet(c.reader->ctx.get(), b.get(), c.sender));
        QVERIFY2(parsed, c.name);
        QCOMPARE(parsed->parse_result->err, int32_t(c.err));
        QCOMPARE(parsed->parse_result->signature_status, int32_t(c.status));
        QVERIFY(parsed->parse_result->key_exchange_set == nullptr);
        QVERIFY(!crypto_packet_decode(c.reader->ctx.get(), parsed.get(),
                                      c.reader->ephemeral->ec_key));
    }

    // Without looking for an own exchange, a non-recipient reads the header.
    ParsedPtr unkeyed(crypto_ctx_parse_packet_no_exchange(m_carol.ctx.get(), bytes.get(), sender));
    QCOMPARE(unkeyed->parse_result->err, int32_t(PACKET_OK));
    QVERIFY(unkeyed->parse_result->own_exchange == nullptr);
    DecodeResultPtr noExchange(
        crypto_packet_decode(m_carol.ctx.get(), unkeyed.get(), m_carol.ephemeral->ec_key));
    QCOMPARE(noExchange->err, int32_t(PACKET_ERR_DECODE_FAILED));

    // The right device with a key pair other than the one named by key_id.
    ParsedPtr parsed(crypto_ctx_parse_packet(m_bob.ctx.get(), bytes.get(), sender));
    QCOMPARE(parsed->parse_result->err, int32_t(PACKET_OK));
    EphemeralPtr other(ephemeral_keypair_generate(m_bob.ctx.get(), 99));
    DecodeResultPtr wrongKey(crypto_packet_decode(m_bob.ctx.get(), parsed.get(), other->ec_key));
    QVERIFY(wrongKey);
    QCOMPARE(wrongKey->err, int32_t(PACKET_ERR_DECODE_FAILED));
    QVERIFY(wrongKey->payload == nullptr);
    // Bob's second device's key on Bob's first device: another dev_id in the derivation.
    DecodeResultPtr otherDevice(
        crypto_packet_decode(m_bob.ctx.get(), parsed.get(), m_bob2.ephemeral->ec_key));
    QCOMPARE(otherDevice->err, int32_t(PACKET_ERR_DECODE_FAILED));
    // A public-only key cannot open anything.
    EcKeyPtr publicOnly(ec_key_create(m_bob.ephemeral->ec_key->curve,
                                      crypto_buffer_copy(m_bob.ephemeral->ec_key->pub_data),
                                      nullptr));
    DecodeResultPtr noPrivate(crypto_packet_decode(m_bob.ctx.get(), parsed.get(), publicOnly.get()));
    QCOMPARE(noPrivate->err, int32_t(PACKET_ERR_DECODE_FAILED));
    DecodeResultPtr right(
        crypto_packet_decode(m_bob.ctx.get(), parsed.get(), m_bob.ephemeral->ec_key));
    QCOMPARE(right->err, int32_t(PACKET_OK));

    // Missing inputs: nothing at all.
    QVERIFY(!crypto_ctx_parse_packet(nullptr, bytes.get(), sender));
    QVERIFY(!crypto_ctx_parse_packet(m_bob.ctx.get(), nullptr, sender));
    QVERIFY(!crypto_ctx_parse_packet(m_bob.ctx.get(), bytes.get(), nullptr));
    QVERIFY(!crypto_packet_decode(m_bob.ctx.get(), parsed.get(), nullptr));
}

void tst_Packet::fromBuffer_data()
{
    PayloadPtr p = makePayload("G1", "body");
    const QByteArray wire = encodeFor(m_alice, { &m_bob }, p.get());
    QByteArray v2 = wire;
    v2[0] = 2;
    v2[1] = char(0xF0);
    QByteArray highNibble = wire;
    highNibble[1] = char(0xF0);
    QByteArray sha256Sig = wire;
    sha256Sig[sha256Sig.size() - 143] = char(0x01);
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("version"); // 0: refused
    QTest::newRow("as written") << wire << 4;
    QTest::newRow("version 2, curve in the low nibble") << v2 << 2;
    QTest::newRow("version 4 takes the whole byte") << highNibble << 0;
    QTest::newRow("version 1") << QByteArray(1, '\1') + wire.mid(1) << 0;
    QTest::newRow("version 5") << QByteArray(1, '\5') + wire.mid(1) << 0;
    QTest::newRow("unknown curve") << wire.left(1) + QByteArray(1, '\1') + wire.mid(2) << 0;
    QTest::newRow("signature digest SHA-256") << sha256Sig << 0;
    QTest::newRow("signature only") << wire.left(2) + wire.right(143) << 0;
    QTest::newRow("one content byte") << wire.left(3) + wire.right(143) << 4;
    QTest::newRow("two bytes") << wire.left(2) << 0;
}

void tst_Packet::fromBuffer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, version);
    BufferPtr b = toBuffer(bytes);
    PacketPtr p(packet_from_buffer(b.get()));
    QCOMPARE(p ? int(p->version) : 0, version);
    if (p) {
        QCOMPARE(p->content->length, uint64_t(bytes.size() - 145));
        QCOMPARE(p->signature->curve.curve_id, 0u);
    }
}

void tst_Packet::encodeRefusesBadNodes()
{
    PayloadPtr p = makePayload("G1", "body");
    ArrayPtr empty(node_array_create(0));
    QVERIFY(!EncodeResultPtr(crypto_packet_encode(m_alice.ctx.get(), p.get(), empty.get())));
    ArrayPtr unset(node_array_create(1));
    QVERIFY(!EncodeResultPtr(crypto_packet_encode(m_alice.ctx.get(), p.get(), unset.get())));

    // A node without an ephemeral key pair.
    ArrayPtr noKey = nodesOf({ &m_bob, &m_bob2 });
    node *second = static_cast<node *>(crypto_array_get(noKey.get(), 1, false));
    ephemeral_keypair_destroy(&second->ephemeral_keypair);
    QVERIFY(!EncodeResultPtr(crypto_packet_encode(m_alice.ctx.get(), p.get(), noKey.get())));

    // A node whose ephemeral key pair was signed by another device.
    ArrayPtr forged = nodesOf({ &m_bob, &m_bob2 });
    node *first = static_cast<node *>(crypto_array_get(forged.get(), 0, false));
    ecdsa_result_destroy(&first->ephemeral_keypair->signature);
    first->ephemeral_keypair->signature = ecdsa_result_copy(m_carol.ephemeral->signature);
    QVERIFY(!EncodeResultPtr(crypto_packet_encode(m_alice.ctx.get(), p.get(), forged.get())));
    QCOMPARE(first->status, uint32_t(CRYPTO_STATUS_INVALID));

    // A node whose chain's node key was not signed by its root.
    ArrayPtr badChain = nodesOf({ &m_bob });
    node *n = static_cast<node *>(crypto_array_get(badChain.get(), 0, false));
    ecdsa_result_destroy(&n->id_chain->node->signature);
    n->id_chain->node->signature = ecdsa_result_copy(m_carol.ctx->id_chain->node->signature);
    QVERIFY(!EncodeResultPtr(crypto_packet_encode(m_alice.ctx.get(), p.get(), badChain.get())));

    QVERIFY(!EncodeResultPtr(crypto_packet_encode(m_alice.ctx.get(), nullptr,
                                                  nodesOf({ &m_bob }).get())));
}

// The sender keeps the message key and opens its own packet without an
// exchange of its own.
void tst_Packet::senderOpensOwnCopy()
{
    PayloadPtr p = makePayload("G1", "my own message");
    ArrayPtr nodes = nodesOf({ &m_bob });
    EncodeResultPtr encoded(crypto_packet_encode(m_alice.ctx.get(), p.get(), nodes.get()));
    QVERIFY(encoded);
    BufferPtr wire(packet_serialize(encoded->packet));
    ParsedPtr parsed(crypto_ctx_parse_packet_no_exchange(m_alice.ctx.get(), wire.get(),
                                                         m_alice.ctx->id_chain));
    QCOMPARE(parsed->parse_result->err, int32_t(PACKET_OK));
    payload *mine = payload_decrypt(&m_engine, parsed->parse_result->enc_payload,
                                    encoded->message_key);
    QVERIFY(mine);
    DecodeResultPtr result(packet_decode_result_create(mine, cipher_key_copy(encoded->message_key)));
    QCOMPARE(result->err, int32_t(PACKET_OK));
    QCOMPARE(toBytes(result->payload->body), QByteArray("my own message"));
}

// bor 0 stays out of the record and reads back as 0; content types are kept
// as 16 bits; a missing channel tag or an empty body fails.
void tst_Packet::payloadFields()
{
    CipherKeyPtr key(m_engine.random_key(m_engine.default_cipher));
    PayloadPtr p = makePayload("S-room", "text", 3600, 0, 9200);
    CipherResultPtr sealed(payload_encrypt(p.get(), &m_engine, key.get()));
    BufferPtr plain(m_engine.decrypt_data(sealed.get(), nullptr, key.get(), true));
    // metadata {ephemerality {ttl 3600}, channel_tag, content_type 9200}, body
    const QByteArray expected = QByteArray::fromHex("1a100a030890" "1c" "1206") + "S-room"
                                + QByteArray::fromHex("18f047") + QByteArray::fromHex("2204")
                                + "text";
    QCOMPARE(toBytes(plain.get()).toHex(), expected.toHex());
    PayloadPtr back(payload_decrypt(&m_engine, sealed.get(), key.get()));
    QVERIFY(back);
    QCOMPARE(back->meta->bor, uint64_t(0));
    QCOMPARE(back->meta->ttl, uint64_t(3600));
    QCOMPARE(int(back->meta->content_type), 9200);

    auto sealRecord = [&](const QByteArray &record) {
        BufferPtr b = toBuffer(record);
        return CipherResultPtr(m_engine.encrypt_data(b.get(), nullptr, key.get(), nullptr));
    };
    // content_type 70000 (0x11170) reads as 70000 & 0xffff = 4464.
    const QByteArray big = QByteArray::fromHex("1a0c0a0208011202") + "G1"
                           + QByteArray::fromHex("18f0a204") + QByteArray::fromHex("2201") + "x";
    PayloadPtr wide(payload_decrypt(&m_engine, sealRecord(big).get(), key.get()));
    QVERIFY(wide);
    QCOMPARE(int(wide->meta->content_type), 4464);
    const QByteArray noTag = QByteArray::fromHex("1a040a020801") + QByteArray::fromHex("2201") + "x";
    QVERIFY(!PayloadPtr(payload_decrypt(&m_engine, sealRecord(noTag).get(), key.get())));
    const QByteArray emptyBody = QByteArray::fromHex("1a080a0208011202") + "G1"
                                 + QByteArray::fromHex("2200");
    QVERIFY(!PayloadPtr(payload_decrypt(&m_engine, sealRecord(emptyBody).get(), key.get())));
    QVERIFY(!PayloadPtr(makePayload("", "x")));
    QVERIFY(!PayloadPtr(makePayload("G1", "")));
}

// Both ends derive the same key: ECDH(one-time private, device public)
// equals ECDH(device private, one-time public) and the info is the same.
void tst_Packet::exchangeDerivation()
{
    ExchangeCtxPtr sender(key_exchange_ctx_create_random(&m_engine, m_engine.default_curve,
                                                         key_exchange_cipher()));
    QVERIFY(sender);
    NodePtr bobNode(nodeOf(m_bob));
    KdfMetaPtr meta(key_exchange_meta(m_alice.ctx->id_chain, bobNode.get(), nullptr, 4));
    QVERIFY(meta);
    CipherKeyPtr k1(key_exchange_derive_key(sender.get(), m_bob.ephemeral->ec_key, meta.get()));

    ExchangeCtxPtr receiver(key_exchange_ctx_create(
        &m_engine, ec_key_copy(m_bob.ephemeral->ec_key), key_exchange_cipher()));
    EcKeyPtr senderPub(ec_key_create(sender->local_key->curve,
                                     crypto_buffer_copy(sender->local_key->pub_data), nullptr));
    CipherKeyPtr k2(key_exchange_derive_key(receiver.get(), senderPub.get(), meta.get()));
    QVERIFY(k1 && k2);
    QCOMPARE(k1->key_data->length, uint64_t(32));
    QCOMPARE(int(k1->cipher.cipher_id), int(CIPHER_AES256_CTR));
    QCOMPARE(toBytes(k1->key_data), toBytes(k2->key_data));

    BufferPtr data = toBuffer(patterned(0, 32));
    CipherResultPtr wrapped(key_exchange_encrypt(sender.get(), data.get(), m_bob.ephemeral->ec_key,
                                                 meta.get()));
    QVERIFY(wrapped);
    QCOMPARE(toBytes(BufferPtr(key_exchange_decrypt(receiver.get(), wrapped.get(),
                                                    senderPub.get(), meta.get()))
                         .get()),
             patterned(0, 32));
    // A GCM result handed to the CTR context is refused.
    CipherKeyPtr gcm(m_engine.random_key(m_engine.default_cipher));
    CipherResultPtr other(m_engine.encrypt_data(data.get(), nullptr, gcm.get(), nullptr));
    QVERIFY(!BufferPtr(key_exchange_decrypt(receiver.get(), other.get(), senderPub.get(),
                                            meta.get())));
    // A context needs a private key.
    EcKeyPtr pubCopy(ec_key_copy(senderPub.get()));
    QVERIFY(!ExchangeCtxPtr(key_exchange_ctx_create(&m_engine, pubCopy.get(),
                                                    key_exchange_cipher())));
}

void tst_Packet::exchangeMeta()
{
    NodePtr bobNode(nodeOf(m_bob));
    const QByteArray devId = toBytes(m_bob.ctx->dev_info->msg_device_id);
    const QByteArray three = toBytes(m_alice.ctx->id_chain->root->sig_key->pub_data)
                             + toBytes(m_bob.ctx->id_chain->root->sig_key->pub_data) + devId;
    QCOMPARE(m_alice.ctx->id_chain->root->sig_key->pub_data->length, uint64_t(134));
    struct Row {
        uint32_t version;
        int kdfId;
        QByteArray info;
    };
    for (const Row &row : { Row { 2, KDF_HKDF_SHA256, devId }, Row { 3, KDF_HKDF_SHA256, three },
                            Row { 4, KDF_HKDF_SHA512, three } }) {
        KdfMetaPtr meta(key_exchange_meta(m_alice.ctx->id_chain, bobNode.get(), nullptr,
                                          row.version));
        QVERIFY(meta);
        QCOMPARE(int(meta->algo.kdf_id), row.kdfId);
        QCOMPARE(int(meta->algo.kdf_type), int(KDF_TYPE_HKDF));
        QVERIFY(meta->salt == nullptr);
        QCOMPARE(toBytes(meta->info), row.info);
    }
    for (uint32_t bad : { 0u, 1u, 5u }) {
        QVERIFY(!KdfMetaPtr(key_exchange_meta(m_alice.ctx->id_chain, bobNode.get(), nullptr, bad)));
    }
    BufferPtr salt = toBuffer("salt");
    KdfMetaPtr salted(key_exchange_meta(m_alice.ctx->id_chain, bobNode.get(), salt.get(), 4));
    QCOMPARE(toBytes(salted->salt), QByteArray("salt"));
}

void tst_Packet::exchangeSetRules()
{
    CipherKeyPtr headerKey(m_engine.random_key(m_engine.default_cipher));
    const QByteArray senderPub = toBytes(m_alice.ephemeral->ec_key->pub_data);
    auto sealRecord = [&](const QByteArray &record) {
        BufferPtr b = toBuffer(record);
        return CipherResultPtr(m_engine.encrypt_data(b.get(), nullptr, headerKey.get(), nullptr));
    };
    auto pubField = [&](const QByteArray &pub) {
        return QByteArray(1, '\x0a') + char(0x86) + char(0x01) + pub;
    };
    CipherKeyPtr dataKey(m_engine.random_key(key_exchange_cipher()));
    BufferPtr data = toBuffer(patterned(0, 32));
    CipherResultPtr wrapped(m_engine.encrypt_data(data.get(), nullptr, dataKey.get(), nullptr));
    BufferPtr wrappedBytes(cipher_result_serialize(wrapped.get()));
    const QByteArray w = toBytes(wrappedBytes.get());
    const QByteArray exchange = QByteArray::fromHex("0a03") + "dev" + QByteArray::fromHex("1007")
                                + QByteArray(1, '\x1a') + char(w.size()) + w;
    const QByteArray oneExchange = QByteArray(1, '\x12') + char(exchange.size()) + exchange;

    ExchangeSetPtr ok(key_exchange_set_decrypt(
        &m_engine, sealRecord(pubField(senderPub) + oneExchange).get(), headerKey.get()));
    QVERIFY(ok);
    QCOMPARE(ok->exchanges->count, 1u);
    BufferPtr id = toBuffer("dev");
    ExchangePtr found(key_exchange_set_find(ok.get(), id.get()));
    QVERIFY(found);
    QCOMPARE(found->key_id, uint64_t(7));
    BufferPtr longer = toBuffer(QByteArray("dev") + '\0');
    QVERIFY(!ExchangePtr(key_exchange_set_find(ok.get(), longer.get())));
    BufferPtr shorter = toBuffer("de");
    QVERIFY(!ExchangePtr(key_exchange_set_find(ok.get(), shorter.get())));

    // Re-encrypting the set gives the same record back.
    CipherResultPtr again(key_exchange_set_encrypt(ok.get(), &m_engine, headerKey.get()));
    BufferPtr againPlain(m_engine.decrypt_data(again.get(), nullptr, headerKey.get(), true));
    QCOMPARE(toBytes(againPlain.get()), pubField(senderPub) + oneExchange);

    QVERIFY(!ExchangeSetPtr(key_exchange_set_decrypt(
        &m_engine, sealRecord(pubField(senderPub)).get(), headerKey.get())));
    QVERIFY(!ExchangeSetPtr(key_exchange_set_decrypt(&m_engine, sealRecord(oneExchange).get(),
                                                     headerKey.get())));
    QByteArray badPub = senderPub;
    badPub[60] = char(badPub.at(60) ^ 1);
    QVERIFY(!ExchangeSetPtr(key_exchange_set_decrypt(
        &m_engine, sealRecord(pubField(badPub) + oneExchange).get(), headerKey.get())));
    CipherKeyPtr otherKey(m_engine.random_key(m_engine.default_cipher));
    QVERIFY(!ExchangeSetPtr(key_exchange_set_decrypt(
        &m_engine, sealRecord(pubField(senderPub) + oneExchange).get(), otherKey.get())));
}

QTEST_GUILESS_MAIN(tst_Packet)
#include "tst_packet.moc"
