#include "support/SettingsTestEnv.h"

#include "settings/KorvoAesGcm.h"
#include "settings/KorvoSettingsSecrets.h"

#include <QtTest>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class tst_KorvoSettingsSecrets : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KorvoKeyStorage::setInstance(nullptr); }
    void aesGcmKnownAnswers_data();
    void aesGcmKnownAnswers();
    void aesGcmRejectsTampering();
    void protectedValues();
    void legacyPasswordPair_data();
    void legacyPasswordPair();
    void storedPasswordWinsOverLegacyFiles();
};

// AES-256-GCM test vectors of the original GCM paper (test cases 14 and 15).
void tst_KorvoSettingsSecrets::aesGcmKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("sealed");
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
}

void tst_KorvoSettingsSecrets::aesGcmKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, sealed);
    QCOMPARE(KorvoAesGcm::seal(key, iv, plain).toHex(), sealed.toHex());
    bool ok = false;
    QCOMPARE(KorvoAesGcm::open(key, iv, sealed, &ok), plain);
    QVERIFY(ok);
}

void tst_KorvoSettingsSecrets::aesGcmRejectsTampering()
{
    const QByteArray key(32, 'k');
    const QByteArray iv(12, 'i');
    QByteArray sealed = KorvoAesGcm::seal(key, iv, QByteArrayLiteral("secret text"));
    bool ok = true;
    for (int i : {0, int(sealed.size()) - 1}) {
        QByteArray bad = sealed;
        bad[i] = char(bad[i] ^ 1);
        QVERIFY(KorvoAesGcm::open(key, iv, bad, &ok).isEmpty());
        QVERIFY(!ok);
    }
    QVERIFY(KorvoAesGcm::open(QByteArray(32, 'x'), iv, sealed, &ok).isEmpty());
    QVERIFY(!ok);
    QVERIFY(KorvoAesGcm::seal(QByteArray(16, 'k'), iv, "x").isEmpty()); // wrong key size
    QVERIFY(KorvoAesGcm::open(key, iv, QByteArray(8, '\0'), &ok).isEmpty());
}

void tst_KorvoSettingsSecrets::protectedValues()
{
    SettingsTestEnv env;
    auto *keys = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(keys);
    const QString a = KorvoSettingsSecrets::protect(QStringLiteral("token"));
    const QString b = KorvoSettingsSecrets::protect(QStringLiteral("token"));
    QVERIFY(KorvoSettingsSecrets::isProtected(a));
    QVERIFY(a != b); // a fresh nonce each time
    QVERIFY(!a.contains(QStringLiteral("token")));
    QCOMPARE(KorvoSettingsSecrets::reveal(a), QStringLiteral("token"));
    QCOMPARE(KorvoSettingsSecrets::reveal(QStringLiteral("plain older value")), QStringLiteral("plain older value"));
    QVERIFY(KorvoSettingsSecrets::protect(QString()).isEmpty());
    QString damaged = a;
    damaged[damaged.size() - 3] = damaged.at(damaged.size() - 3) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    QVERIFY(KorvoSettingsSecrets::reveal(damaged).isEmpty());
    keys->entries.clear(); // the key is gone
    QVERIFY(KorvoSettingsSecrets::reveal(a).isEmpty());
}

void tst_KorvoSettingsSecrets::legacyPasswordPair_data()
{
    QTest::addColumn<bool>("withCacheKeyFile");
    QTest::addColumn<bool>("withDecoder");
    QTest::addColumn<QString>("decoded");      // "<fail>": does not decode
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("filesRemain");
    QTest::addColumn<bool>("credentialsCleared");
    QTest::addColumn<QString>("inKeyStorage");

    QTest::newRow("migrated and deleted") << true << true << "s3cret" << "s3cret" << false << false << "s3cret";
    QTest::newRow("does not decode") << true << true << "<fail>" << "" << false << true << "";
    QTest::newRow("decodes to empty") << true << true << "" << "" << false << true << "";
    QTest::newRow("one file missing") << false << true << "s3cret" << "" << true << false << "";
    QTest::newRow("no decoder yet") << true << false << "" << "" << true << false << "";
}

void tst_KorvoSettingsSecrets::legacyPasswordPair()
{
    QFETCH(bool, withCacheKeyFile);
    QFETCH(bool, withDecoder);
    QFETCH(QString, decoded);
    QFETCH(QString, expected);
    QFETCH(bool, filesRemain);
    QFETCH(bool, credentialsCleared);
    QFETCH(QString, inKeyStorage);

    SettingsTestEnv env;
    auto *keys = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(keys);
    const QString pcc = env.dataFile(QStringLiteral("pcc.kor"));
    const QString pcd = env.dataFile(QStringLiteral("pcd.kor"));
    if (withCacheKeyFile)
        QVERIFY(writeFile(pcc, "cache-key"));
    QVERIFY(writeFile(pcd, "wrapped"));
    QByteArray seenFirst;
    QByteArray seenSecond;
    if (withDecoder) {
        KorvoSettingsHooks::instance().legacyPasswordFromPair =
            [&](const QByteArray &first, const QByteArray &second) -> std::optional<QString> {
            seenFirst = first;
            seenSecond = second;
            if (decoded == QLatin1String("<fail>"))
                return std::nullopt;
            return decoded;
        };
    }
    bool cleared = false;
    KorvoSettingsHooks::instance().clearRememberedCredentials = [&] { cleared = true; };

    QCOMPARE(KorvoSettingsSecrets::readRememberedPassword(), expected);
    if (withDecoder && withCacheKeyFile) {
        QCOMPARE(seenFirst, QByteArray("cache-key"));
        QCOMPARE(seenSecond, QByteArray("wrapped"));
    }
    QCOMPARE(QFileInfo::exists(pcd), filesRemain);
    QCOMPARE(cleared, credentialsCleared);
    QCOMPARE(QString::fromUtf8(keys->entries.value(QStringLiteral("korvoRememberedPassword"))), inKeyStorage);
    if (!inKeyStorage.isEmpty()) {
        // The next start reads it from the key storage alone.
        KorvoSettingsHooks::instance().legacyPasswordFromPair = nullptr;
        QCOMPARE(KorvoSettingsSecrets::readRememberedPassword(), inKeyStorage);
    }
}

void tst_KorvoSettingsSecrets::storedPasswordWinsOverLegacyFiles()
{
    SettingsTestEnv env;
    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    QVERIFY(KorvoSettingsSecrets::storeRememberedPassword(QStringLiteral("current")));
    QVERIFY(writeFile(env.dataFile(QStringLiteral("pcc.kor")), "a"));
    QVERIFY(writeFile(env.dataFile(QStringLiteral("pcd.kor")), "b"));
    QCOMPARE(KorvoSettingsSecrets::readRememberedPassword(), QStringLiteral("current"));
    KorvoSettingsSecrets::clearRememberedPassword();
    QVERIFY(KorvoSettingsSecrets::readRememberedPassword().isEmpty());
    QVERIFY(!QFileInfo::exists(env.dataFile(QStringLiteral("pcc.kor"))));
    QVERIFY(!QFileInfo::exists(env.dataFile(QStringLiteral("pcd.kor"))));
}

QTEST_GUILESS_MAIN(tst_KorvoSettingsSecrets)
#include "tst_KorvoSettingsSecrets.moc"
