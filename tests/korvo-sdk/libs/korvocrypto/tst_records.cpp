// The library's protobuf-c records: the wire form of a payload (its field
// numbers 3 and 4 are easy to get wrong) and the rules a reader applies.

#include <QtTest>

#include "crypto_test_util.h"
#include "korvo_records.h"

namespace {

QByteArray pack(const ProtobufCMessage *msg)
{
    BufferPtr buf(record_pack(msg));
    return toBytes(buf.get());
}

ProtobufCBinaryData bytesField(QByteArray &storage)
{
    ProtobufCBinaryData field;
    field.len = size_t(storage.size());
    field.data = reinterpret_cast<uint8_t *>(storage.data());
    return field;
}

struct PayloadParts {
    Korvo__Proto__Payload__Meta__Ephemerality eph = KORVO__PROTO__PAYLOAD__META__EPHEMERALITY__INIT;
    Korvo__Proto__Payload__Meta meta = KORVO__PROTO__PAYLOAD__META__INIT;
    Korvo__Proto__Payload payload = KORVO__PROTO__PAYLOAD__INIT;
    QByteArray tag;
    QByteArray body;

    PayloadParts(const QByteArray &channelTag, bool hasTag, const QByteArray &bodyBytes, uint64_t bor)
        : tag(channelTag), body(bodyBytes)
    {
        eph.ttl = 60;
        record_payload_set_bor(&eph, bor);
        meta.ephemerality_settings = &eph;
        meta.has_channel_tag = hasTag;
        meta.channel_tag = bytesField(tag);
        meta.has_content_type = true;
        meta.content_type = 1000;
        payload.metadata = &meta;
        payload.body = bytesField(body);
    }
};

} // namespace

class tst_Records : public QObject {
    Q_OBJECT

private slots:
    void payloadWireForm();
    void payloadRules_data();
    void payloadRules();
    void burnOnRead();
    void rootKeysVersion_data();
    void rootKeysVersion();
    void storageKeysVersion_data();
    void storageKeysVersion();
    void requiredFields_data();
    void requiredFields();
    void keyExchangeSet();
    void bytesHelpers();
};

void tst_Records::payloadWireForm()
{
    PayloadParts parts("G1", true, "hi", 0);
    const QByteArray wire = pack(&parts.payload.base);
    QCOMPARE(wire.toHex(), QByteArray("1a0b0a02083c1202473118e807" "22026869"));

    BufferPtr buf = toBuffer(wire);
    Korvo__Proto__Payload *back = record_payload_unpack(buf.get());
    QVERIFY(back);
    QCOMPARE(back->metadata->ephemerality_settings->ttl, 60u);
    QCOMPARE(back->metadata->content_type, 1000u);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(back->body.data), int(back->body.len)),
             QByteArray("hi"));
    record_free(&back->base);
}

void tst_Records::payloadRules_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<bool>("hasTag");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::newRow("complete") << QByteArray("S123") << true << QByteArray("body") << true;
    QTest::newRow("channel tag absent") << QByteArray("S123") << false << QByteArray("body")
                                        << false;
    QTest::newRow("channel tag empty") << QByteArray() << true << QByteArray("body") << false;
    QTest::newRow("body empty") << QByteArray("S123") << true << QByteArray() << false;
}

void tst_Records::payloadRules()
{
    QFETCH(QByteArray, tag);
    QFETCH(bool, hasTag);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    PayloadParts parts(tag, hasTag, body, 0);
    BufferPtr buf = toBuffer(pack(&parts.payload.base));
    QVERIFY(buf);
    Korvo__Proto__Payload *back = record_payload_unpack(buf.get());
    QCOMPARE(back != nullptr, ok);
    record_free(reinterpret_cast<ProtobufCMessage *>(back));
}

void tst_Records::burnOnRead()
{
    PayloadParts zero("G1", true, "hi", 0);
    PayloadParts five("G1", true, "hi", 5);
    const QByteArray without = pack(&zero.payload.base);
    const QByteArray with = pack(&five.payload.base);
    QCOMPARE(with.size(), without.size() + 2); // field 2 (tag 0x10) only when not 0
    QVERIFY(!zero.eph.has_bor);

    BufferPtr a = toBuffer(without);
    BufferPtr b = toBuffer(with);
    Korvo__Proto__Payload *pa = record_payload_unpack(a.get());
    Korvo__Proto__Payload *pb = record_payload_unpack(b.get());
    QVERIFY(pa && pb);
    QCOMPARE(record_payload_bor(pa->metadata->ephemerality_settings), 0u);
    QCOMPARE(record_payload_bor(pb->metadata->ephemerality_settings), 5u);
    record_free(&pa->base);
    record_free(&pb->base);
}

void tst_Records::rootKeysVersion_data()
{
    QTest::addColumn<uint>("version");
    QTest::addColumn<bool>("ok");
    QTest::newRow("0") << 0u << true;
    QTest::newRow("1") << 1u << true;
    QTest::newRow("2") << 2u << false;
}

void tst_Records::rootKeysVersion()
{
    QFETCH(uint, version);
    QFETCH(bool, ok);
    QByteArray key(33, '\x07');
    Korvo__Proto__RootKeys rec = KORVO__PROTO__ROOT_KEYS__INIT;
    rec.version = version;
    rec.has_node_storage_root = true;
    rec.node_storage_root = bytesField(key);
    BufferPtr buf = toBuffer(pack(&rec.base));
    Korvo__Proto__RootKeys *back = record_root_keys_unpack(buf.get());
    QCOMPARE(back != nullptr, ok);
    if (back) {
        BufferPtr copied(record_bytes_to_buffer(back->has_node_storage_root,
                                                back->node_storage_root));
        QCOMPARE(toBytes(copied.get()), key);
        QVERIFY(!back->has_remote_storage_root);
    }
    record_free(reinterpret_cast<ProtobufCMessage *>(back));
}

void tst_Records::storageKeysVersion_data()
{
    QTest::addColumn<uint>("version");
    QTest::addColumn<bool>("ok");
    QTest::newRow("0") << 0u << false;
    QTest::newRow("1") << 1u << true;
    QTest::newRow("2") << 2u << false;
}

void tst_Records::storageKeysVersion()
{
    QFETCH(uint, version);
    QFETCH(bool, ok);
    Korvo__Proto__StorageKeys rec = KORVO__PROTO__STORAGE_KEYS__INIT;
    rec.version = version;
    BufferPtr buf = toBuffer(pack(&rec.base));
    Korvo__Proto__StorageKeys *back = record_storage_keys_unpack(buf.get());
    QCOMPARE(back != nullptr, ok);
    record_free(reinterpret_cast<ProtobufCMessage *>(back));
}

// protobuf-c itself refuses records whose required fields are missing, and
// bytes that are no record at all.
void tst_Records::requiredFields_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("kind");
    QTest::newRow("root keys without version") << QByteArray::fromHex("1201aa") << 0;
    QTest::newRow("storage keys without version") << QByteArray::fromHex("1201aa") << 1;
    QTest::newRow("packet without payload") << QByteArray::fromHex("0a01aa") << 2;
    QTest::newRow("payload without body") << QByteArray::fromHex("1a0b0a02083c1202473118e807") << 3;
    QTest::newRow("payload without ttl") << QByteArray::fromHex("1a080a00120247311800" "22026869") << 3;
    QTest::newRow("exchange set without sender") << QByteArray::fromHex("1800") << 4;
    QTest::newRow("truncated length") << QByteArray::fromHex("0a05aa") << 2;
    QTest::newRow("bad wire type") << QByteArray::fromHex("0f") << 5;
}

void tst_Records::requiredFields()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, kind);
    BufferPtr buf = toBuffer(wire);
    ProtobufCMessage *msg = nullptr;
    switch (kind) {
    case 0: msg = reinterpret_cast<ProtobufCMessage *>(record_root_keys_unpack(buf.get())); break;
    case 1: msg = reinterpret_cast<ProtobufCMessage *>(record_storage_keys_unpack(buf.get())); break;
    case 2: msg = reinterpret_cast<ProtobufCMessage *>(record_packet_unpack(buf.get())); break;
    case 3: msg = reinterpret_cast<ProtobufCMessage *>(record_payload_unpack(buf.get())); break;
    case 4: msg = reinterpret_cast<ProtobufCMessage *>(record_key_exchange_set_unpack(buf.get())); break;
    default: msg = reinterpret_cast<ProtobufCMessage *>(record_stream_key_unpack(buf.get())); break;
    }
    QVERIFY(msg == nullptr);
}

void tst_Records::keyExchangeSet()
{
    QByteArray sender(134, '\x04');
    QByteArray ident("device-1");
    QByteArray data(49, '\x01');
    Korvo__Proto__KeyExchangeSet__Exchange ex = KORVO__PROTO__KEY_EXCHANGE_SET__EXCHANGE__INIT;
    ex.identifier = bytesField(ident);
    ex.key_id = 100000;
    ex.exchange_data = bytesField(data);
    Korvo__Proto__KeyExchangeSet__Exchange *list[] = { &ex, &ex };
    Korvo__Proto__KeyExchangeSet set = KORVO__PROTO__KEY_EXCHANGE_SET__INIT;
    set.sender_pub = bytesField(sender);
    set.n_exchanges = 2;
    set.exchanges = list;

    BufferPtr buf = toBuffer(pack(&set.base));
    Korvo__Proto__KeyExchangeSet *back = record_key_exchange_set_unpack(buf.get());
    QVERIFY(back);
    QCOMPARE(int(back->n_exchanges), 2);
    QCOMPARE(back->exchanges[1]->key_id, 100000u);
    QCOMPARE(int(back->sender_pub.len), 134);
    record_free(&back->base);
}

void tst_Records::bytesHelpers()
{
    ProtobufCBinaryData empty = { 0, nullptr };
    QVERIFY(!BufferPtr(record_bytes_to_buffer(true, empty)));
    QByteArray bytes("abc");
    QVERIFY(!BufferPtr(record_bytes_to_buffer(false, bytesField(bytes))));

    ProtobufCBinaryData field = { 0, nullptr };
    BufferPtr src = toBuffer("key bytes");
    QVERIFY(record_bytes_from_buffer(&field, src.get()));
    QVERIFY(field.data != src->bytes);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(field.data), int(field.len)),
             QByteArray("key bytes"));
    record_bytes_clear(&field);
    QVERIFY(field.data == nullptr && field.len == 0);
    QVERIFY(!record_bytes_from_buffer(&field, nullptr));

    // An empty record packs to nothing: a buffer cannot be empty.
    Korvo__Proto__StreamKey none = KORVO__PROTO__STREAM_KEY__INIT;
    QVERIFY(!BufferPtr(record_pack(&none.base)));
}

QTEST_APPLESS_MAIN(tst_Records)
#include "tst_records.moc"
