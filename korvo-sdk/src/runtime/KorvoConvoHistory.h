#pragma once

#include <QList>
#include <QString>

// The stored messages of one conversation, oldest first, for a front end
// without a message view: every older page is brought into the
// conversation's cache, then the listed messages are read under the
// database mutex, so the commit thread cannot change them half way.
class KorvoConvoHistory
{
public:
    struct Row
    {
        QString msgId;
        QString sender; // the sender's user id; empty when the row has none
        qint32 state = 0;
        QString text;
    };

    // False when no such conversation is loaded. count > 0 keeps only the
    // newest count rows (still oldest first); otherwise every row.
    static bool read(const QString &vGroupID, int count, QList<Row> &rows);
};
