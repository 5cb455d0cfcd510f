#include "database/KorvoDBAdapter.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoDeviceIdentifier.h"
#include "runtime/platform/KorvoPlatformIdentity.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class tst_KorvoAppContextHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secureDeleteOverwritesWholeBlocks_data();
    void secureDeleteOverwritesWholeBlocks();
    void wipeBytesReachesEveryCopy();
    void byteSizes_data();
    void byteSizes();
    void times();
    void phoneDigits_data();
    void phoneDigits();
    void guids_data();
    void guids();
    void userNames_data();
    void userNames();
    void rightToLeftOverrideIsFiltered();
    void deviceDescription_data();
    void deviceDescription();
    void deviceIdentifierIsKeptAndRepaired();
    void accountResetKeepsTheKeptFiles();

private:
    QTemporaryDir m_data;
};

void tst_KorvoAppContextHelpers::initTestCase()
{
    KorvoStartValues::setDataLocation(m_data.path());
    KorvoAppContext::initDataPaths(m_data.path());
    KorvoDBAdapter::setDataDirectory(m_data.path());
}

void tst_KorvoAppContextHelpers::secureDeleteOverwritesWholeBlocks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("overwritten");
    QTest::newRow("zero bytes: removed, not written") << 0 << 0;
    QTest::newRow("one byte") << 1 << 16384;
    QTest::newRow("20000 bytes") << 20000 << 32768;
    QTest::newRow("exactly one block") << 16384 << 16384;
}

void tst_KorvoAppContextHelpers::secureDeleteOverwritesWholeBlocks()
{
    QFETCH(int, size);
    QFETCH(int, overwritten);
    const QString path = m_data.filePath(QStringLiteral("secret.bin"));
    const QByteArray original(size, 'S');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(original), qint64(size));
    }
    // A second descriptor sees what the deletion leaves on the disk.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    LogCapture log;
    QVERIFY(KorvoAppContext::deleteFile(path));
    QVERIFY(!QFile::exists(path));
    QByteArray after(overwritten + 100, '\0');
    const ssize_t n = ::pread(fd, after.data(), size_t(after.size()), 0);
    ::close(fd);
    QCOMPARE(int(n), overwritten);
    after.truncate(int(n));
    if (size == 0) {
        QVERIFY(log.contains(QStringLiteral("Warning: KorvoAppContext::deleteFile(), size=")));
        return;
    }
    if (size >= 16) // a shorter original may turn up among random bytes by chance
        QVERIFY(!after.contains(original));
    QVERIFY(after != QByteArray(overwritten, '\0')); // random, not zeros
    QVERIFY(!log.contains(QStringLiteral("secret.bin")));
}

void tst_KorvoAppContextHelpers::wipeBytesReachesEveryCopy()
{
    QByteArray secret("password123");
    const QByteArray copy = secret;
    KorvoAppContext::wipeBytes(secret);
    QCOMPARE(copy, QByteArray(11, '\0'));
}

void tst_KorvoAppContextHelpers::byteSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("1023") << qint64(1023) << "1023 bytes";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("1.5 MB") << qint64(1572864) << "1.5 MB";
    QTest::newRow("2 GB") << qint64(2) * 1024 * 1024 * 1024 << "2.0 GB";
    QTest::newRow("past TB stays TB") << qint64(1024) * 1024 * 1024 * 1024 * 1024 << "1024.0 TB";
}

void tst_KorvoAppContextHelpers::byteSizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(KorvoAppContext::byteSizeText(bytes), text);
}

void tst_KorvoAppContextHelpers::times()
{
    QCOMPARE(KorvoAppContext::elapsedText(3600000 + 2 * 60000 + 3004), QStringLiteral("01:02:03.004"));
    QCOMPARE(KorvoAppContext::elapsedText(30LL * 3600000), QStringLiteral("30:00:00.000"));
    QCOMPARE(KorvoAppContext::timestampText(1700000000123456ULL), QStringLiteral("1700000000.123456"));
    QCOMPARE(KorvoAppContext::timestampText(5ULL), QStringLiteral("0.000005"));
    const QString today = KorvoAppContext::dateText(QDateTime::currentSecsSinceEpoch());
    QVERIFY2(today.startsWith(QStringLiteral("Today, ")), qPrintable(today));
    const QString yesterday = KorvoAppContext::dateText(QDateTime::currentDateTime().addDays(-1).toSecsSinceEpoch());
    QVERIFY2(yesterday.startsWith(QStringLiteral("Yesterday, ")), qPrintable(yesterday));
    // 2040: past the 32-bit seconds.
    const QString later = KorvoAppContext::dateText(2208988800LL);
    QVERIFY2(later.contains(QStringLiteral("40")), qPrintable(later));
}

void tst_KorvoAppContextHelpers::phoneDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::newRow("ten digits written out") << "(555) 123-4567" << "+15551234567";
    QTest::newRow("leading plus keeps its digits") << "+44 20 7946 0958" << "+442079460958";
    QTest::newRow("already starts with 1") << "1 555 123 4567" << "+15551234567";
    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("only removed characters") << "( - )" << "+1";
}

void tst_KorvoAppContextHelpers::phoneDigits()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(KorvoAppContext::phoneNumberDigits(text), digits);
    if (digits.size() > 10)
        QVERIFY(KorvoAppContext::isValidPhoneNumber(digits));
}

void tst_KorvoAppContextHelpers::guids_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("bare") << "67C8770B-44F1-410A-AB9A-F9B5446F13EE" << true;
    QTest::newRow("braced") << "{67c8770b-44f1-410a-ab9a-f9b5446f13ee}" << true;
    QTest::newRow("all zero") << "00000000-0000-0000-0000-000000000000" << false;
    QTest::newRow("garbage") << "not-a-guid" << false;
}

void tst_KorvoAppContextHelpers::guids()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    LogCapture log;
    QCOMPARE(KorvoAppContext::isValidGuid(text), valid);
    QCOMPARE(log.contains(QStringLiteral("Invalid GUID")), !valid);
}

void tst_KorvoAppContextHelpers::userNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("five letters and the domain") << "alice@korvo" << true;
    QTest::newRow("domain in other case") << "alice@KORVO" << true;
    QTest::newRow("three letters") << "bob" << false;
    QTest::newRow("compliance bot") << "compliance_archive_bot" << true;
    QTest::newRow("digit first") << "1alice" << false;
    QTest::newRow("letters and digits") << "alice2024" << true;
    QTest::newRow("sixteen characters") << "abcdefghijklmnop" << false;
    QTest::newRow("a dot") << "al.ice" << false;
    QTest::newRow("accented") << QString::fromUtf8("Zoë\u0301mar") << true;
}

void tst_KorvoAppContextHelpers::userNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(KorvoAppContext::isValidUsername(name), valid);
}

void tst_KorvoAppContextHelpers::rightToLeftOverrideIsFiltered()
{
    LogCapture log;
    const QString text = QStringLiteral("a") + QChar(0x202E) + QStringLiteral("b") + QChar(0x202E) + QStringLiteral("c");
    QCOMPARE(KorvoAppContext::filterIllegalCharacters(text), QStringLiteral("abc"));
    QCOMPARE(log.count(QStringLiteral("FILTERING ILLEGAL CHARACTER: RLO (U+202E)")), 2);
}

void tst_KorvoAppContextHelpers::deviceDescription_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("description");
    QTest::newRow("studio.local") << "studio.local" << "Desktop studio";
    QTest::newRow("mylocal keeps its name") << "mylocal" << "Desktop mylocal";
    QTest::newRow("local in the middle") << "a.local.example" << "Desktop a.local.example";
}

void tst_KorvoAppContextHelpers::deviceDescription()
{
    QFETCH(QString, host);
    QFETCH(QString, description);
    QCOMPARE(KorvoAppContext::deviceDescriptionFor(host), description);
}

void tst_KorvoAppContextHelpers::deviceIdentifierIsKeptAndRepaired()
{
    const QString path = KorvoAppContext::dataPath(QStringLiteral(".korvoid"));
    QFile::remove(path);
    const QString first = getDeviceIdentifier();
    QCOMPARE(first, KorvoPlatformIdentity::userIdentifier());
    QCOMPARE(getDeviceIdentifier(), first);
    QCOMPARE(QFile(path).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("korvoid")).toString(), first);

    // A broken file (here a folder in its place) is replaced while no
    // database exists; never a built-in identifier.
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));
    const QString repaired = getDeviceIdentifier();
    QCOMPARE(repaired, first);
    QVERIFY(QFileInfo(path).isFile());

    // Once a database exists the identifier keys it: a broken file is an error.
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));
    QFile db(KorvoDBAdapter::dbFilePath());
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.close();
    QCOMPARE(getDeviceIdentifier(), QString());
    QVERIFY(QDir(path).removeRecursively());
    QFile::remove(KorvoDBAdapter::dbFilePath());

    QCOMPARE(KorvoPlatformIdentity::identifierFor(QStringLiteral("abc\n"), 1000), QStringLiteral("S-abc-1000"));
}

void tst_KorvoAppContextHelpers::accountResetKeepsTheKeptFiles()
{
    const QStringList kept = KorvoAppContext::keptAccountFiles();
    QVERIFY(kept.contains(QStringLiteral("instance.lock")));
    for (const QString &name : kept + QStringList{QStringLiteral("skc.kor"), QStringLiteral("korvo_db.sqlite")}) {
        QFile file(KorvoAppContext::dataPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    KorvoAppContext::deleteAccountFiles();
    for (const QString &name : kept)
        QVERIFY2(QFile::exists(KorvoAppContext::dataPath(name)), qPrintable(name));
    QVERIFY(!QFile::exists(KorvoAppContext::dataPath(QStringLiteral("skc.kor"))));
    QVERIFY(!QFile::exists(KorvoAppContext::dataPath(QStringLiteral("korvo_db.sqlite"))));
}

QTEST_GUILESS_MAIN(tst_KorvoAppContextHelpers)
#include "tst_KorvoAppContextHelpers.moc"
