// Base-32 text: encoding, decoding of typed text and its refusals.

#include <QtTest>

#include <QRandomGenerator>

#include "crypto/Base32.h"

class tst_Base32 : public QObject
{
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void roundTrip();
    void recoveryKeyAsShown();
    void decodeText();
};

// Expected texts from an independent bit-stream encoder (Python).
void tst_Base32::encode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("00 00") << QByteArray(2, '\0') << QByteArray("0000");
    QTest::newRow("ff") << QByteArray(1, '\xff') << QByteArray("ZW");
    QTest::newRow("1 byte") << QByteArray("f") << QByteArray("CR");
    QTest::newRow("2 bytes") << QByteArray("fo") << QByteArray("CSQG");
    QTest::newRow("3 bytes") << QByteArray("foo") << QByteArray("CSQPY");
    QTest::newRow("4 bytes") << QByteArray("foob") << QByteArray("CSQPYRG");
    QTest::newRow("5 bytes") << QByteArray("fooba") << QByteArray("CSQPYRK1");
    QTest::newRow("6 bytes") << QByteArray("foobar") << QByteArray("CSQPYRK1E8");
    QByteArray key;
    for (int i = 1; i <= 33; ++i) {
        key.append(char(i));
    }
    QTest::newRow("33-byte key, 53 characters")
        << key << QByteArray("041061050R3GG28A1C60T3GF208H44RM2MB1E60S38DHR78Y3WG22");
}

void tst_Base32::encode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(base32Encode(bytes), text);
    QCOMPARE(base32Decode(text), bytes);
}

void tst_Base32::decode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ZW") << QByteArray("ZW") << QByteArray(1, '\xff');
    QTest::newRow("lower case folds") << QByteArray("zw") << QByteArray(1, '\xff');
    QTest::newRow("single character gives no bytes") << QByteArray("Z") << QByteArray();
    QTest::newRow("blanks, line breaks and dashes ignored")
        << QByteArray(" CSQ PY-RK1\tE8\r\n") << QByteArray("foobar");
    QTest::newRow("I is refused") << QByteArray("CSQPYRKI") << QByteArray();
    QTest::newRow("L is refused") << QByteArray("LSQPYRK1") << QByteArray();
    QTest::newRow("O is refused") << QByteArray("CSQPYRKO") << QByteArray();
    QTest::newRow("U is refused") << QByteArray("CSQPYRKU") << QByteArray();
    QTest::newRow("punctuation is refused") << QByteArray("CSQPY.K1") << QByteArray();
    QTest::newRow("zero byte is refused") << QByteArray("CS\0QPYRK1", 9) << QByteArray();
    QTest::newRow("high byte is refused") << QByteArray("CSQPYRK\xc3") << QByteArray();
    QTest::newRow("only separators") << QByteArray(" - ") << QByteArray();
}

void tst_Base32::decode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(base32Decode(text), bytes);
}

void tst_Base32::roundTrip()
{
    QRandomGenerator rng(20261216);
    for (int length = 0; length <= 41; ++length) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char &b : bytes) {
            b = char(rng.bounded(256));
        }
        const QByteArray text = base32Encode(bytes);
        QCOMPARE(text.size(), (8 * length + 4) / 5);
        QCOMPARE(base32Decode(text), bytes);
    }
}

// A recovery key is shown in groups of four with a blank after each full
// group, and may come back in lower case; one wrong character is refused.
void tst_Base32::recoveryKeyAsShown()
{
    QByteArray key(1, '\0');
    key.append(QByteArray::fromHex(
        "8f3a1c5e7d9b2a4c6e8f0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f"));
    const QByteArray text = base32Encode(key);
    QCOMPARE(text.size(), 53);
    QByteArray shown;
    for (int i = 0; i < text.size(); ++i) {
        shown.append(text.at(i));
        if (i % 4 == 3) {
            shown.append(' ');
        }
    }
    QCOMPARE(base32Decode(shown), key);
    QCOMPARE(base32Decode(shown.toLower()), key);

    QByteArray mistyped = shown;
    mistyped[5] = 'U';
    QCOMPARE(base32Decode(mistyped), QByteArray());
}

void tst_Base32::decodeText()
{
    QCOMPARE(base32Decode(QStringLiteral("zw")), QByteArray(1, '\xff'));
    QCOMPARE(base32Decode(QStringLiteral("Z\u0174")), QByteArray()); // beyond Latin-1
    QCOMPARE(base32Decode(QStringLiteral("Z\u00ff")), QByteArray()); // Latin-1, not alphabet
}

QTEST_APPLESS_MAIN(tst_Base32)
#include "tst_Base32.moc"
