// Raw AES-256-CFB1 with the IV in front.

#include <QtTest>

#include "crypto/CryptoInterface.h"
#include "crypto/LegacyAesCfb1.h"

namespace {

// NIST SP 800-38A, F.3.5 and F.3.6 (CFB1-AES256): 16 plaintext bits
// 0110101111000001 give the cipher text bits 1001000000101001.
const QByteArray kKey =
    QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kPlain = QByteArray::fromHex("6bc1");
const QByteArray kCipher = QByteArray::fromHex("9029");

} // namespace

class tst_LegacyAesCfb1 : public QObject
{
    Q_OBJECT
private slots:
    void nistVectors();
    void blobLengths_data();
    void blobLengths();
    void roundTrip();
    void keyLength_data();
    void keyLength();
    void textBase64();
};

void tst_LegacyAesCfb1::nistVectors()
{
    QCOMPARE(legacyAesCfb1WithIv(kPlain, kKey, kIv, true), kCipher);
    QCOMPARE(legacyAesCfb1WithIv(kCipher, kKey, kIv, false), kPlain);
    QCOMPARE(legacyDecryptAesCfb1(kIv + kCipher, kKey), kPlain);
    // Only the first 32 bytes of a longer key count.
    QCOMPARE(legacyDecryptAesCfb1(kIv + kCipher, kKey + "ignored tail"), kPlain);
    QCOMPARE(legacyAesCfb1WithIv(kPlain, kKey, kIv.left(15), true), QByteArray());
}

void tst_LegacyAesCfb1::blobLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("plainLength");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("IV only") << 16 << 0;
    QTest::newRow("IV and one byte") << 17 << 1;
    QTest::newRow("IV and 100 bytes") << 116 << 100;
}

void tst_LegacyAesCfb1::blobLengths()
{
    QFETCH(int, length);
    QFETCH(int, plainLength);
    QCOMPARE(legacyDecryptAesCfb1(QByteArray(length, '\x42'), kKey).size(), plainLength);
}

void tst_LegacyAesCfb1::roundTrip()
{
    for (const int length : { 1, 2, 15, 16, 17, 31, 64, 1000 }) {
        const QByteArray data = cryptoRandomBytes(length);
        const QByteArray blob = legacyEncryptAesCfb1(data, kKey);
        QCOMPARE(blob.size(), 16 + length);
        QCOMPARE(legacyDecryptAesCfb1(blob, kKey), data);
        QCOMPARE(legacyAesCfb1WithIv(data, kKey, blob.left(16), true), blob.mid(16));

        // No integrity check: another key gives other bytes of the same length.
        const QByteArray other = legacyDecryptAesCfb1(blob, QByteArray(32, '\x01'));
        QCOMPARE(other.size(), length);
        if (length >= 8) {
            QVERIFY(other != data);
        }
    }
    QVERIFY(legacyEncryptAesCfb1("same", kKey) != legacyEncryptAesCfb1("same", kKey));
}

void tst_LegacyAesCfb1::keyLength_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("ok");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("31 bytes") << QByteArray(31, 'k') << false;
    QTest::newRow("32 bytes") << QByteArray(32, 'k') << true;
    QTest::newRow("64-character hex text") << QByteArray(64, 'a') << true;
}

void tst_LegacyAesCfb1::keyLength()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, ok);
    QCOMPARE(legacyEncryptAesCfb1("data", key).isEmpty(), !ok);
    QCOMPARE(legacyDecryptAesCfb1(kIv + kCipher, key).isEmpty(), !ok);
    QCOMPARE(legacyEncryptTextBase64(QStringLiteral("mask"), key).isEmpty(), !ok);
    QCOMPARE(legacyEncryptAesCfb1(QByteArray(), QByteArray(32, 'k')), QByteArray());
}

void tst_LegacyAesCfb1::textBase64()
{
    const QString text = QStringLiteral("sync caf\u00e9");
    const QString a = legacyEncryptTextBase64(text, kKey);
    const QString b = legacyEncryptTextBase64(text, kKey);
    QVERIFY(a != b); // fresh IV and random tail
    const QByteArray blob = QByteArray::fromBase64(a.toLatin1());
    QCOMPARE(blob.size(), 16 + text.size() + 32);
    const QByteArray plain = legacyDecryptAesCfb1(blob, kKey);
    QCOMPARE(plain.left(text.size()), text.toLatin1());
    QCOMPARE(QByteArray::fromBase64(b.toLatin1()).size(), blob.size());
}

QTEST_APPLESS_MAIN(tst_LegacyAesCfb1)
#include "tst_LegacyAesCfb1.moc"
