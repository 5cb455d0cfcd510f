#pragma once

#include <QVector>
#include <QtGlobal>

// What a backup flow measured, as the backup metrics record reports it. The
// flow kind decides which figures are written (see MetricsRecords::backup).
struct BackupMetricsReport
{
    enum Kind { Conversation = 1, Contact = 2, DeviceSync = 3 };
    enum Result { Success = 1, CreationFailed = 2, UploadFailed = 3 };

    int kind = Conversation;
    int result = Success;
    bool hasErrorCode = false;
    int errorCode = 0;
    quint64 protoSizeBytes = 0;
    quint32 creationDurationMs = 0;
    quint32 uploadDurationMs = 0;
    qint64 contactCount = 0;
    qint64 conversationCount = 0;
    qint64 totalMemberCount = 0;
    QVector<quint32> roomSizes;
    // Device sync only.
    bool syncMessagesEnabled = false;
    quint64 compressedSizeBytes = 0;
    quint64 messageSizeBytes = 0;
};
