#include "keystorage/KorvoLegacyKeyStorage.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The permission bits of a file, as the system keeps them.
int modeBits(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class tst_KorvoLegacyKeyStorage : public QObject
{
    Q_OBJECT

private:
    static QByteArray fileBytes(const QTemporaryDir &dir, const QString &name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void writesEachSecretToItsFile_data();
    void writesEachSecretToItsFile();
    void refusesUnknownNames();
    void emptyAndMissingFilesReadAsNotFound();
    void replacesWholeFileAtomicallyOwnerOnly();
    void followsTheDirectory();
};

void tst_KorvoLegacyKeyStorage::writesEachSecretToItsFile_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("file");
    QTest::newRow("session cipher key") << "session.cacheKey" << "skc.kor";
    QTest::newRow("session data") << "session.encLocalData" << "skd.kor";
    QTest::newRow("database cipher key") << "dbkey.randomKey" << "dkc.kor";
    QTest::newRow("database key") << "dbkey.encData" << "dkd.kor";
    QTest::newRow("remembered password") << "korvoRememberedPassword" << "rmp.kor";
    QTest::newRow("settings key") << "korvoSettingsSecretsKey" << "ssk.kor";
}

void tst_KorvoLegacyKeyStorage::writesEachSecretToItsFile()
{
    QFETCH(QString, key);
    QFETCH(QString, file);
    QTemporaryDir dir;
    KorvoLegacyKeyStorage store(dir.path() + QLatin1Char('/'));
    const QByteArray bytes = QByteArray::fromHex("00ff10000a0d1a") + key.toUtf8();

    QVERIFY(store.writeSecret(key, bytes));
    QCOMPARE(store.lastError(), QString());
    QCOMPARE(fileBytes(dir, file), bytes); // exactly the bytes, nothing around them
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{file});
    QVERIFY(store.hasSecret(key));

    KorvoKeyStorage::Error e = KorvoKeyStorage::OtherError;
    QCOMPARE(store.readSecret(key, &e), bytes);
    QCOMPARE(e, KorvoKeyStorage::NoError);
    QCOMPARE(store.readSecretSecondaryOnly(key, &e), bytes);

    QVERIFY(store.deleteSecret(key));
    QVERIFY(!QFile::exists(dir.filePath(file)));
    QVERIFY(store.deleteSecret(key)); // deleting what is not there succeeds
}

void tst_KorvoLegacyKeyStorage::refusesUnknownNames()
{
    QTemporaryDir dir;
    KorvoLegacyKeyStorage store(dir.path());
    const QString name = QStringLiteral("../outside");
    const QString expected = QStringLiteral("Unsupported key: ../outside");
    const QRegularExpression warning(QStringLiteral("Unsupported key:"));

    QTest::ignoreMessage(QtWarningMsg, warning);
    QVERIFY(!store.writeSecret(name, "x"));
    QCOMPARE(store.lastError(), expected);

    QTest::ignoreMessage(QtWarningMsg, warning);
    KorvoKeyStorage::Error e = KorvoKeyStorage::NoError;
    QCOMPARE(store.readSecret(name, &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::OtherError);
    QCOMPARE(store.lastError(), expected);

    QTest::ignoreMessage(QtWarningMsg, warning);
    QVERIFY(!store.deleteSecret(name));
    QCOMPARE(store.lastError(), expected);

    QTest::ignoreMessage(QtWarningMsg, warning);
    QVERIFY(!store.hasSecret(name));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(!QFile::exists(QDir(dir.path()).filePath("../outside")));
}

void tst_KorvoLegacyKeyStorage::emptyAndMissingFilesReadAsNotFound()
{
    QTemporaryDir dir;
    KorvoLegacyKeyStorage store(dir.path());
    const QString key = QStringLiteral("dbkey.encData");
    KorvoKeyStorage::Error e = KorvoKeyStorage::OtherError;

    QCOMPARE(store.readSecret(key, &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::EntryNotFound);
    QVERIFY(!store.hasSecret(key));

    QVERIFY(store.writeSecret(key, QByteArray()));
    QVERIFY(QFile::exists(dir.filePath("dkd.kor")));
    e = KorvoKeyStorage::OtherError;
    QCOMPARE(store.readSecret(key, nullptr), QByteArray());
    QCOMPARE(store.readSecret(key, &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::EntryNotFound);
    QCOMPARE(store.lastError(), QString());
    QVERIFY(!store.hasSecret(key));
}

void tst_KorvoLegacyKeyStorage::replacesWholeFileAtomicallyOwnerOnly()
{
    QTemporaryDir dir;
    KorvoLegacyKeyStorage store(dir.path());
    const QString key = QStringLiteral("session.encLocalData");
    const QString path = dir.filePath("skd.kor");

    // An older file, readable by everyone, with longer contents.
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("a much longer older secret");
        old.close();
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                   | QFile::ReadOther));
    }
    QVERIFY(store.writeSecret(key, "short"));
    QCOMPARE(fileBytes(dir, "skd.kor"), QByteArray("short"));
    QCOMPARE(modeBits(path), 0600);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"skd.kor"});
}

void tst_KorvoLegacyKeyStorage::followsTheDirectory()
{
    QTemporaryDir parent;
    const QString path = parent.filePath("data");
    QVERIFY(QDir().mkpath(path));
    KorvoLegacyKeyStorage store(path + QLatin1Char('/'));
    QVERIFY(store.isAvailable());

    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(!store.isAvailable());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Failed to open for writing"));
    QVERIFY(!store.writeSecret(QStringLiteral("dbkey.encData"), "x"));
    QCOMPARE(store.lastError(), QStringLiteral("File write failed for key: dbkey.encData"));
    QVERIFY(!QDir(path).exists()); // never created by the store

    KorvoKeyStorage::Error e = KorvoKeyStorage::OtherError;
    QCOMPARE(store.readSecret(QStringLiteral("dbkey.encData"), &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::EntryNotFound);
}

QTEST_GUILESS_MAIN(tst_KorvoLegacyKeyStorage)
#include "tst_KorvoLegacyKeyStorage.moc"
