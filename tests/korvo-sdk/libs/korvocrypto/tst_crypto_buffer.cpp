// Byte buffers, their bounds checks and their text encodings.

#include <QtTest>

#include "crypto_buffer.h"
#include "crypto_test_util.h"

#include <openssl/crypto.h>

class tst_CryptoBuffer : public QObject {
    Q_OBJECT

private slots:
    void allocWrappers();
    void create_data();
    void create();
    void createLargestAllowed();
    void createZeroAndWithBytes();
    void copy();
    void copySection_data();
    void copySection();
    void modifySection_data();
    void modifySection();
    void concat();
    void concatList();
    void concatListRejectsOverflowBeforeReading();
    void isEqual();
    void destroyClearsPointer();
    void hexEncode();
    void hexEncodeEveryByte();
    void hexDecode_data();
    void hexDecode();
    void hexDecodeStopsAtBufferEnd();
    void base32_data();
    void base32();
    void base32AgainstBitStream();
};

void tst_CryptoBuffer::allocWrappers()
{
    QVERIFY(crypto_alloc(0) == nullptr);
    QVERIFY(crypto_alloc_zero(0) == nullptr);
    auto *zeroed = static_cast<uint8_t *>(crypto_alloc_zero(40));
    QVERIFY(zeroed);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(zeroed), 40), QByteArray(40, '\0'));
    memset(zeroed, 0x5a, 40);
    crypto_zero(zeroed + 8, 16);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(zeroed), 40),
             QByteArray(8, 'Z') + QByteArray(16, '\0') + QByteArray(16, 'Z'));
    crypto_zero(zeroed, 0);
    QCOMPARE(zeroed[0], uint8_t(0x5a));
    crypto_zero(nullptr, 16);
    crypto_free(zeroed);
    crypto_free(nullptr);
    void *plain = crypto_alloc(3);
    QVERIFY(plain);
    crypto_free(plain);
}

void tst_CryptoBuffer::create_data()
{
    QTest::addColumn<quint64>("length");
    QTest::addColumn<bool>("ok");
    QTest::newRow("zero") << quint64(0) << false;
    QTest::newRow("one") << quint64(1) << true;
    QTest::newRow("max + 1") << quint64(CRYPTO_BUFFER_MAX_LEN) + 1 << false;
    QTest::newRow("size_t max") << quint64(SIZE_MAX) << false;
}

void tst_CryptoBuffer::create()
{
    QFETCH(quint64, length);
    QFETCH(bool, ok);
    for (auto make : { crypto_buffer_create, crypto_buffer_create_zero }) {
        crypto_buffer *buf = make(size_t(length));
        QCOMPARE(buf != nullptr, ok);
        if (buf) {
            QCOMPARE(buf->length, length);
            QVERIFY(buf->bytes != nullptr);
        }
        crypto_buffer_destroy(&buf);
    }
    uint8_t byte = 7;
    crypto_buffer *copy = crypto_buffer_create_with_bytes(&byte, size_t(length));
    QCOMPARE(copy != nullptr, ok && length == 1);
    crypto_buffer_destroy(&copy);
}

void tst_CryptoBuffer::createLargestAllowed()
{
    // Pages are only touched when written, so this costs no real memory.
    crypto_buffer *buf = crypto_buffer_create(CRYPTO_BUFFER_MAX_LEN);
    QVERIFY(buf != nullptr);
    QCOMPARE(buf->length, quint64(0x7FFFFFEF));
    crypto_buffer_destroy(&buf);
}

void tst_CryptoBuffer::createZeroAndWithBytes()
{
    BufferPtr zero(crypto_buffer_create_zero(300));
    QVERIFY(zero);
    QCOMPARE(toBytes(zero.get()), QByteArray(300, '\0'));

    const QByteArray data("secret bytes");
    BufferPtr copy = toBuffer(data);
    QCOMPARE(toBytes(copy.get()), data);
    QVERIFY(copy->bytes != reinterpret_cast<const uint8_t *>(data.constData()));
    QVERIFY(crypto_buffer_create_with_bytes(nullptr, 4) == nullptr);
}

void tst_CryptoBuffer::copy()
{
    BufferPtr src = toBuffer("abcdef");
    BufferPtr dup(crypto_buffer_copy(src.get()));
    QCOMPARE(toBytes(dup.get()), QByteArray("abcdef"));
    QVERIFY(dup->bytes != src->bytes);

    QVERIFY(crypto_buffer_copy(nullptr) == nullptr);
    src->length = 0; // a producer shortened it to nothing
    QVERIFY(crypto_buffer_copy(src.get()) == nullptr);
    crypto_buffer noBytes{ 4, nullptr };
    QVERIFY(crypto_buffer_copy(&noBytes) == nullptr);
}

void tst_CryptoBuffer::copySection_data()
{
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("length");
    QTest::addColumn<QByteArray>("expected"); // null: refused
    QTest::newRow("whole buffer") << quint64(0) << quint64(10) << QByteArray("0123456789");
    QTest::newRow("offset 1, whole length") << quint64(1) << quint64(10) << QByteArray();
    QTest::newRow("middle") << quint64(3) << quint64(4) << QByteArray("3456");
    QTest::newRow("last byte") << quint64(9) << quint64(1) << QByteArray("9");
    QTest::newRow("past the end") << quint64(10) << quint64(1) << QByteArray();
    QTest::newRow("length 0") << quint64(0) << quint64(0) << QByteArray();
    QTest::newRow("offset wraps") << quint64(SIZE_MAX) << quint64(2) << QByteArray();
    QTest::newRow("length wraps") << quint64(2) << quint64(SIZE_MAX) << QByteArray();
    QTest::newRow("offset max") << quint64(CRYPTO_BUFFER_MAX_LEN) << quint64(1) << QByteArray();
}

void tst_CryptoBuffer::copySection()
{
    QFETCH(quint64, offset);
    QFETCH(quint64, length);
    QFETCH(QByteArray, expected);
    BufferPtr src = toBuffer("0123456789");
    BufferPtr part(crypto_buffer_copy_section(src.get(), size_t(offset), size_t(length)));
    QCOMPARE(part != nullptr, !expected.isNull());
    if (part) {
        QCOMPARE(toBytes(part.get()), expected);
    }
    QCOMPARE(toBytes(src.get()), QByteArray("0123456789"));
}

void tst_CryptoBuffer::modifySection_data()
{
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected"); // unchanged buffer when refused
    QTest::newRow("start") << quint64(0) << QByteArray("ab") << QByteArray("ab23456789");
    QTest::newRow("end") << quint64(8) << QByteArray("ab") << QByteArray("01234567ab");
    QTest::newRow("one past the end") << quint64(9) << QByteArray("ab") << QByteArray();
    QTest::newRow("whole") << quint64(0) << QByteArray("abcdefghij") << QByteArray("abcdefghij");
    QTest::newRow("too long") << quint64(0) << QByteArray("abcdefghijk") << QByteArray();
    QTest::newRow("offset wraps") << quint64(SIZE_MAX) << QByteArray("ab") << QByteArray();
}

void tst_CryptoBuffer::modifySection()
{
    QFETCH(quint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    BufferPtr buf = toBuffer("0123456789");
    const bool ok = crypto_buffer_modify_section(
        buf.get(), reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(offset),
        size_t(bytes.size()));
    QCOMPARE(ok, !expected.isNull());
    QCOMPARE(toBytes(buf.get()), expected.isNull() ? QByteArray("0123456789") : expected);
    QVERIFY(!crypto_buffer_modify_section(buf.get(), nullptr, 0, 1));
    QVERIFY(!crypto_buffer_modify_section(nullptr, reinterpret_cast<const uint8_t *>("a"), 0, 1));
}

void tst_CryptoBuffer::concat()
{
    BufferPtr a = toBuffer("abc");
    BufferPtr b = toBuffer("de");
    BufferPtr ab(crypto_buffer_concat(a.get(), b.get()));
    QCOMPARE(toBytes(ab.get()), QByteArray("abcde"));
    QVERIFY(crypto_buffer_concat(a.get(), nullptr) == nullptr);
    QVERIFY(crypto_buffer_concat(nullptr, b.get()) == nullptr);

    b->length = 0;
    BufferPtr onlyA(crypto_buffer_concat(a.get(), b.get()));
    QCOMPARE(toBytes(onlyA.get()), QByteArray("abc"));
    a->length = 0;
    QVERIFY(crypto_buffer_concat(a.get(), b.get()) == nullptr);
}

void tst_CryptoBuffer::concatList()
{
    BufferPtr a = toBuffer("ab");
    BufferPtr empty = toBuffer("x");
    empty->length = 0;
    BufferPtr c = toBuffer("cde");
    const crypto_buffer *list[] = { nullptr, a.get(), empty.get(), c.get(), nullptr, a.get() };
    BufferPtr joined(crypto_buffer_concat_list(list, 6));
    QCOMPARE(toBytes(joined.get()), QByteArray("abcdeab"));

    // Only the first `count` entries are read.
    BufferPtr first(crypto_buffer_concat_list(list, 2));
    QCOMPARE(toBytes(first.get()), QByteArray("ab"));

    const crypto_buffer *nothing[] = { nullptr, empty.get(), nullptr };
    QVERIFY(crypto_buffer_concat_list(nothing, 3) == nullptr);
    QVERIFY(crypto_buffer_concat_list(list, 0) == nullptr);
    QVERIFY(crypto_buffer_concat_list(nullptr, 1) == nullptr);
}

void tst_CryptoBuffer::concatListRejectsOverflowBeforeReading()
{
    // The lengths claim more than a buffer may hold; the bytes behind them are
    // tiny, so reading them would fault. The sum must be refused first.
    uint8_t tiny[1] = { 0 };
    crypto_buffer huge{ CRYPTO_BUFFER_MAX_LEN, tiny };
    crypto_buffer one{ 1, tiny };
    crypto_buffer half{ CRYPTO_BUFFER_MAX_LEN / 2 + 1, tiny };
    const crypto_buffer *overMax[] = { &huge, &one };
    const crypto_buffer *halves[] = { &half, &half };
    const crypto_buffer *wraps[] = { &half, &half, &half, &half, &half };
    QVERIFY(crypto_buffer_concat_list(overMax, 2) == nullptr);
    QVERIFY(crypto_buffer_concat_list(halves, 2) == nullptr);
    QVERIFY(crypto_buffer_concat_list(wraps, 5) == nullptr);
    QVERIFY(crypto_buffer_concat(&huge, &one) == nullptr);
}

static int countingCalls = 0;
static int countingCompare(const void *a, const void *b, size_t len)
{
    ++countingCalls;
    return CRYPTO_memcmp(a, b, len);
}

void tst_CryptoBuffer::isEqual()
{
    BufferPtr a = toBuffer("same bytes");
    BufferPtr b = toBuffer("same bytes");
    BufferPtr c = toBuffer("same bytez");
    BufferPtr shorter = toBuffer("same byte");
    QVERIFY(crypto_buffer_is_equal(a.get(), b.get(), nullptr));
    QVERIFY(!crypto_buffer_is_equal(a.get(), c.get(), nullptr));
    QVERIFY(!crypto_buffer_is_equal(a.get(), shorter.get(), nullptr));
    QVERIFY(!crypto_buffer_is_equal(a.get(), nullptr, nullptr));
    QVERIFY(!crypto_buffer_is_equal(nullptr, nullptr, nullptr));

    countingCalls = 0;
    QVERIFY(crypto_buffer_is_equal(a.get(), b.get(), countingCompare));
    QVERIFY(!crypto_buffer_is_equal(a.get(), c.get(), countingCompare));
    QCOMPARE(countingCalls, 2);
    // Unequal lengths are settled without calling the comparison.
    QVERIFY(!crypto_buffer_is_equal(a.get(), shorter.get(), countingCompare));
    QCOMPARE(countingCalls, 2);
}

void tst_CryptoBuffer::destroyClearsPointer()
{
    crypto_buffer *buf = crypto_buffer_create(8);
    crypto_buffer_destroy(&buf);
    QVERIFY(buf == nullptr);
    crypto_buffer_destroy(&buf);
    crypto_buffer_destroy(nullptr);

    // A producer may shorten a buffer; destroying it still releases it whole.
    buf = crypto_buffer_create(64);
    buf->length = 3;
    crypto_buffer_destroy_zero(&buf);
    QVERIFY(buf == nullptr);
    crypto_buffer_destroy_zero(&buf);
    crypto_buffer_destroy_zero(nullptr);
}

void tst_CryptoBuffer::hexEncode()
{
    BufferPtr bytes = fromHex("00ab");
    BufferPtr text(crypto_hex_encode(bytes.get()));
    QVERIFY(text);
    QCOMPARE(text->length, quint64(4));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(text->bytes), 5),
             QByteArray("00ab\0", 5));
    QVERIFY(crypto_hex_encode(nullptr) == nullptr);
    bytes->length = 0;
    QVERIFY(crypto_hex_encode(bytes.get()) == nullptr);
}

void tst_CryptoBuffer::hexEncodeEveryByte()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(char(i));
    }
    BufferPtr text(crypto_hex_encode(toBuffer(all).get()));
    QCOMPARE(toBytes(text.get()), all.toHex());
    BufferPtr back(crypto_hex_decode(text.get()));
    QCOMPARE(toBytes(back.get()), all);
}

void tst_CryptoBuffer::hexDecode_data()
{
    QTest::addColumn<QByteArray>("text");     // handed in with its terminating zero
    QTest::addColumn<QByteArray>("expected"); // null: refused
    QTest::newRow("lower case") << QByteArray("00ab7f") << QByteArray::fromHex("00ab7f");
    QTest::newRow("upper case") << QByteArray("00AB7F") << QByteArray::fromHex("00ab7f");
    QTest::newRow("mixed case") << QByteArray("dEaDbEeF") << QByteArray::fromHex("deadbeef");
    QTest::newRow("stops at zero byte") << QByteArray("abcd\0ef", 7) << QByteArray::fromHex("abcd");
    QTest::newRow("non-hex in a pair") << QByteArray("0g1") << QByteArray();
    QTest::newRow("non-hex, even length") << QByteArray("0g") << QByteArray();
    QTest::newRow("non-hex at the end") << QByteArray("abcz") << QByteArray();
    QTest::newRow("odd length") << QByteArray("abc") << QByteArray();
    QTest::newRow("single digit") << QByteArray("a") << QByteArray();
    QTest::newRow("empty text") << QByteArray("") << QByteArray();
    QTest::newRow("leading space") << QByteArray(" 1ab") << QByteArray();
    QTest::newRow("sign") << QByteArray("+1ab") << QByteArray();
    QTest::newRow("0x prefix") << QByteArray("0xab") << QByteArray();
    QTest::newRow("odd before zero byte") << QByteArray("abc\0d", 5) << QByteArray();
}

void tst_CryptoBuffer::hexDecode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    BufferPtr in = toBuffer(text + '\0');
    BufferPtr out(crypto_hex_decode(in.get()));
    QCOMPARE(out != nullptr, !expected.isNull());
    if (out) {
        QCOMPARE(toBytes(out.get()), expected);
    }
}

void tst_CryptoBuffer::hexDecodeStopsAtBufferEnd()
{
    // No terminating zero inside the length: the length ends the text.
    BufferPtr in = toBuffer("abcdef");
    in->length = 4;
    BufferPtr out(crypto_hex_decode(in.get()));
    QCOMPARE(toBytes(out.get()), QByteArray::fromHex("abcd"));
    QVERIFY(crypto_hex_decode(nullptr) == nullptr);
}

void tst_CryptoBuffer::base32_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("0xFF") << QByteArray::fromHex("ff") << QByteArray("ZW");
    QTest::newRow("five zero bytes") << QByteArray(5, '\0') << QByteArray("00000000");
    QTest::newRow("group and four trailing bytes")
        << QByteArray::fromHex("ffffffffff" "ffffffff") << QByteArray("ZZZZZZZZ" "ZZZZZZR");
    // RFC 4648 section 10 vectors, their symbols written in this alphabet
    // (MY -> CR, MZXQ -> CSQG, ...).
    QTest::newRow("f") << QByteArray("f") << QByteArray("CR");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("CSQG");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("CSQPY");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("CSQPYRG");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("CSQPYRK1");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("CSQPYRK1E8");
}

void tst_CryptoBuffer::base32()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    BufferPtr out(crypto_base32_encode(toBuffer(bytes).get()));
    QVERIFY(out);
    QCOMPARE(toBytes(out.get()), text);
    QCOMPARE(out->length, quint64((8 * bytes.size() + 4) / 5));
}

// An encoder written differently: bits pulled one at a time from a stream.
static QByteArray base32BitStream(const QByteArray &bytes)
{
    static const char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    const int bits = bytes.size() * 8;
    QByteArray out;
    for (int start = 0; start < bits; start += 5) {
        int symbol = 0;
        for (int bit = start; bit < start + 5; ++bit) {
            const int value = bit < bits ? (uchar(bytes[bit / 8]) >> (7 - bit % 8)) & 1 : 0;
            symbol = symbol << 1 | value;
        }
        out.append(alphabet[symbol]);
    }
    return out;
}

void tst_CryptoBuffer::base32AgainstBitStream()
{
    QByteArray bytes;
    for (int n = 1; n <= 41; ++n) {
        bytes.append(char((n * 151 + 17) & 0xff));
        BufferPtr out(crypto_base32_encode(toBuffer(bytes).get()));
        QCOMPARE(toBytes(out.get()), base32BitStream(bytes));
        QCOMPARE(out->bytes[out->length], uint8_t(0));
    }
    QVERIFY(crypto_base32_encode(nullptr) == nullptr);
}

QTEST_APPLESS_MAIN(tst_CryptoBuffer)
#include "tst_crypto_buffer.moc"
