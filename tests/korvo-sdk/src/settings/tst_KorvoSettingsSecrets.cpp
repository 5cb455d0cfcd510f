#include "support/SettingsTestEnv.h"

#include "SettingsQueryFakes.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include <QSignalSpy>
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
    void cleanup()
    {
        releaseSettingsStore();
        KorvoKeyStorage::setInstance(nullptr);
        KorvoSettingsSecrets::forgetSettingsKey();
    }
    void readsStoredLayout();
    void protectedValues();
    void settingsKeyReadOncePerSession();
    void legacyPasswordPair_data();
    void legacyPasswordPair();
    void storedPasswordWinsOverLegacyFiles();
};

// A value stored by earlier releases (IV, cipher text and tag after "kse1:")
// stays readable under its key.
void tst_KorvoSettingsSecrets::readsStoredLayout()
{
    SettingsTestEnv env;
    auto *keys = new FakeKeyStorage;
    keys->entries.insert(QStringLiteral("korvoSettingsSecretsKey"),
                         QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    KorvoKeyStorage::setInstance(keys);
    const QString stored = QStringLiteral(
        "kse1:yv66vvrO263eyviI+czDTdlPdTRpfi64CSf5/KlTsxGvawUMN/FhCd/kFZPIavB2+eRlvdf8AwMocI8ioC17xb0n");
    QVERIFY(KorvoSettingsSecrets::isProtected(stored));
    QCOMPARE(KorvoSettingsSecrets::reveal(stored), QString::fromUtf8("socks5://user:p\xc3\xa4ss@proxy.example:1080"));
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
    keys->entries.clear(); // the key is gone, and the session ends
    KorvoSettingsSecrets::forgetSettingsKey();
    QVERIFY(KorvoSettingsSecrets::reveal(a).isEmpty());
}

// The settings key is read once per session: later reads of protected values
// do not reach the key storage, a session's end or another key storage makes
// the next use read it again, and a key that could not be read is not held.
void tst_KorvoSettingsSecrets::settingsKeyReadOncePerSession()
{
    SettingsTestEnv env;
    auto *keys = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(keys);
    const QString stored = KorvoSettingsSecrets::protect(QStringLiteral("token"));
    const int readsAfterMaking = keys->reads;
    for (int i = 0; i < 5; ++i)
        QCOMPARE(KorvoSettingsSecrets::reveal(stored), QStringLiteral("token"));
    QVERIFY(KorvoSettingsSecrets::isProtected(KorvoSettingsSecrets::protect(QStringLiteral("other"))));
    QCOMPARE(keys->reads.load(), readsAfterMaking);

    KorvoSettingsSecrets::forgetSettingsKey();
    keys->readError = KorvoKeyStorage::AccessDeniedByUser; // one refused prompt
    QString text;
    QCOMPARE(KorvoSettingsSecrets::open(stored, &text), KorvoSettingsSecrets::Opened::KeyUnavailable);
    QString notStored = QStringLiteral("untouched");
    QVERIFY(!KorvoSettingsSecrets::tryProtect(QStringLiteral("x"), &notStored)); // no new key over the old
    QVERIFY(notStored.isEmpty());
    keys->readError = KorvoKeyStorage::NoError;
    const int readsBefore = keys->reads;
    QCOMPARE(KorvoSettingsSecrets::reveal(stored), QStringLiteral("token"));
    QCOMPARE(KorvoSettingsSecrets::reveal(stored), QStringLiteral("token"));
    QCOMPARE(keys->reads.load(), readsBefore + 1);

    // Another key storage: the held key is not used for it.
    auto *other = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(other);
    QVERIFY(KorvoSettingsSecrets::reveal(stored).isEmpty());
    QCOMPARE(other->reads.load(), 1);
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
    KorvoSettings *main = createSettingsStore();
    FakeSessionCodec codec;
    if (withDecoder) {
        main->setSessionCodec(&codec);
        codec.legacy = [&](const QByteArray &first, const QByteArray &second) -> std::optional<QString> {
            seenFirst = first;
            seenSecond = second;
            if (decoded == QLatin1String("<fail>"))
                return std::nullopt;
            return decoded;
        };
    }
    QSignalSpy cleared(main, &KorvoSettings::signalClearRememberedCredentialsRequested);

    QCOMPARE(KorvoSettingsSecrets::readRememberedPassword(), expected);
    if (withDecoder && withCacheKeyFile) {
        QCOMPARE(seenFirst, QByteArray("cache-key"));
        QCOMPARE(seenSecond, QByteArray("wrapped"));
    }
    QCOMPARE(QFileInfo::exists(pcd), filesRemain);
    QCOMPARE(!cleared.isEmpty(), credentialsCleared);
    QCOMPARE(QString::fromUtf8(keys->entries.value(QStringLiteral("korvoRememberedPassword"))), inKeyStorage);
    if (!inKeyStorage.isEmpty()) {
        // The next start reads it from the key storage alone.
        main->setSessionCodec(nullptr);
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
