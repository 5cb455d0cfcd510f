#include "crypto/SecretBytes.h"
#include "crypto/SecretTextCipher.h"

#include <QTest>

class tst_SecretTextCipher : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswer_data();
    void knownAnswer();
    void roundTripUsesFreshIvs();
    void refusesDamagedValues_data();
    void refusesDamagedValues();
    void refusesBadKeys();
    void wipeZeroes();
};

// The first row comes from an independent AES-GCM implementation (Python's
// cryptography package), the others from the GCM paper.
void tst_SecretTextCipher::knownAnswer_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("sealed");
    QTest::newRow("proxy text")
        << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
        << QByteArray::fromHex("cafebabefacedbaddecaf888")
        << QByteArray("socks5://user:p\xc3\xa4ss@proxy.example:1080")
        << QByteArray::fromHex("f9ccc34dd94f7534697e2eb80927f9fca953b311af6b050c37f16109dfe41593"
                               "c86af076f9e465bdd7fc030328708f22a02d7bc5bd27");
    // The test vectors of the original GCM paper (cases 13 to 15).
    QTest::newRow("case 14") << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray(16, '\0')
        << QByteArray::fromHex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
    QTest::newRow("case 15")
        << QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308")
        << QByteArray::fromHex("cafebabefacedbaddecaf888")
        << QByteArray::fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                               "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255")
        << QByteArray::fromHex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                               "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
                               "b094dac5d93471bdec1a502270e3cc6c");
    QTest::newRow("empty plain text") << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray()
                                      << QByteArray::fromHex("530f8afbc74536b9a963b4f1c4cb738b");
}

void tst_SecretTextCipher::knownAnswer()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, sealed);
    QCOMPARE(SecretTextCipher::sealWithIv(key, iv, plain), sealed);
    bool ok = false;
    QCOMPARE(SecretTextCipher::open(key, iv + sealed, &ok), plain);
    QVERIFY(ok);
}

void tst_SecretTextCipher::roundTripUsesFreshIvs()
{
    const QByteArray key = SecretTextCipher::newKey();
    QCOMPARE(key.size(), SecretTextCipher::KeyBytes);
    QVERIFY(key != SecretTextCipher::newKey());
    const QByteArray a = SecretTextCipher::seal(key, "secret");
    const QByteArray b = SecretTextCipher::seal(key, "secret");
    QCOMPARE(a.size(), SecretTextCipher::IvBytes + 6 + SecretTextCipher::TagBytes);
    QVERIFY(a.left(SecretTextCipher::IvBytes) != b.left(SecretTextCipher::IvBytes));
    bool ok = false;
    QCOMPARE(SecretTextCipher::open(key, b, &ok), QByteArray("secret"));
    QVERIFY(ok);
}

void tst_SecretTextCipher::refusesDamagedValues_data()
{
    QTest::addColumn<int>("flipAt"); // -1: cut to IV and tag less one byte
    QTest::newRow("iv") << 0;
    QTest::newRow("cipher text") << SecretTextCipher::IvBytes + 1;
    QTest::newRow("tag") << SecretTextCipher::IvBytes + 6 + 3;
    QTest::newRow("too short") << -1;
}

void tst_SecretTextCipher::refusesDamagedValues()
{
    QFETCH(int, flipAt);
    const QByteArray key(32, '\x42');
    QByteArray sealed = SecretTextCipher::seal(key, "secret");
    if (flipAt < 0)
        sealed = sealed.left(SecretTextCipher::IvBytes + SecretTextCipher::TagBytes - 1);
    else
        sealed[flipAt] = char(sealed.at(flipAt) ^ 0x01);
    bool ok = true;
    QVERIFY(SecretTextCipher::open(key, sealed, &ok).isEmpty());
    QVERIFY(!ok);
}

void tst_SecretTextCipher::refusesBadKeys()
{
    bool ok = true;
    QVERIFY(SecretTextCipher::seal(QByteArray(31, 'k'), "x").isEmpty());
    QVERIFY(SecretTextCipher::sealWithIv(QByteArray(32, 'k'), QByteArray(11, 'i'), "x").isEmpty());
    const QByteArray sealed = SecretTextCipher::seal(QByteArray(32, 'k'), "x");
    QVERIFY(SecretTextCipher::open(QByteArray(33, 'k'), sealed, &ok).isEmpty());
    QVERIFY(!ok);
    QVERIFY(SecretTextCipher::open(QByteArray(32, 'K'), sealed, &ok).isEmpty());
    QVERIFY(!ok);
}

void tst_SecretTextCipher::wipeZeroes()
{
    QByteArray secret("password");
    SecretBytes::wipe(secret);
    QCOMPARE(secret, QByteArray(8, '\0'));
    QByteArray empty;
    SecretBytes::wipe(empty);
    QVERIFY(empty.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SecretTextCipher)
#include "tst_SecretTextCipher.moc"
