// Stream keys, their evolution and stream cipher contexts. Expected keys and
// IVs are computed here with Qt's own HMAC, independently of the library.

#include <QtTest>

#include "crypto_engine.h"
#include "crypto_test_util.h"
#include "stream_key.h"

namespace {

struct StreamKeyDeleter {
    void operator()(stream_key *k) const { stream_key_destroy(&k); }
};
using StreamKeyPtr = std::unique_ptr<stream_key, StreamKeyDeleter>;

struct StreamCtxDeleter {
    void operator()(stream_ctx *c) const { stream_ctx_destroy(&c); }
};
using StreamCtxPtr = std::unique_ptr<stream_ctx, StreamCtxDeleter>;

const QByteArray kKey = QByteArray::fromHex(
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray kEvolution = QByteArray::fromHex(
    "f0e0d0c0b0a090807060504030201000ffeeddccbbaa99887766554433221100");

StreamKeyPtr fixedKey(uint32_t perEvo, uint8_t cipherId = CIPHER_AES256_GCM)
{
    BufferPtr raw = toBuffer(QByteArray(1, char(cipherId)) + kKey);
    cipher_key *key = cipher_key_from_buffer(raw.get());
    crypto_buffer *evo = toBuffer(kEvolution).release();
    stream_key *sk = stream_key_create(key, evo, perEvo);
    if (sk == nullptr) {
        cipher_key_destroy(&key);
        crypto_buffer_destroy(&evo);
    }
    return StreamKeyPtr(sk);
}

// The packet key and evolution key after `steps` evolutions.
QPair<QByteArray, QByteArray> evolved(int steps)
{
    QByteArray key = kKey;
    QByteArray evo = kEvolution;
    for (int i = 0; i < steps; ++i) {
        const QByteArray h
            = QMessageAuthenticationCode::hash(key, evo, QCryptographicHash::Sha512);
        key = h.left(32);
        evo = h.mid(32, 32);
    }
    return { key, evo };
}

CipherKeyPtr gcmKey(const QByteArray &bytes)
{
    BufferPtr raw = toBuffer(QByteArray(1, '\0') + bytes);
    return CipherKeyPtr(cipher_key_from_buffer(raw.get()));
}

QByteArray keyBytes(const stream_ctx *ctx)
{
    return toBytes(ctx->key->cipher_key->key_data);
}

} // namespace

class tst_StreamKey : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_engine = openssl_crypto_engine(); }
    void createBounds_data();
    void createBounds();
    void serializedForm();
    void fromBuffer_data();
    void fromBuffer();
    void evolutionBoundary();
    void ivFromSeed();
    void ordering_data();
    void ordering();
    void forgedPacketChangesNothing();
    void farJumpRefused();
    void contextRules();

private:
    crypto_engine m_engine {};
};

void tst_StreamKey::createBounds_data()
{
    QTest::addColumn<uint>("perEvo");
    QTest::addColumn<bool>("ok");
    QTest::newRow("0") << 0u << false;
    QTest::newRow("1") << 1u << true;
    QTest::newRow("512") << 512u << true;
    QTest::newRow("32768") << 32768u << true;
    QTest::newRow("32769") << 32769u << false;
}

void tst_StreamKey::createBounds()
{
    QFETCH(uint, perEvo);
    QFETCH(bool, ok);
    QCOMPARE(fixedKey(perEvo) != nullptr, ok);
    StreamKeyPtr random(stream_key_create_random(&m_engine, m_engine.default_cipher, perEvo));
    QCOMPARE(random != nullptr, ok);
    if (ok) {
        QCOMPARE(random->evolution_key->length, uint64_t(32));
        StreamKeyPtr copy(stream_key_copy(random.get()));
        QVERIFY(copy);
        QCOMPARE(toBytes(copy->evolution_key), toBytes(random->evolution_key));
    }
}

// The record written field by field: 1 cipher key, 2 evolution key,
// 3 packets per evolution (512 as a two-byte varint), 4 user data.
void tst_StreamKey::serializedForm()
{
    StreamKeyPtr key = fixedKey(512);
    QVERIFY(key);
    const QByteArray expected = QByteArray::fromHex("0a2100") + kKey + QByteArray::fromHex("1220")
                                + kEvolution + QByteArray::fromHex("188004");
    BufferPtr bytes(stream_key_serialize(key.get()));
    QCOMPARE(toBytes(bytes.get()).toHex(), expected.toHex());

    BufferPtr raw = toBuffer(QByteArray(1, '\0') + kKey);
    cipher_key *ck = cipher_key_from_buffer(raw.get());
    StreamKeyPtr withData(stream_key_create_with_user_data(
        ck, toBuffer(kEvolution).release(), 512, toBuffer("call-7").release()));
    QVERIFY(withData);
    BufferPtr bytes2(stream_key_serialize(withData.get()));
    QCOMPARE(toBytes(bytes2.get()), expected + QByteArray::fromHex("2206") + "call-7");
    StreamKeyPtr back(stream_key_from_buffer(bytes2.get()));
    QVERIFY(back);
    QCOMPARE(toBytes(back->user_data), QByteArray("call-7"));
    QCOMPARE(toBytes(back->cipher_key->key_data), kKey);
    QCOMPARE(back->packets_per_evo, 512u);
}

void tst_StreamKey::fromBuffer_data()
{
    const QByteArray key = QByteArray::fromHex("0a2100") + kKey;
    const QByteArray evo = QByteArray::fromHex("1220") + kEvolution;
    const QByteArray per = QByteArray::fromHex("188004");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("complete") << key + evo + per << true;
    QTest::newRow("fields in another order") << per + evo + key << true;
    QTest::newRow("no cipher key") << evo + per << false;
    QTest::newRow("no evolution key") << key + per << false;
    QTest::newRow("no packets per evolution") << key + evo << false;
    QTest::newRow("packets per evolution 0") << key + evo + QByteArray::fromHex("1800") << false;
    QTest::newRow("unknown cipher id")
        << QByteArray::fromHex("0a2107") + kKey + evo + per << false;
    QTest::newRow("short evolution key")
        << key + QByteArray::fromHex("121f") + kEvolution.left(31) + per << false;
    QTest::newRow("not a record") << QByteArray::fromHex("ffffffff") << false;
}

void tst_StreamKey::fromBuffer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    BufferPtr buf = toBuffer(bytes);
    StreamKeyPtr key(stream_key_from_buffer(buf.get()));
    QCOMPARE(key != nullptr, ok);
}

// With 512 packets per evolution, packets 1..511 use the initial key and
// packet 512 the first evolved key; 1024 the second.
void tst_StreamKey::evolutionBoundary()
{
    StreamCtxPtr enc(stream_ctx_create(&m_engine, fixedKey(512).release(), 0));
    QVERIFY(enc);
    BufferPtr plain = toBuffer("media frame");
    const QList<QPair<quint64, int>> packets { { 1, 0 }, { 511, 0 }, { 512, 1 }, { 1023, 1 },
                                               { 1024, 2 }, { 5000, 9 } };
    for (const auto &[seq, steps] : packets) {
        CipherResultPtr sealed(stream_ctx_encrypt(enc.get(), plain.get(), nullptr, seq));
        QVERIFY2(sealed, qPrintable(QString::number(seq)));
        CipherKeyPtr expected = gcmKey(evolved(steps).first);
        BufferPtr opened(m_engine.decrypt_data(sealed.get(), nullptr, expected.get(), true));
        QCOMPARE(toBytes(opened.get()), QByteArray("media frame"));
        QCOMPARE(enc->last_seq, seq);
        QCOMPARE(toBytes(enc->key->evolution_key), evolved(steps).second);
    }
}

// IV n is the head of HMAC-SHA-512(seed, n as 8 bytes, least significant
// first); two contexts from one key draw different seeds.
void tst_StreamKey::ivFromSeed()
{
    StreamCtxPtr a(stream_ctx_create(&m_engine, fixedKey(512).release(), 0));
    StreamCtxPtr b(stream_ctx_create(&m_engine, fixedKey(512).release(), 0));
    QVERIFY(a && b);
    QCOMPARE(a->iv_gen->seed->length, uint64_t(64));
    const QByteArray seed = toBytes(a->iv_gen->seed);
    BufferPtr plain = toBuffer("x");
    for (quint64 n = 0; n < 3; ++n) {
        QByteArray counter(8, '\0');
        qToLittleEndian(n, counter.data());
        const QByteArray iv
            = QMessageAuthenticationCode::hash(counter, seed, QCryptographicHash::Sha512).left(12);
        CipherResultPtr sealed(stream_ctx_encrypt(a.get(), plain.get(), nullptr, n + 1));
        QVERIFY(sealed);
        QCOMPARE(toBytes(sealed->iv), iv);
    }
    CipherResultPtr fromB(stream_ctx_encrypt(b.get(), plain.get(), nullptr, 1));
    QVERIFY(fromB);
    QVERIFY(toBytes(fromB->iv) != QMessageAuthenticationCode::hash(QByteArray(8, '\0'), seed,
                                                                   QCryptographicHash::Sha512)
                                      .left(12));
}

void tst_StreamKey::ordering_data()
{
    QTest::addColumn<QList<quint64>>("sent");     // numbers the sender encrypts
    QTest::addColumn<QList<quint64>>("received"); // indexes into sent, in arrival order
    QTest::addColumn<QList<quint64>>("numbers");  // number each arrival carries; empty: as sent
    QTest::addColumn<QList<bool>>("accepted");
    using L = QList<quint64>;
    using B = QList<bool>;
    const quint64 farAhead = quint64(STREAM_MAX_EVOLUTIONS_PER_PACKET + 1) * 512 + 1;
    QTest::newRow("in order") << L { 1, 2, 3, 700 } << L { 0, 1, 2, 3 } << L {}
                              << B { true, true, true, true };
    QTest::newRow("gaps are fine") << L { 5, 600, 2000 } << L { 0, 1, 2 } << L {}
                                   << B { true, true, true };
    QTest::newRow("same number twice") << L { 1, 20 } << L { 0, 1, 1 } << L {}
                                       << B { true, true, false };
    QTest::newRow("packet 1 again as 2") << L { 1 } << L { 0, 0 } << L { 1, 2 }
                                         << B { true, false };
    QTest::newRow("packet 1 again as 511") << L { 1 } << L { 0, 0 } << L { 1, 511 }
                                           << B { true, false };
    QTest::newRow("packet 1 again as 512, next key") << L { 1 } << L { 0, 0 } << L { 1, 512 }
                                                     << B { true, false };
    QTest::newRow("replay refused, the next packet still passes")
        << L { 1, 2, 3 } << L { 0, 1, 0, 2 } << L { 1, 2, 3, 3 } << B { true, true, false, true };
    QTest::newRow("replay of the first packet of a later key")
        << L { 512, 513 } << L { 0, 0, 1 } << L { 512, 600, 513 } << B { true, false, true };
    QTest::newRow("reordered: 10 after 20") << L { 10, 20 } << L { 1, 0 } << L {}
                                            << B { true, false };
    QTest::newRow("late packet across an evolution") << L { 500, 520 } << L { 1, 0 } << L {}
                                                     << B { true, false };
    QTest::newRow("4097 evolutions ahead") << L { 1, 2 } << L { 0, 1, 1 } << L { 1, farAhead, 2 }
                                           << B { true, false, true };
}

// Only packets in increasing order under their own number pass; after every
// refusal the number and the key are as they were.
void tst_StreamKey::ordering()
{
    QFETCH(QList<quint64>, sent);
    QFETCH(QList<quint64>, received);
    QFETCH(QList<quint64>, numbers);
    QFETCH(QList<bool>, accepted);
    StreamCtxPtr enc(stream_ctx_create(&m_engine, fixedKey(512).release(), 0));
    StreamCtxPtr dec(stream_ctx_create(&m_engine, fixedKey(512).release(), 1));
    QVERIFY(enc && dec);
    std::vector<CipherResultPtr> packets;
    for (quint64 seq : sent) {
        BufferPtr plain = toBuffer(QByteArray::number(seq));
        packets.emplace_back(stream_ctx_encrypt(enc.get(), plain.get(), nullptr, seq));
        QVERIFY(packets.back());
    }
    for (int i = 0; i < received.size(); ++i) {
        const int index = int(received[i]);
        const quint64 number = numbers.isEmpty() ? sent[index] : numbers[i];
        const quint64 before = dec->last_seq;
        const QByteArray keyBefore = keyBytes(dec.get());
        BufferPtr plain(stream_ctx_decrypt(dec.get(), packets[size_t(index)].get(), nullptr, number));
        QCOMPARE(plain != nullptr, accepted[i]);
        if (plain) {
            QCOMPARE(toBytes(plain.get()), QByteArray::number(sent[index]));
        } else {
            QCOMPARE(dec->last_seq, before);
            QCOMPARE(keyBytes(dec.get()), keyBefore);
        }
    }
}

// A packet that fails authentication, even one far ahead that would evolve
// the key, leaves the key and the last number unchanged, so the genuine
// packets that follow still decrypt.
void tst_StreamKey::forgedPacketChangesNothing()
{
    StreamCtxPtr enc(stream_ctx_create(&m_engine, fixedKey(512).release(), 0));
    StreamCtxPtr dec(stream_ctx_create(&m_engine, fixedKey(512).release(), 1));
    BufferPtr plain = toBuffer("frame");
    CipherResultPtr p1(stream_ctx_encrypt(enc.get(), plain.get(), nullptr, 1));
    CipherResultPtr p600(stream_ctx_encrypt(enc.get(), plain.get(), nullptr, 600));
    QVERIFY(p1 && p600);
    QVERIFY(BufferPtr(stream_ctx_decrypt(dec.get(), p1.get(), nullptr, 1)));
    const QByteArray keyBefore = keyBytes(dec.get());

    CipherResultPtr forged(cipher_result_copy(p600.get()));
    forged->cipher_text->bytes[0] ^= 1;
    QVERIFY(!BufferPtr(stream_ctx_decrypt(dec.get(), forged.get(), nullptr, 600)));
    // The genuine packet under a number far ahead: wrong key, fails.
    QVERIFY(!BufferPtr(stream_ctx_decrypt(dec.get(), p600.get(), nullptr, 100000)));
    BufferPtr aad = toBuffer("header");
    QVERIFY(!BufferPtr(stream_ctx_decrypt(dec.get(), p600.get(), aad.get(), 600)));
    QCOMPARE(dec->last_seq, quint64(1));
    QCOMPARE(keyBytes(dec.get()), keyBefore);

    BufferPtr opened(stream_ctx_decrypt(dec.get(), p600.get(), nullptr, 600));
    QCOMPARE(toBytes(opened.get()), QByteArray("frame"));
    QCOMPARE(keyBytes(dec.get()), evolved(1).first);
}

void tst_StreamKey::farJumpRefused()
{
    StreamCtxPtr dec(stream_ctx_create(&m_engine, fixedKey(1).release(), 1));
    StreamCtxPtr enc(stream_ctx_create(&m_engine, fixedKey(1).release(), 0));
    BufferPtr plain = toBuffer("x");
    const quint64 limit = STREAM_MAX_EVOLUTIONS_PER_PACKET;
    QVERIFY(!CipherResultPtr(stream_ctx_encrypt(enc.get(), plain.get(), nullptr, limit + 1)));
    QVERIFY(!CipherResultPtr(stream_ctx_encrypt(enc.get(), plain.get(), nullptr, ~quint64(0))));
    QCOMPARE(enc->last_seq, quint64(0));
    CipherResultPtr sealed(stream_ctx_encrypt(enc.get(), plain.get(), nullptr, limit));
    QVERIFY(sealed);
    QVERIFY(!BufferPtr(stream_ctx_decrypt(dec.get(), sealed.get(), nullptr, ~quint64(0))));
    QVERIFY(BufferPtr(stream_ctx_decrypt(dec.get(), sealed.get(), nullptr, limit)));
}

void tst_StreamKey::contextRules()
{
    QVERIFY(!StreamCtxPtr(stream_ctx_create(&m_engine, nullptr, 0)));
    StreamKeyPtr ctr = fixedKey(512, CIPHER_AES256_CTR);
    QVERIFY(ctr);
    QVERIFY(!StreamCtxPtr(stream_ctx_create(&m_engine, ctr.get(), 0)));
    StreamKeyPtr gcm = fixedKey(512);
    QVERIFY(!StreamCtxPtr(stream_ctx_create(&m_engine, gcm.get(), 2)));

    StreamCtxPtr enc(stream_ctx_create(&m_engine, fixedKey(512).release(), 0));
    StreamCtxPtr dec(stream_ctx_create(&m_engine, fixedKey(512).release(), 1));
    QVERIFY(dec->iv_gen == nullptr);
    BufferPtr plain = toBuffer("x");
    CipherResultPtr sealed(stream_ctx_encrypt(enc.get(), plain.get(), nullptr, 1));
    QVERIFY(sealed);
    QVERIFY(!CipherResultPtr(stream_ctx_encrypt(dec.get(), plain.get(), nullptr, 2)));
    QVERIFY(!BufferPtr(stream_ctx_decrypt(enc.get(), sealed.get(), nullptr, 2)));
    QVERIFY(!CipherResultPtr(stream_ctx_encrypt(enc.get(), plain.get(), nullptr, 1)));
    QVERIFY(!BufferPtr(stream_ctx_decrypt(dec.get(), sealed.get(), nullptr, 0)));
}

QTEST_GUILESS_MAIN(tst_StreamKey)
#include "tst_stream_key.moc"
