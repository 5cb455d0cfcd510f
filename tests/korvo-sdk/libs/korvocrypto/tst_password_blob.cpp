// Password-protected blobs: [kdf id][salt][serialised cipher result]. One
// blob is made once (scrypt id 1 costs about a second per derivation) and
// then taken apart in every way a reader must refuse.

#include <QtTest>

#include "crypto_engine.h"
#include "crypto_test_util.h"
#include "password_blob.h"

namespace {

const QByteArray kPassword("hunter2 but longer");
const QByteArray kSecret("root keys would go here");

QByteArray unprotect(const crypto_engine &engine, const QByteArray &blob,
                     const QByteArray &password)
{
    BufferPtr b = toBuffer(blob);
    BufferPtr p = toBuffer(password);
    BufferPtr plain(password_unprotect(&engine, b.get(), p.get()));
    return toBytes(plain.get());
}

} // namespace

class tst_PasswordBlob : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip();
    void wrongPassword();
    void malformed_data();
    void malformed();
    void protectRefusals_data();
    void protectRefusals();

private:
    crypto_engine m_engine{};
    QByteArray m_blob;
};

void tst_PasswordBlob::initTestCase()
{
    m_engine = openssl_crypto_engine();
    BufferPtr data = toBuffer(kSecret);
    BufferPtr password = toBuffer(kPassword);
    BufferPtr blob(password_protect(&m_engine, kdf_algo_find(KDF_SCRYPT_N17),
                                    *cipher_find(CIPHER_AES256_GCM), data.get(), password.get()));
    QVERIFY(blob);
    m_blob = toBytes(blob.get());
}

void tst_PasswordBlob::roundTrip()
{
    QCOMPARE(m_blob.at(0), '\x01');
    QCOMPARE(m_blob.size(), 17 + 29 + kSecret.size());
    QCOMPARE(m_blob.at(17), '\x00'); // AES-256-GCM result follows the head
    QCOMPARE(unprotect(m_engine, m_blob, kPassword), kSecret);
}

void tst_PasswordBlob::wrongPassword()
{
    QVERIFY(unprotect(m_engine, m_blob, kPassword + "!").isEmpty());
}

void tst_PasswordBlob::malformed_data()
{
    QTest::addColumn<QByteArray>("blob");

    const QByteArray head = m_blob.left(17);
    const QByteArray body = m_blob.mid(17);
    QByteArray flippedText = m_blob;
    flippedText[m_blob.size() - 1] = char(m_blob.at(m_blob.size() - 1) ^ 1);
    QByteArray flippedSalt = m_blob;
    flippedSalt[3] = char(m_blob.at(3) ^ 1);
    QByteArray ctrBody = body;
    ctrBody[0] = '\x01'; // same bytes read as an unauthenticated AES-256-CTR result

    QTest::newRow("id byte only") << QByteArray("\x01");
    QTest::newRow("head only") << head;
    QTest::newRow("head and one byte") << head + '\0';
    QTest::newRow("head and a short GCM header") << head + body.left(28);
    QTest::newRow("unlisted id 0") << '\x00' + m_blob.mid(1);
    QTest::newRow("unlisted id 10") << '\x0a' + m_blob.mid(1);
    QTest::newRow("HKDF id 6") << '\x06' + m_blob.mid(1);
    QTest::newRow("bcrypt head") << "\x05" + QByteArray("Ro0CUfOqk6cXEKf3dyaM7O") + body;
    QTest::newRow("cipher id 2") << head + '\x02' + body.mid(1);
    QTest::newRow("unauthenticated cipher") << head + ctrBody;
    QTest::newRow("changed cipher text") << flippedText;
    QTest::newRow("changed salt") << flippedSalt;
}

void tst_PasswordBlob::malformed()
{
    QFETCH(QByteArray, blob);
    QVERIFY(unprotect(m_engine, blob, kPassword).isEmpty());
}

void tst_PasswordBlob::protectRefusals_data()
{
    QTest::addColumn<uint>("kdfId");
    QTest::addColumn<int>("outputLen");
    QTest::addColumn<uint>("cipherId");
    QTest::newRow("bcrypt") << 5u << 64 << 0u;
    QTest::newRow("HKDF") << 6u << 32 << 0u;
    QTest::newRow("AES-256-CTR") << 1u << 32 << 1u;
    QTest::newRow("derived length is not the key length") << 1u << 16 << 0u;
}

void tst_PasswordBlob::protectRefusals()
{
    QFETCH(uint, kdfId);
    QFETCH(int, outputLen);
    QFETCH(uint, cipherId);
    kdf_algo algo = *kdf_algo_find(kdfId);
    algo.output_len = uint8_t(outputLen);
    BufferPtr data = toBuffer(kSecret);
    BufferPtr password = toBuffer(kPassword);
    QVERIFY(!BufferPtr(password_protect(&m_engine, &algo, *cipher_find(uint8_t(cipherId)),
                                        data.get(), password.get())));
}

QTEST_APPLESS_MAIN(tst_PasswordBlob)
#include "tst_password_blob.moc"
