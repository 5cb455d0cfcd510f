#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

class ConvoBackup;
class ConvoBackup_ConvoInfo;
class ConvoBackup_MLSChatInfo;
class ConvoBackup_Message;
class ConvoBackup_RoomInfo;

namespace KorvoCore {

// What a conversation backup or restore hands back to the request that ran
// it. The caller creates it with empty texts and zero counters and keeps its
// own timers and sizes in it beside the counts the conversations fill.
struct KorvoConvoBackupResult
{
    bool status = false;
    QString error;  // the failure that ended the operation; empty on success
    QElapsedTimer elapsed;
    qint64 firstValue = 0;
    qint64 secondValue = 0;  // the contact backup of the same request: the account's bVersion
    QDateTime startTime;
    QString platformText;  // "<platform name>, <platform version>" of the backup
    qint32 contactCount = 0;
    qint32 dmCount = 0;
    qint32 roomCount = 0;
    qint32 groupCount = 0;
    qint32 mlsChatCount = 0;
    qint32 messageCount = 0;
    // A restore goes on past an entry it cannot take; these say how many it
    // left out and why the last one was left out, so the request can report
    // a partial restore although the restore itself succeeded.
    qint32 skippedCount = 0;
    QString lastSkipError;
    qint64 creationMs = 0;
    qint64 uploadMs = 0;
    qint64 blobSize = 0;
    qint64 contentBytes = 0;  // message content written (backup only)

    qint32 total() const { return dmCount + roomCount + groupCount + mlsChatCount; }
};

} // namespace KorvoCore
