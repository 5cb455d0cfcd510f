#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;

// Every file the client keeps on the device lives under one data directory.
// These functions choose it at start-up, lay out its fixed sub-directories and
// name the files in it. Paths always use "/" as the separator.
//
// initDataPaths() runs once on the GUI thread before any worker exists; the
// rest is read-only afterwards and may be called from any thread. Folders the
// program creates here are readable by their owner only.
namespace KorvoAppContext {

// Chooses the data directory (the given location as given, else the per-user
// application-local data location), creates it and its sub-directories, and
// removes attachment files left directly in it by an older layout.
void initDataPaths(const QString &dataLocation);

// The opaque per-process context object handed to sessions and database opens.
void *applicationContext();

// Data directory + "/" + name. The name is appended as given.
QString dataPath(const QString &name);
// A file object (not opened) on dataPath(name).
std::unique_ptr<QFile> dataFile(const QString &name);
// Data directory followed by exactly one "/".
QString dataDirectory();
// Names of the regular files directly in the data directory, unsorted.
QStringList dataFileNames();

QDir tempDir();
QDir attachmentsDir();
QDir previewDir();
QDir shredderDir();
QDir crlDir();
QDir mlsDir();
QDir minidumpDir();
QDir metricsDir();

void createTempDirectory();
void createMlsDirectory();
void createMinidumpDirectory();
void createMetricsDirectory();

// temp/<name>, created when missing.
QDir tempSubdirectory(const QString &name);

// Restricts an existing file or folder to its owner (rw, plus x for folders).
// Returns false when the permissions could not be set.
bool restrictToOwner(const QString &path);

} // namespace KorvoAppContext
