#pragma once

#include <QList>
#include <QMap>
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
        bool edited = false;  // the text was changed by a content edit
        qint64 editTime = 0;  // when, in microseconds; 0 without an edit
    };

    // False when no such conversation is loaded. count > 0 keeps only the
    // newest count rows (still oldest first); otherwise every row.
    static bool read(const QString &vGroupID, int count, QList<Row> &rows);
    // The conversation's stored rows counted by message type, listed or
    // not (edits, control messages). False when no such conversation is
    // loaded or the rows cannot be read.
    static bool storedTypes(const QString &vGroupID, QMap<int, int> &counts);
};
