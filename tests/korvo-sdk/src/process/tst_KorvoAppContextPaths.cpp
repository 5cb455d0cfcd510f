#include "process/KorvoAppContext.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

bool ownerOnly(const QString &path)
{
    const QFile::Permissions perms = QFileInfo(path).permissions();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return (perms & others) == 0;
}

} // namespace

class tst_KorvoAppContextPaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pathsJoinWithoutDoubleSeparator();
    void firstStartLaysOutFolders();
    void defaultLocationIsPerUserAppData();
    void oldAttachmentsRemovedOnce();
    void metricsDirectoryCreatedOnDemand();

private:
    std::unique_ptr<LogCapture> m_log;
};

void tst_KorvoAppContextPaths::init()
{
    m_log = std::make_unique<LogCapture>();
}

void tst_KorvoAppContextPaths::cleanup()
{
    m_log.reset();
}

void tst_KorvoAppContextPaths::pathsJoinWithoutDoubleSeparator()
{
    QTemporaryDir tmp;
    const QString data = tmp.path() + QStringLiteral("/data");
    KorvoAppContext::initDataPaths(data);
    QCOMPARE(KorvoAppContext::dataPath(QStringLiteral("settings")), data + QStringLiteral("/settings"));
    QCOMPARE(KorvoAppContext::dataPath(QString()), data + QStringLiteral("/"));
    QCOMPARE(KorvoAppContext::dataDirectory(), data + QStringLiteral("/"));
    QCOMPARE(KorvoAppContext::dataDirectory(), data + QStringLiteral("/"));
    QCOMPARE(KorvoAppContext::dataFile(QStringLiteral("ds.kor"))->fileName(), data + QStringLiteral("/ds.kor"));
    QVERIFY(KorvoAppContext::applicationContext() != nullptr);
}

void tst_KorvoAppContextPaths::firstStartLaysOutFolders()
{
    QTemporaryDir tmp;
    const QString data = tmp.path() + QStringLiteral("/fresh/data");
    KorvoAppContext::initDataPaths(data);

    for (const char *sub : {"", "/temp", "/temp/attachments", "/temp/preview", "/temp/shredder",
                            "/temp/crl", "/mls", "/minidump"}) {
        const QString path = data + QLatin1String(sub);
        QVERIFY2(QFileInfo(path).isDir(), qPrintable(path));
        QVERIFY2(ownerOnly(path), qPrintable(path));
    }
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/metrics")));
    QVERIFY(!m_log->contains(QStringLiteral("Removing old attachments:")));

    QCOMPARE(KorvoAppContext::attachmentsDir().absolutePath(), data + QStringLiteral("/temp/attachments"));
    QCOMPARE(KorvoAppContext::previewDir().absolutePath(), data + QStringLiteral("/temp/preview"));
    QCOMPARE(KorvoAppContext::shredderDir().absolutePath(), data + QStringLiteral("/temp/shredder"));
    QCOMPARE(KorvoAppContext::crlDir().absolutePath(), data + QStringLiteral("/temp/crl"));
    QCOMPARE(KorvoAppContext::tempDir().absolutePath(), data + QStringLiteral("/temp"));
    QCOMPARE(KorvoAppContext::mlsDir().absolutePath(), data + QStringLiteral("/mls"));
    QCOMPARE(KorvoAppContext::minidumpDir().absolutePath(), data + QStringLiteral("/minidump"));
    QVERIFY(KorvoAppContext::dataFileNames().isEmpty());
}

void tst_KorvoAppContextPaths::defaultLocationIsPerUserAppData()
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/share")).toLocal8Bit());
    KorvoAppContext::initDataPaths(QString());
    const QString dir = KorvoAppContext::dataDirectory();
    QVERIFY2(dir.startsWith(home.path() + QStringLiteral("/share/")), qPrintable(dir));
    QVERIFY(dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QStringLiteral("//")));
    QVERIFY(QFileInfo(dir + QStringLiteral("temp/attachments")).isDir());
}

void tst_KorvoAppContextPaths::oldAttachmentsRemovedOnce()
{
    QTemporaryDir tmp;
    const QString data = tmp.path();
    QVERIFY(touch(data + QStringLiteral("/1234-abcd-00-11-22")));
    QVERIFY(touch(data + QStringLiteral("/a-b-c")));
    QVERIFY(QDir(data).mkdir(QStringLiteral("w-x-y-z-0")));

    KorvoAppContext::initDataPaths(data);
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/1234-abcd-00-11-22")));
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/a-b-c")));
    QVERIFY(QFileInfo(data + QStringLiteral("/w-x-y-z-0")).isDir());
    QCOMPARE(m_log->count(QStringLiteral("Removing old attachments:")), 1);
    QCOMPARE(KorvoAppContext::dataFileNames(), QStringList{QStringLiteral("a-b-c")});

    // The attachments folder now exists, so a later start leaves such files alone.
    m_log->clear();
    QVERIFY(touch(data + QStringLiteral("/5678-abcd-00-11-22")));
    KorvoAppContext::initDataPaths(data);
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/5678-abcd-00-11-22")));
    QVERIFY(!m_log->contains(QStringLiteral("Removing old attachments:")));
}

void tst_KorvoAppContextPaths::metricsDirectoryCreatedOnDemand()
{
    QTemporaryDir tmp;
    KorvoAppContext::initDataPaths(tmp.path());
    KorvoAppContext::createMetricsDirectory();
    KorvoAppContext::createMetricsDirectory();
    QCOMPARE(m_log->count(QStringLiteral("METRICS SERVICE: METRICS DIR CREATED")), 1);
    QCOMPARE(KorvoAppContext::metricsDir().absolutePath(), tmp.path() + QStringLiteral("/metrics"));
    QVERIFY(ownerOnly(tmp.path() + QStringLiteral("/metrics")));
}

QTEST_GUILESS_MAIN(tst_KorvoAppContextPaths)
#include "tst_KorvoAppContextPaths.moc"
