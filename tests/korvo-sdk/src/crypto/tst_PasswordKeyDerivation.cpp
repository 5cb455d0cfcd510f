// The password proof: KDF parameters from the account, salted again with a
// caller-supplied hex value. Expected keys come from Python (hashlib.scrypt,
// and crypt() for bcrypt) applied to the same construction.

#include <QtTest>

#include <crypt.h>

#include "crypto/PasswordKeyDerivation.h"

namespace {

// scrypt id 1 (N = 2^17, r = 8, p = 1) with the salt 00 01 .. 0f.
const QByteArray kScryptParams = QByteArray::fromHex("01000102030405060708090a0b0c0d0e0f");
const QString kExtra = QStringLiteral("00112233445566778899aabbccddeeff");

} // namespace

class tst_PasswordKeyDerivation : public QObject
{
    Q_OBJECT
private slots:
    void scryptKnownAnswers_data();
    void scryptKnownAnswers();
    void bcryptKnownAnswer();
    void bcryptSaltMatchesLibxcrypt();
    void refusals_data();
    void refusals();
};

void tst_PasswordKeyDerivation::scryptKnownAnswers_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("key");
    const QByteArray base = QByteArray::fromHex(
        "57637b9446322cc0ab25463dfc438c36820ec2c6c17e0d520e4ea4dad698e19a");
    QTest::newRow("ASCII password") << QStringLiteral("correct horse") << kExtra << kScryptParams
                                    << base;
    QTest::newRow("trailing bytes after the head are ignored")
        << QStringLiteral("correct horse") << kExtra << kScryptParams + "blob body" << base;
    QTest::newRow("separators in the extra text are skipped")
        << QStringLiteral("correct horse") << QStringLiteral("0011-2233 4455:6677 8899aabbccddeeff")
        << kScryptParams << base;
    QTest::newRow("upper-case hex digits") << QStringLiteral("correct horse") << kExtra.toUpper()
                                           << kScryptParams << base;
    QTest::newRow("one hex digit changed")
        << QStringLiteral("correct horse") << QStringLiteral("00112233445566778899aabbccddeef0")
        << kScryptParams
        << QByteArray::fromHex("2d4a4221bb8f906b572f8fa76a1a10946db7ba14e4780547b87e741fc8c9243f");
    QTest::newRow("password is UTF-8")
        << QStringLiteral("p\u00e4ssw\u00f6rd") << kExtra << kScryptParams
        << QByteArray::fromHex("cfd02a1cc731953ee8d040a0e15405f38a94c2758b646b3b5596bbc2c527f48a");
}

void tst_PasswordKeyDerivation::scryptKnownAnswers()
{
    QFETCH(QString, password);
    QFETCH(QString, extra);
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, key);
    QCOMPARE(deriveKeyFromPassword(password, extra, params), key);
}

void tst_PasswordKeyDerivation::bcryptKnownAnswer()
{
    const QByteArray params = QByteArray(1, '\x05') + QByteArray("abcdefghijklmnopqrstuu");
    QCOMPARE(deriveKeyFromPassword(QStringLiteral("correct horse"), QStringLiteral("41424344"),
                                   params),
             QByteArray("$2y$15$h5CSarIDTrtbnEbMtxqFTuVfK/ZS243dAo1l2UevenQ6j790fhGCi"));
}

// The salt text must be what libxcrypt itself makes of the same 16 bytes.
void tst_PasswordKeyDerivation::bcryptSaltMatchesLibxcrypt()
{
    const QList<QByteArray> inputs = {
        QByteArray(16, '\0'),
        QByteArray(16, '\xff'),
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"),
        QByteArray::fromHex("fb7c3e9a10d4c2b85e6f0a1b2c3d4e5f"),
    };
    for (const QByteArray &bytes : inputs) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
        QVERIFY(crypt_gensalt_rn("$2y$", 15, bytes.constData(), int(bytes.size()), setting,
                                 int(sizeof setting))
                != nullptr);
        QCOMPARE(bcryptSaltText(bytes), QByteArray(setting).mid(7));
    }
    QCOMPARE(bcryptSaltText(QByteArray(15, 'a')), QByteArray());
}

void tst_PasswordKeyDerivation::refusals_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QByteArray>("params");
    const QString pw = QStringLiteral("correct horse");
    QTest::newRow("empty password") << QString() << kExtra << kScryptParams;
    QTest::newRow("empty extra") << pw << QString() << kScryptParams;
    QTest::newRow("empty parameters") << pw << kExtra << QByteArray();
    QTest::newRow("extra without hex digits") << pw << QStringLiteral("zz-qq") << kScryptParams;
    QTest::newRow("HKDF id") << pw << kExtra << QByteArray(1, '\x06') + QByteArray(16, 'a');
    QTest::newRow("expand-only HKDF id") << pw << kExtra << QByteArray(1, '\x09') + QByteArray(16, 'a');
    QTest::newRow("unknown id") << pw << kExtra << QByteArray(1, '\x0a') + QByteArray(16, 'a');
    QTest::newRow("head cut short") << pw << kExtra << kScryptParams.left(16);
}

void tst_PasswordKeyDerivation::refusals()
{
    QFETCH(QString, password);
    QFETCH(QString, extra);
    QFETCH(QByteArray, params);
    QCOMPARE(deriveKeyFromPassword(password, extra, params), QByteArray());
}

QTEST_APPLESS_MAIN(tst_PasswordKeyDerivation)
#include "tst_PasswordKeyDerivation.moc"
