#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Where the space of the account database goes: per table its pages (with
// its indexes), share of the file and rows; within large tables the bytes of
// each index and column. Collected on the calling thread's connection; a
// diagnostic for non-production runs only.
class KorvoDBStorageReport
{
public:
    struct StorageItem
    {
        QString name;
        qint64 bytes = 0;
    };
    struct TableStorage
    {
        QString name;
        qint64 bytes = 0;
        int rows = 0;
        QList<StorageItem> columns;
        QList<StorageItem> indexes;
    };

    void collect();
    QString toText() const;
    void logStats();
    static QString reportText();

    qint64 totalBytes = 0;
    QList<TableStorage> tables;
};
