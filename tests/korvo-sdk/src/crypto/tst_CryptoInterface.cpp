// Byte conversions, random bytes, cipher keys and encryption under a
// serialised cipher key, with every unwrap error produced by a crafted input.

#include <QtTest>

#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"
#include "crypto_engine.h"

Q_DECLARE_METATYPE(UnwrapError)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The serialised result of `plain` under a key of cipher `id`, made by the
// engine directly (the interface itself only encrypts with AES-256-GCM).
QByteArray engineEncrypt(const QByteArray &plain, const QByteArray &serializedKey)
{
    const crypto_engine engine = openssl_crypto_engine();
    const crypto_buffer keyView = CryptoOwned::view(serializedKey);
    CryptoOwned::CipherKey key(cipher_key_from_buffer(&keyView));
    const crypto_buffer plainView = CryptoOwned::view(plain);
    CryptoOwned::CipherResult result(engine.encrypt_data(&plainView, nullptr, key.get(), nullptr));
    return bufferToByteArray(cipher_result_serialize(result.get()), true);
}

QByteArray flipped(QByteArray bytes, int index)
{
    bytes[index] = char(bytes.at(index) ^ 0x01);
    return bytes;
}

} // namespace

class tst_CryptoInterface : public QObject
{
    Q_OBJECT
private slots:
    void buffers();
    void base64ToBuffer_data();
    void base64ToBuffer();
    void hexText();
    void randomBytes();
    void cipherKeys();
    void rawKeyToCipherKey_data();
    void rawKeyToCipherKey();
    void gcmKnownAnswer();
    void encryptLayout();
    void encryptRefusals();
    void unwrapErrors_data();
    void unwrapErrors();
    void unwrapErrorNames_data();
    void unwrapErrorNames();
    void wipeInPlace();
    void wipeLeavesSharedBytes();
};

void tst_CryptoInterface::buffers()
{
    QVERIFY(byteArrayToBuffer(QByteArray()) == nullptr);
    QVERIFY(stringToBuffer(QString()) == nullptr);

    const QByteArray bytes = hex("00ff10");
    crypto_buffer *buffer = byteArrayToBuffer(bytes);
    QVERIFY(buffer != nullptr);
    QCOMPARE(buffer->length, uint64_t(3));
    QCOMPARE(bufferToByteArray(buffer), bytes); // not freed
    QCOMPARE(bufferToHexString(buffer), QStringLiteral("00ff10"));
    QCOMPARE(bufferToByteArray(buffer, true), bytes);

    // Text goes in and out as UTF-8.
    const QString text = QStringLiteral("J\u00fcrgen \u674e");
    crypto_buffer *utf8 = stringToBuffer(text);
    QCOMPARE(bufferToByteArray(utf8), text.toUtf8());
    QCOMPARE(bufferToString(utf8, true), text);

    // No buffer: empty results, nothing to free.
    QCOMPARE(bufferToByteArray(nullptr, true), QByteArray());
    QCOMPARE(bufferToString(nullptr, true), QString());
    QCOMPARE(bufferToHexString(nullptr), QString());
}

void tst_CryptoInterface::base64ToBuffer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QStringLiteral("aGVsbG8=") << QByteArray("hello");
    QTest::newRow("junk between characters is skipped")
        << QStringLiteral("aG V*s\nbG8=") << QByteArray("hello");
    QTest::newRow("nothing decodes") << QStringLiteral("!!!") << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
}

void tst_CryptoInterface::base64ToBuffer()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    crypto_buffer *buffer = base64StringToBuffer(text);
    QCOMPARE(buffer == nullptr, bytes.isEmpty());
    QCOMPARE(bufferToByteArray(buffer, true), bytes);
}

void tst_CryptoInterface::hexText()
{
    QCOMPARE(bytesToHexString(hex("00a0ff")), QStringLiteral("00a0ff"));
    QCOMPARE(bytesToHexString(QByteArray()), QString());
    const uint8_t id[] = { 0xde, 0xad, 0x01 };
    QCOMPARE(hexStringFromBytes(id, 3), QStringLiteral("dead01"));
    QCOMPARE(hexStringFromBytes(id, 0), QString());
    QCOMPARE(hexStringFromBytes(nullptr, 3), QString());
}

void tst_CryptoInterface::randomBytes()
{
    QCOMPARE(cryptoRandomBytes(0), QByteArray());
    QCOMPARE(cryptoRandomBytes(-1), QByteArray());
    const QByteArray a = cryptoRandomBytes(256);
    QCOMPARE(a.size(), 256);
    QVERIFY(a != cryptoRandomBytes(256));
}

void tst_CryptoInterface::cipherKeys()
{
    const QByteArray a = generateCipherKey();
    const QByteArray b = generateCipherKey();
    QCOMPARE(a.size(), 33);
    QCOMPARE(b.size(), 33);
    QCOMPARE(a.at(0), '\0');
    QCOMPARE(b.at(0), '\0');
    QVERIFY(a != b);
}

void tst_CryptoInterface::rawKeyToCipherKey_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("ok");
    QTest::newRow("31 bytes") << 31 << false;
    QTest::newRow("32 bytes") << 32 << true;
    QTest::newRow("33 bytes") << 33 << false;
    QTest::newRow("empty") << 0 << false;
}

void tst_CryptoInterface::rawKeyToCipherKey()
{
    QFETCH(int, length);
    QFETCH(bool, ok);
    const QByteArray raw(length, '\x5a');
    const QByteArray key = ::rawKeyToCipherKey(raw);
    QCOMPARE(key, ok ? QByteArray(1, '\0') + raw : QByteArray());
}

// AES-256-GCM test case 14 of the original GCM paper's test vectors (zero key,
// zero IV, one zero block) in the serialised result layout.
void tst_CryptoInterface::gcmKnownAnswer()
{
    const QByteArray key = ::rawKeyToCipherKey(QByteArray(32, '\0'));
    const QByteArray sealed = hex("00" "000000000000000000000000"
                                  "d0d1c8a799996bf0265b98b5d48ab919"
                                  "cea7403d4d606b6e074ec5d3baf39d18");
    UnwrapError error = UnwrapError::AuthFailed;
    QCOMPARE(cipherKeyDecryptData(sealed, key, &error), QByteArray(16, '\0'));
    QCOMPARE(error, UnwrapError::None);
}

void tst_CryptoInterface::encryptLayout()
{
    const QByteArray key = generateCipherKey();
    const QByteArray plain("attack at dawn");
    const QByteArray a = cipherKeyEncrypt(plain, key);
    const QByteArray b = cipherKeyEncrypt(plain, key);
    QCOMPARE(a.size(), plain.size() + 29);
    QCOMPARE(a.at(0), '\0');
    QVERIFY(a.mid(1, 12) != b.mid(1, 12)); // fresh IV each time
    QCOMPARE(cipherKeyDecryptData(a, key), plain);
    QCOMPARE(cipherKeyDecryptData(b, key), plain);
}

void tst_CryptoInterface::encryptRefusals()
{
    const QByteArray ctrKey = QByteArray(1, '\x01') + QByteArray(32, '\x11');
    QCOMPARE(cipherKeyEncrypt("data", ctrKey), QByteArray());
    QCOMPARE(cipherKeyEncrypt("data", QByteArray(32, '\0')), QByteArray());
    QCOMPARE(cipherKeyEncrypt(QByteArray(), generateCipherKey()), QByteArray());
    QCOMPARE(cipherKeyEncrypt("data", QByteArray()), QByteArray());
}

void tst_CryptoInterface::unwrapErrors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("expectedCipher");
    QTest::addColumn<bool>("authenticatedOnly");
    QTest::addColumn<UnwrapError>("error");
    QTest::addColumn<QByteArray>("plain");

    const QByteArray plain("the database key");
    const QByteArray key = generateCipherKey();
    const QByteArray sealed = cipherKeyEncrypt(plain, key);
    const QByteArray ctrKey = QByteArray(1, '\x01') + cryptoRandomBytes(32);
    const QByteArray ctrSealed = engineEncrypt(plain, ctrKey);
    QVERIFY(!sealed.isEmpty() && !ctrSealed.isEmpty());

    QTest::newRow("decrypts") << sealed << key << 0 << true << UnwrapError::None << plain;
    QTest::newRow("empty data before a malformed key")
        << QByteArray() << QByteArray("bad") << 0 << true << UnwrapError::NoInput << QByteArray();
    QTest::newRow("empty key") << sealed << QByteArray() << 0 << true << UnwrapError::NoInput
                               << QByteArray();
    QTest::newRow("key one byte short") << sealed << key.left(32) << 0 << true
                                        << UnwrapError::KeyMalformed << QByteArray();
    QTest::newRow("key of an unknown cipher")
        << sealed << QByteArray(1, '\x07') + key.mid(1) << 0 << true << UnwrapError::KeyMalformed
        << QByteArray();
    QTest::newRow("AES-256-CTR key where GCM is expected")
        << sealed << ctrKey << 0 << true << UnwrapError::KeyCipherMismatch << QByteArray();
    QTest::newRow("28-byte GCM blob") << sealed.left(28) << key << 0 << true
                                      << UnwrapError::DataMalformed << QByteArray();
    QTest::newRow("blob of an unknown cipher")
        << QByteArray(1, '\x07') + sealed.mid(1) << key << 0 << true
        << UnwrapError::DataMalformed << QByteArray();
    QTest::newRow("cipher text byte flipped") << flipped(sealed, sealed.size() - 1) << key << 0
                                              << true << UnwrapError::AuthFailed << QByteArray();
    QTest::newRow("tag byte flipped") << flipped(sealed, 13) << key << 0 << true
                                      << UnwrapError::AuthFailed << QByteArray();
    QTest::newRow("IV byte flipped") << flipped(sealed, 1) << key << 0 << true
                                     << UnwrapError::AuthFailed << QByteArray();
    QTest::newRow("another key") << sealed << generateCipherKey() << 0 << true
                                 << UnwrapError::AuthFailed << QByteArray();
    QTest::newRow("header only, no cipher text")
        << sealed.left(29) << key << 0 << true << UnwrapError::AuthFailed << QByteArray();
    QTest::newRow("unauthenticated result refused")
        << ctrSealed << ctrKey << 1 << true << UnwrapError::AuthFailed << QByteArray();
    QTest::newRow("unauthenticated result allowed")
        << ctrSealed << ctrKey << 1 << false << UnwrapError::None << plain;
    QTest::newRow("GCM result under a CTR key")
        << sealed << ctrKey << 1 << false << UnwrapError::AuthFailed << QByteArray();
}

void tst_CryptoInterface::unwrapErrors()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, key);
    QFETCH(int, expectedCipher);
    QFETCH(bool, authenticatedOnly);
    QFETCH(UnwrapError, error);
    QFETCH(QByteArray, plain);

    UnwrapError got = UnwrapError(-1);
    QCOMPARE(cipherKeyDecrypt(data, key, expectedCipher, authenticatedOnly, &got), plain);
    QCOMPARE(got, error);
    QCOMPARE(cipherKeyDecrypt(data, key, expectedCipher, authenticatedOnly), plain);
    if (expectedCipher == 0 && authenticatedOnly) {
        got = UnwrapError(-1);
        QCOMPARE(cipherKeyDecryptData(data, key, &got), plain);
        QCOMPARE(got, error);
    }
}

void tst_CryptoInterface::unwrapErrorNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "none";
    QTest::newRow("1") << 1 << "no_input";
    QTest::newRow("2") << 2 << "key_malformed";
    QTest::newRow("3") << 3 << "key_cipher_mismatch";
    QTest::newRow("4") << 4 << "data_malformed";
    QTest::newRow("5") << 5 << "auth_failed";
    QTest::newRow("6") << 6 << "unknown";
    QTest::newRow("-1") << -1 << "unknown";
}

void tst_CryptoInterface::unwrapErrorNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(unwrapErrorName(code), name);
    QCOMPARE(unwrapErrorName(UnwrapError(code)), name);
}

// The only holder's bytes are zeroed where they are, not in a detached copy.
void tst_CryptoInterface::wipeInPlace()
{
    QByteArray secret = QByteArray(32, 'k');
    const char *storage = secret.constData();
    CryptoOwned::wipe(secret);
    QVERIFY(secret.isEmpty());
    QCOMPARE(secret.constData(), storage);
    QCOMPARE(QByteArray(storage, 32), QByteArray(32, '\0'));

    QByteArray empty;
    CryptoOwned::wipe(empty);
    QVERIFY(empty.isEmpty());
}

// Bytes another array still refers to stay intact for it, and wiping does
// not make a copy of them.
void tst_CryptoInterface::wipeLeavesSharedBytes()
{
    const QByteArray original(32, 'k');
    QByteArray shared = original;
    CryptoOwned::wipe(shared);
    QVERIFY(shared.isEmpty());
    QCOMPARE(original, QByteArray(32, 'k'));
    QVERIFY(original.isDetached());

    static const char borrowed[] = "borrowed";
    QByteArray raw = QByteArray::fromRawData(borrowed, 8);
    CryptoOwned::wipe(raw);
    QCOMPARE(QByteArray(borrowed), QByteArray("borrowed"));
}

QTEST_APPLESS_MAIN(tst_CryptoInterface)
#include "tst_CryptoInterface.moc"
