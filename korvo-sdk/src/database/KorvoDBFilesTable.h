#pragma once

#include <QString>
#include <QStringList>

// The journal of files on disk that could not be deleted, kept in the
// account database so that a later clean-up can try again.
class KorvoDBFilesTable
{
public:
    KorvoDBFilesTable() = delete;

    static void addEntry(const QString &fileName, int state);
    static QStringList entriesWithState(int state);
    static void removeEntry(const QString &fileName);
};
