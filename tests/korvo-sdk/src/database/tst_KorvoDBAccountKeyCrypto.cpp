// The database key file opened with the account's real crypto: a sealed key
// made by the crypto library's password protection, with and without the
// legacy CFB-1 layer, read back through the adapter.
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/LegacyAesCfb1.h"
#include "database/KorvoDBAccountKeyCrypto.h"
#include "database/KorvoDBAdapter.h"

#include "cipher.h"
#include "crypto_buffer.h"
#include "crypto_engine.h"
#include "kdf.h"
#include "password_blob.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("correct horse ✓ battery");
const QByteArray kDbKey = QByteArray::fromHex(
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Seals bytes under a password the way the registration flow builds the key file.
QByteArray seal(const QByteArray &data, const QString &password)
{
    const crypto_engine engine = openssl_crypto_engine();
    crypto_buffer *plain = byteArrayToBuffer(data);
    crypto_buffer *secret = stringToBuffer(password);
    crypto_buffer *blob = password_protect(&engine, kdf_algo_find(KDF_SCRYPT_N17),
                                           *cipher_find(CIPHER_AES256_GCM), plain, secret);
    crypto_buffer_destroy_zero(&plain);
    crypto_buffer_destroy_zero(&secret);
    return bufferToByteArray(blob, true);
}

} // namespace

class tst_KorvoDBAccountKeyCrypto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wrapsInMemoryKey();
    void opensSealedKey();
    void keyFileThroughAdapter_data();
    void keyFileThroughAdapter();

private:
    QTemporaryDir m_dir;
    QByteArray m_sealed;
};

void tst_KorvoDBAccountKeyCrypto::initTestCase()
{
    QVERIFY(openssl_crypto_init());
    QVERIFY(m_dir.isValid());
    m_sealed = seal(kDbKey, kPassword);
    QVERIFY(!m_sealed.isEmpty());
}

void tst_KorvoDBAccountKeyCrypto::wrapsInMemoryKey()
{
    KorvoDBAccountKeyCrypto crypto;
    const QByteArray wrapping = crypto.generateWrappingKey();
    QCOMPARE(wrapping.size(), 33);
    const QByteArray wrapped = crypto.wrapKey(wrapping, kDbKey);
    QVERIFY(!wrapped.contains(kDbKey));
    QCOMPARE(crypto.unwrapKey(wrapping, wrapped), kDbKey);
    QVERIFY(crypto.unwrapKey(crypto.generateWrappingKey(), wrapped).isEmpty());
}

void tst_KorvoDBAccountKeyCrypto::opensSealedKey()
{
    KorvoDBAccountKeyCrypto crypto;
    QCOMPARE(crypto.openSealedKey(m_sealed, kPassword), kDbKey);
    QVERIFY(crypto.openSealedKey(m_sealed, QStringLiteral("wrong")).isEmpty());
    QVERIFY(crypto.openSealedKey(m_sealed.left(20), kPassword).isEmpty());
    QVERIFY(crypto.openSealedKey(QByteArray(), kPassword).isEmpty());
}

void tst_KorvoDBAccountKeyCrypto::keyFileThroughAdapter_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    const QString hex = QString::fromLatin1(kDbKey.toHex());
    QTest::newRow("plain file, right password") << false << kPassword << hex;
    QTest::newRow("plain file, wrong password") << false << QStringLiteral("nope") << QString();
    QTest::newRow("legacy file, right password") << true << kPassword << hex;
    QTest::newRow("legacy file, wrong password") << true << QStringLiteral("nope") << QString();
}

void tst_KorvoDBAccountKeyCrypto::keyFileThroughAdapter()
{
    QFETCH(bool, legacy);
    QFETCH(QString, password);
    QFETCH(QString, expected);

    KorvoDBAdapter::setDataDirectory(m_dir.path());
    KorvoDBAdapter::setKeyCrypto(nullptr); // the standard crypto
    QVERIFY(KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite")));

    // The old clients wrapped the sealed bytes once more under the
    // password's identifier hash.
    const QByteArray onDisk =
        legacy ? legacyEncryptAesCfb1(m_sealed, computeIdHash(kPassword).toUtf8()) : m_sealed;
    QVERIFY(!onDisk.isEmpty());
    QFile file(m_dir.filePath(QStringLiteral("korvo_db.sqlite.kor")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(onDisk);
    file.close();

    QCOMPARE(KorvoDBAdapter::readDBKeyFile(password, QString(), legacy), expected);
}

QTEST_GUILESS_MAIN(tst_KorvoDBAccountKeyCrypto)
#include "tst_KorvoDBAccountKeyCrypto.moc"
