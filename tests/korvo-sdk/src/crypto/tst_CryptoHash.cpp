// Salted, many-round digests: one running digest over repeated blocks.

#include <QtTest>

#include <QCryptographicHash>

#include "crypto/CryptoHash.h"

namespace {

// The construction done the long way with Qt's own digest: every copy of
// data || salt written out, then hashed once.
QByteArray longWay(const QByteArray &data, int rounds, const QByteArray &salt, int mode)
{
    const auto algorithm =
        mode == DataHashSha512 ? QCryptographicHash::Sha512 : QCryptographicHash::Sha256;
    return QCryptographicHash::hash((data + salt).repeated(rounds), algorithm);
}

} // namespace

class tst_CryptoHash : public QObject
{
    Q_OBJECT
private slots:
    void knownAnswers_data();
    void knownAnswers();
    void repeatedBlocks_data();
    void repeatedBlocks();
    void roundsBelowOne_data();
    void roundsBelowOne();
    void idHashes();
    void identifierSaltShape();
};

void tst_CryptoHash::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("digest");
    // FIPS 180-2 examples.
    QTest::newRow("SHA-256 abc") << QByteArray("abc") << 1 << QByteArray() << 0
                                 << QByteArray::fromHex("ba7816bf8f01cfea414140de5dae2223"
                                                        "b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("SHA-512 abc")
        << QByteArray("abc") << 1 << QByteArray() << 1
        << QByteArray::fromHex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                               "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    QTest::newRow("SHA-256 abc as abc + salt bc") << QByteArray("a") << 1 << QByteArray("bc") << 0
                                                  << QByteArray::fromHex(
                                                         "ba7816bf8f01cfea414140de5dae2223"
                                                         "b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("SHA-256 of nothing over many rounds")
        << QByteArray() << 11759 << QByteArray() << 0
        << QByteArray::fromHex("e3b0c44298fc1c149afbf4c8996fb924"
                               "27ae41e4649b934ca495991b7852b855");
}

void tst_CryptoHash::knownAnswers()
{
    QFETCH(QByteArray, data);
    QFETCH(int, rounds);
    QFETCH(QByteArray, salt);
    QFETCH(int, mode);
    QFETCH(QByteArray, digest);
    QCOMPARE(getDataHashMode(data, rounds, salt, mode), digest);
    if (mode == 0) {
        QCOMPARE(getDataHash(data, rounds, salt), digest);
    }
}

void tst_CryptoHash::repeatedBlocks_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("mode");
    QTest::newRow("abc twice is abcabc") << QByteArray("abc") << 2 << QByteArray() << 0;
    QTest::newRow("abc twice, salt x, SHA-512 is abcxabcx")
        << QByteArray("abc") << 2 << QByteArray("x") << 1;
    QTest::newRow("one salted round") << QByteArray("abc") << 1 << QByteArray("x") << 0;
    QTest::newRow("unknown mode acts as SHA-256") << QByteArray("abc") << 3 << QByteArray() << 7;
    QTest::newRow("short block, many chunks and a remainder")
        << QByteArray("seven b") << 5003 << QByteArray() << 0;
    QTest::newRow("block longer than a chunk")
        << QByteArray(20000, 'q') << 3 << QByteArray("salt") << 1;
    QTest::newRow("block dividing the chunk evenly")
        << QByteArray(64, 'z') << 512 << QByteArray() << 0;
}

void tst_CryptoHash::repeatedBlocks()
{
    QFETCH(QByteArray, data);
    QFETCH(int, rounds);
    QFETCH(QByteArray, salt);
    QFETCH(int, mode);
    QCOMPARE(getDataHashMode(data, rounds, salt, mode), longWay(data, rounds, salt, mode));
}

void tst_CryptoHash::roundsBelowOne_data()
{
    QTest::addColumn<int>("rounds");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
}

void tst_CryptoHash::roundsBelowOne()
{
    QFETCH(int, rounds);
    QTest::ignoreMessage(QtWarningMsg, "getDataHashMode error: rounds must be greater than 0");
    QCOMPARE(getDataHashMode("abc", rounds, QByteArray(), 0), QByteArray());
    QCOMPARE(hashStringToHex(QStringLiteral("abc"), rounds), QString());
}

// The cross-device values themselves are checked by the Python reference;
// here only their shape and the UTF-8 of the text.
void tst_CryptoHash::idHashes()
{
    QCOMPARE(computeIdHash(QString()),
             QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    const QString name = QStringLiteral("J\u00fcrgen");
    QCOMPARE(computeIdHash(name),
             QString::fromLatin1(longWay(name.toUtf8(), 11759, QByteArray(), 0).toHex()));
    QCOMPARE(computeSaltedIdHash(name),
             QString::fromLatin1(longWay(name.toUtf8(), 10, identifierSalt(), 0).toHex()));
}

void tst_CryptoHash::identifierSaltShape()
{
    const QByteArray salt = identifierSalt();
    QCOMPARE(salt.size(), 31);
    for (const char ch : salt) {
        QVERIFY(ch >= 0x20 && ch <= 0x7e);
    }
}

QTEST_APPLESS_MAIN(tst_CryptoHash)
#include "tst_CryptoHash.moc"
