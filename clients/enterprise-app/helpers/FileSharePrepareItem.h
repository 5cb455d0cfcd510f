#pragma once

#include <QMetaType>
#include <QString>

// A staged file as the upload paths describe it. Only what a voice memo
// upload carries today; the staged-upload model will own the full record.
struct FileSharePrepareItem
{
    QString fileName;
    QString mimeType;
    qint64 size = 0;
};

Q_DECLARE_METATYPE(FileSharePrepareItem)
