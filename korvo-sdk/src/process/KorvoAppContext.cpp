#include "process/KorvoAppContext.h"

#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

struct EmptyContext
{
};

struct DataPaths
{
    QString dataDirectory;
    QDir temp;
    QDir attachments;
    QDir preview;
    QDir shredder;
    QDir crl;
    QDir mls;
    QDir minidump;
    QDir metrics;
    QMutex metricsMutex; // the metrics folder is re-pointed from two threads
    EmptyContext *context = nullptr;
};

DataPaths &paths()
{
    static DataPaths state;
    return state;
}

constexpr QFile::Permissions kOwnerOnlyDir =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Creates parent/name owner-only when it is missing; true when it was created.
bool makeOwnerOnlyDirectory(const QString &parent, const QString &name)
{
    QDir parentDir(parent);
    if (parentDir.exists(name))
        return false;
    return parentDir.mkdir(name, kOwnerOnlyDir);
}

// Points dir at DATA/name and creates that folder when missing.
bool ensureDataSubdirectory(QDir &dir, const QString &name)
{
    const QString path = paths().dataDirectory + QLatin1Char('/') + name;
    dir.setPath(path);
    if (dir.exists())
        return false;
    const bool created = makeOwnerOnlyDirectory(paths().dataDirectory + QLatin1Char('/'), name);
    dir.setPath(path);
    return created;
}

void createDataDirectory(const QString &path)
{
    if (QFileInfo::exists(path))
        return;
    QDir().mkpath(path);
    KorvoAppContext::restrictToOwner(path);
}

// Files named like identifiers (at least four "-") were attachments in an
// older layout that kept them directly in the data directory.
void removeOldAttachments()
{
    const QFileInfoList old = QDir(paths().dataDirectory)
                                  .entryInfoList({QStringLiteral("*-*-*-*-*")},
                                                 QDir::Files | QDir::NoDotAndDotDot,
                                                 QDir::NoSort);
    if (old.isEmpty())
        return;
    qInfo() << "Removing old attachments:";
    for (const QFileInfo &entry : old) {
        qInfo() << "Removing file:" << entry.absoluteFilePath();
        QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

namespace KorvoAppContext {

void initDataPaths(const QString &dataLocation)
{
    DataPaths &state = paths();
    if (!state.context)
        state.context = new EmptyContext; // lives for the whole process
    state.dataDirectory = dataLocation.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        : dataLocation;
    createDataDirectory(state.dataDirectory);
    createTempDirectory();
    const bool hadAttachments =
        QFileInfo(state.temp.absolutePath() + QStringLiteral("/attachments")).isDir();
    state.attachments = tempSubdirectory(QStringLiteral("attachments"));
    state.preview = tempSubdirectory(QStringLiteral("preview"));
    state.shredder = tempSubdirectory(QStringLiteral("shredder"));
    state.crl = tempSubdirectory(QStringLiteral("crl"));
    createMlsDirectory();
    createMinidumpDirectory();
    if (!hadAttachments)
        removeOldAttachments();
}

void *applicationContext()
{
    return paths().context;
}

QString dataPath(const QString &name)
{
    return paths().dataDirectory + QLatin1Char('/') + name;
}

std::unique_ptr<QFile> dataFile(const QString &name)
{
    return std::make_unique<QFile>(dataPath(name));
}

QString dataDirectory()
{
    return paths().dataDirectory + QLatin1Char('/');
}

QStringList dataFileNames()
{
    return QDir(paths().dataDirectory)
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
}

QDir tempDir() { return paths().temp; }
QDir attachmentsDir() { return paths().attachments; }
QDir previewDir() { return paths().preview; }
QDir shredderDir() { return paths().shredder; }
QDir crlDir() { return paths().crl; }
QDir mlsDir() { return paths().mls; }
QDir minidumpDir() { return paths().minidump; }

QDir metricsDir()
{
    QMutexLocker lock(&paths().metricsMutex);
    return paths().metrics;
}

void createTempDirectory()
{
    ensureDataSubdirectory(paths().temp, QStringLiteral("temp"));
}

void createMlsDirectory()
{
    ensureDataSubdirectory(paths().mls, QStringLiteral("mls"));
}

void createMinidumpDirectory()
{
    ensureDataSubdirectory(paths().minidump, QStringLiteral("minidump"));
}

void createMetricsDirectory()
{
    QMutexLocker lock(&paths().metricsMutex);
    if (ensureDataSubdirectory(paths().metrics, QStringLiteral("metrics")))
        qInfo() << "METRICS SERVICE: METRICS DIR CREATED";
}

QDir tempSubdirectory(const QString &name)
{
    createTempDirectory();
    const QString tempPath = paths().temp.absolutePath();
    QDir dir(tempPath + QLatin1Char('/') + name);
    if (!dir.exists())
        makeOwnerOnlyDirectory(tempPath, name);
    return dir;
}

bool restrictToOwner(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (info.isDir())
        perms |= QFile::ExeOwner;
    return QFile::setPermissions(path, perms);
}

} // namespace KorvoAppContext
