// The cipher table, cipher keys and cipher results in memory and serialised.

#include <QtTest>

#include "cipher.h"
#include "crypto_test_util.h"

class tst_Cipher : public QObject {
    Q_OBJECT

private slots:
    void table();
    void keyFromBuffer_data();
    void keyFromBuffer();
    void keyRoundTrip();
    void keyCreateAndCopy();
    void resultFromBuffer_data();
    void resultFromBuffer();
    void resultCreate_data();
    void resultCreate();
    void resultSerialize();
    void resultCopy();
};

void tst_Cipher::table()
{
    QCOMPARE(sizeof(cipher), size_t(8));
    const cipher *gcm = cipher_find(CIPHER_AES256_GCM);
    QVERIFY(gcm);
    QCOMPARE(gcm->cipher_id, 0u);
    QCOMPARE(int(gcm->key_len), 32);
    QCOMPARE(int(gcm->iv_len), 12);
    QCOMPARE(int(gcm->auth_tag_len), 16);
    QCOMPARE(int(gcm->is_authenticated), 1);
    const cipher *ctr = cipher_find(CIPHER_AES256_CTR);
    QVERIFY(ctr);
    QCOMPARE(ctr->cipher_id, 1u);
    QCOMPARE(int(ctr->key_len), 32);
    QCOMPARE(int(ctr->iv_len), 16);
    QCOMPARE(int(ctr->auth_tag_len), 0);
    QCOMPARE(int(ctr->is_authenticated), 0);
    QVERIFY(cipher_find(2) == nullptr);
    QVERIFY(cipher_find(255) == nullptr);
    const cipher exchange = key_exchange_cipher();
    QCOMPARE(exchange.cipher_id, 1u);
    QCOMPARE(int(exchange.iv_len), 16);
}

void tst_Cipher::keyFromBuffer_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<int>("cipherId"); // -1: refused
    QTest::newRow("id and one byte") << QByteArray::fromHex("0001") << -1;
    QTest::newRow("gcm, 33 bytes") << patterned(0, 32) << 0;
    QTest::newRow("ctr, 33 bytes") << patterned(1, 32) << 1;
    QTest::newRow("gcm, 40 bytes: tail ignored") << patterned(0, 39) << 0;
    QTest::newRow("gcm, one key byte short") << patterned(0, 31) << -1;
    QTest::newRow("unknown id 2") << patterned(2, 32) << -1;
    QTest::newRow("unknown id 255") << patterned(255, 32) << -1;
    QTest::newRow("id only") << QByteArray(1, '\0') << -1;
}

void tst_Cipher::keyFromBuffer()
{
    QFETCH(QByteArray, blob);
    QFETCH(int, cipherId);
    CipherKeyPtr key(cipher_key_from_buffer(toBuffer(blob).get()));
    QCOMPARE(key != nullptr, cipherId >= 0);
    if (key) {
        QCOMPARE(int(key->cipher.cipher_id), cipherId);
        QCOMPARE(toBytes(key->key_data), blob.mid(1, 32));
    }
}

void tst_Cipher::keyRoundTrip()
{
    for (uchar id : { 0, 1 }) {
        const QByteArray blob = patterned(id, 32, 0xa0);
        CipherKeyPtr key(cipher_key_from_buffer(toBuffer(blob).get()));
        QVERIFY(key);
        BufferPtr out(cipher_key_serialize(key.get()));
        QCOMPARE(out->length, quint64(33));
        QCOMPARE(toBytes(out.get()), blob);
    }
    QVERIFY(cipher_key_from_buffer(nullptr) == nullptr);
    QVERIFY(cipher_key_serialize(nullptr) == nullptr);
}

void tst_Cipher::keyCreateAndCopy()
{
    const cipher gcm = *cipher_find(CIPHER_AES256_GCM);
    BufferPtr shortKey = toBuffer(QByteArray(31, 'k'));
    QVERIFY(cipher_key_create(gcm, shortKey.get()) == nullptr);
    QCOMPARE(shortKey->length, quint64(31)); // still the caller's
    QVERIFY(cipher_key_create(gcm, nullptr) == nullptr);

    CipherKeyPtr key(cipher_key_create(gcm, toBuffer(QByteArray(32, 'k')).release()));
    QVERIFY(key);
    CipherKeyPtr copy(cipher_key_copy(key.get()));
    QVERIFY(copy);
    QVERIFY(copy->key_data != key->key_data);
    QCOMPARE(toBytes(copy->key_data), QByteArray(32, 'k'));

    key->key_data->length = 16; // a key whose length no longer fits its cipher
    QVERIFY(cipher_key_copy(key.get()) == nullptr);
    QVERIFY(cipher_key_serialize(key.get()) == nullptr);
    QVERIFY(cipher_key_copy(nullptr) == nullptr);

    cipher_key *raw = copy.release();
    cipher_key_destroy(&raw);
    QVERIFY(raw == nullptr);
    cipher_key_destroy(&raw);
}

void tst_Cipher::resultFromBuffer_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<int>("cipherId"); // -1: refused
    QTest::addColumn<int>("textLength"); // -1: no cipher text
    QTest::newRow("gcm header only") << patterned(0, 28) << 0 << -1;
    QTest::newRow("gcm header and one byte") << patterned(0, 29) << 0 << 1;
    QTest::newRow("gcm, long") << patterned(0, 28 + 1000) << 0 << 1000;
    QTest::newRow("gcm, one header byte short") << patterned(0, 27) << -1 << -1;
    QTest::newRow("ctr header only") << patterned(1, 16) << 1 << -1;
    QTest::newRow("ctr header and three bytes") << patterned(1, 19) << 1 << 3;
    QTest::newRow("ctr, one header byte short") << patterned(1, 15) << -1 << -1;
    QTest::newRow("unknown id 2") << patterned(2, 40) << -1 << -1;
    QTest::newRow("id byte only") << QByteArray(1, '\0') << -1 << -1;
}

void tst_Cipher::resultFromBuffer()
{
    QFETCH(QByteArray, blob);
    QFETCH(int, cipherId);
    QFETCH(int, textLength);
    // The input is an exact-size copy, so a read past its end shows up under
    // the address sanitizer.
    CipherResultPtr result(cipher_result_from_buffer(toBuffer(blob).get()));
    QCOMPARE(result != nullptr, cipherId >= 0);
    if (!result) {
        return;
    }
    const cipher c = *cipher_find(uchar(cipherId));
    QCOMPARE(int(result->cipher.cipher_id), cipherId);
    QCOMPARE(toBytes(result->iv), blob.mid(1, c.iv_len));
    if (c.is_authenticated) {
        QCOMPARE(toBytes(result->auth_tag), blob.mid(1 + c.iv_len, c.auth_tag_len));
    } else {
        QVERIFY(result->auth_tag == nullptr);
    }
    const int header = 1 + c.iv_len + c.auth_tag_len;
    if (textLength < 0) {
        QVERIFY(result->cipher_text == nullptr);
    } else {
        QCOMPARE(toBytes(result->cipher_text), blob.mid(header));
        QCOMPARE(int(result->cipher_text->length), textLength);
    }
    // Serialising gives back the very bytes that were parsed.
    BufferPtr again(cipher_result_serialize(result.get()));
    QCOMPARE(toBytes(again.get()), blob);
}

void tst_Cipher::resultCreate_data()
{
    QTest::addColumn<int>("cipherId");
    QTest::addColumn<int>("ivLength");
    QTest::addColumn<int>("tagLength"); // -1: no tag
    QTest::addColumn<bool>("ok");
    QTest::newRow("gcm") << 0 << 12 << 16 << true;
    QTest::newRow("gcm, 16-byte iv") << 0 << 16 << 16 << false;
    QTest::newRow("gcm without tag") << 0 << 12 << -1 << false;
    QTest::newRow("gcm, short tag") << 0 << 12 << 15 << false;
    QTest::newRow("ctr") << 1 << 16 << -1 << true;
    QTest::newRow("ctr, 12-byte iv") << 1 << 12 << -1 << false;
    QTest::newRow("ctr with a tag") << 1 << 16 << 16 << false;
    QTest::newRow("no iv") << 0 << 0 << 16 << false;
}

void tst_Cipher::resultCreate()
{
    QFETCH(int, cipherId);
    QFETCH(int, ivLength);
    QFETCH(int, tagLength);
    QFETCH(bool, ok);
    BufferPtr iv(ivLength > 0 ? crypto_buffer_create_zero(size_t(ivLength)) : nullptr);
    BufferPtr tag(tagLength > 0 ? crypto_buffer_create_zero(size_t(tagLength)) : nullptr);
    BufferPtr text = toBuffer("text");
    cipher_result *result = cipher_result_create(*cipher_find(uchar(cipherId)), iv.get(),
                                                 text.get(), tag.get());
    QCOMPARE(result != nullptr, ok);
    if (result) {
        // The result owns them now.
        (void)iv.release();
        (void)tag.release();
        (void)text.release();
        cipher_result_destroy(&result);
        QVERIFY(result == nullptr);
    }
}

void tst_Cipher::resultSerialize()
{
    // A GCM result that lost its tag is not written out.
    cipher_result gcmNoTag{ *cipher_find(CIPHER_AES256_GCM), nullptr, nullptr, nullptr };
    BufferPtr iv(crypto_buffer_create_zero(12));
    gcmNoTag.iv = iv.get();
    QVERIFY(cipher_result_serialize(&gcmNoTag) == nullptr);

    // A CTR result is written without tag bytes.
    CipherResultPtr ctr(cipher_result_create(key_exchange_cipher(),
                                             toBuffer(QByteArray(16, 'i')).release(),
                                             toBuffer("payload").release(), nullptr));
    QVERIFY(ctr);
    BufferPtr out(cipher_result_serialize(ctr.get()));
    QCOMPARE(toBytes(out.get()), QByteArray(1, '\1') + QByteArray(16, 'i') + "payload");

    // Without cipher text only the header is written.
    CipherResultPtr empty(cipher_result_create(*cipher_find(CIPHER_AES256_GCM),
                                               toBuffer(QByteArray(12, 'i')).release(), nullptr,
                                               toBuffer(QByteArray(16, 't')).release()));
    BufferPtr header(cipher_result_serialize(empty.get()));
    QCOMPARE(toBytes(header.get()), QByteArray(1, '\0') + QByteArray(12, 'i') + QByteArray(16, 't'));
    QVERIFY(cipher_result_serialize(nullptr) == nullptr);
}

void tst_Cipher::resultCopy()
{
    const QByteArray blob = patterned(0, 28 + 9);
    CipherResultPtr result(cipher_result_from_buffer(toBuffer(blob).get()));
    CipherResultPtr copy(cipher_result_copy(result.get()));
    QVERIFY(copy);
    QVERIFY(copy->iv != result->iv && copy->auth_tag != result->auth_tag
            && copy->cipher_text != result->cipher_text);
    QCOMPARE(toBytes(BufferPtr(cipher_result_serialize(copy.get())).get()), blob);

    CipherResultPtr noText(cipher_result_from_buffer(toBuffer(patterned(1, 16)).get()));
    CipherResultPtr noTextCopy(cipher_result_copy(noText.get()));
    QVERIFY(noTextCopy);
    QVERIFY(noTextCopy->cipher_text == nullptr && noTextCopy->auth_tag == nullptr);

    result->iv->length = 11; // no longer a valid result
    QVERIFY(cipher_result_copy(result.get()) == nullptr);
    QVERIFY(cipher_result_copy(nullptr) == nullptr);
}

QTEST_APPLESS_MAIN(tst_Cipher)
#include "tst_cipher.moc"
