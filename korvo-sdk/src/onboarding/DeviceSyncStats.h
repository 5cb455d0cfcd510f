#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

namespace KorvoCore {

struct KorvoConvoBackupResult;

// What one device-to-device transfer moved and how long each stage took: a
// backup sent by the existing device (kind 1) or a backup restored on the
// new device (kind 2). A plain value that travels between the objects doing
// the work; copying copies every field.
class DeviceSyncStats
{
public:
    enum Kind { Backup = 1, Restore = 2 };

    explicit DeviceSyncStats(int kind = Backup);

    // Writes one summary to the debug log for kinds 1 and 2 (nothing for any
    // other kind) and answers compressedSize / backupSize.
    double logSummary() const;
    // The summary logSummary writes; empty for other kinds.
    QString summaryText() const;
    // (1 - compressedSize / backupSize) x 100.
    double compressionRatio() const;

    // The figures a conversation backup request gathered, as a record of
    // |kind|; what the request does not measure stays 0.
    static DeviceSyncStats fromBackupResult(int kind, const KorvoConvoBackupResult &result);

    bool ok = false;
    QString errorText;
    QElapsedTimer timer;
    int kind = Backup;
    qint64 contactBackupVersion = 0;
    QDateTime time;
    QString platform;
    quint32 contacts = 0;
    quint32 oneToOneConversations = 0;
    quint32 roomConversations = 0;
    quint32 groupConversations = 0;
    quint32 mlsConversations = 0;
    quint32 messages = 0;
    quint64 stageElapsedMs = 0;
    quint64 compressionElapsedMs = 0;
    quint64 cryptoElapsedMs = 0;
    quint64 rootKeysSize = 0;
    quint64 backupSize = 0;
    quint64 compressedSize = 0;
    quint64 encryptedSize = 0;
    quint64 extra = 0;
};

} // namespace KorvoCore
