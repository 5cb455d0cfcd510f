#include "onboarding/DeviceSyncStats.h"

#include "messaging/KorvoConvoBackupResult.h"

#include <QDebug>

namespace KorvoCore {

namespace {

QString line(const char *label, const QString &value)
{
    return QStringLiteral("\n\t") + QLatin1String(label) + value;
}

QString number(quint64 value)
{
    return QString::number(value);
}

quint32 count(qint32 value)
{
    return value > 0 ? quint32(value) : 0;
}

quint64 size(qint64 value)
{
    return value > 0 ? quint64(value) : 0;
}

} // namespace

DeviceSyncStats::DeviceSyncStats(int kind) : kind(kind) {}

double DeviceSyncStats::compressionRatio() const
{
    return (1.0 - double(compressedSize) / double(backupSize)) * 100.0;
}

QString DeviceSyncStats::summaryText() const
{
    if (kind != Backup && kind != Restore)
        return {};
    const bool backup = kind == Backup;
    QString text = backup ? QStringLiteral("DEVICE BACKUP : backup completed - ")
                          : QStringLiteral("DEVICE RESTORE : restore completed - ");
    text += time.toString(Qt::TextDate);
    text += line("Platform               : ", platform);
    text += line("Contacts               : ", number(contacts));
    text += line("1:1   Conversations    : ", number(oneToOneConversations));
    text += line("Room  Conversations    : ", number(roomConversations));
    text += line("Group Conversations    : ", number(groupConversations));
    text += line("MLS   Conversations    : ", number(mlsConversations));
    text += line("Total Messages         : ", number(messages));
    text += line("Root Keys Size         : ", number(rootKeysSize) + QStringLiteral(" bytes"));
    text += line("Backup Size            : ", number(backupSize) + QStringLiteral(" bytes"));
    text += line("Backup Compressed Size : ", number(compressedSize) + QStringLiteral(" bytes (compression ratio ")
                                                  + QString::number(compressionRatio()) + QStringLiteral("%)"));
    text += line("Backup Encrypted Size  : ", number(encryptedSize) + QStringLiteral(" bytes"));
    text += line(backup ? "Backup Elapsed         : " : "Restore Elapsed        : ",
                 number(stageElapsedMs) + QStringLiteral("ms"));
    text += line(backup ? "Compression Elapsed    : " : "Decompression Elapsed  : ",
                 number(compressionElapsedMs) + QStringLiteral("ms"));
    text += line(backup ? "Encryption Elapsed     : " : "Decryption Elapsed     : ",
                 number(cryptoElapsedMs) + QStringLiteral("ms"));
    text += line("Total Elapsed          : ",
                 number(stageElapsedMs + compressionElapsedMs + cryptoElapsedMs) + QStringLiteral("ms"));
    return text;
}

double DeviceSyncStats::logSummary() const
{
    const QString text = summaryText();
    if (!text.isEmpty())
        qDebug().noquote() << text;
    return double(compressedSize) / double(backupSize);
}

DeviceSyncStats DeviceSyncStats::fromBackupResult(int kind, const KorvoConvoBackupResult &result)
{
    DeviceSyncStats stats(kind);
    stats.ok = result.error.isEmpty();
    stats.errorText = result.error;
    stats.timer = result.elapsed;
    stats.contactBackupVersion = result.secondValue;
    stats.time = result.startTime;
    stats.platform = result.platformText;
    stats.contacts = count(result.contactCount);
    stats.oneToOneConversations = count(result.dmCount);
    stats.roomConversations = count(result.roomCount);
    stats.groupConversations = count(result.groupCount);
    stats.mlsConversations = count(result.mlsChatCount);
    stats.messages = count(result.messageCount);
    stats.stageElapsedMs = size(result.creationMs);
    stats.backupSize = size(result.contentBytes);
    stats.encryptedSize = size(result.blobSize);
    stats.extra = size(result.firstValue);
    return stats;
}

} // namespace KorvoCore
