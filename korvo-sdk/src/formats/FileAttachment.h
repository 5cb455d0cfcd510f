#pragma once

#include "formats/MessageEnvelope.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class MessageBody;
class MessageBody_File;

// The description of one encrypted attachment in a file message (and in a
// room's file vault), written from and read into an attachment record.
namespace FileAttachment {

struct DownloadLocation {
    QString guid;
    QString domain;
    QByteArray key;  // serialised cipher key
};

struct VaultStamp {
    QString userIdHash;
    quint64 timestamp = 0;  // seconds
};

struct Attachment {
    QString name;
    QString mimeType;
    quint64 size = 0;
    QString comment;
    QString fileHash;
    std::optional<DownloadLocation> location;
    std::optional<VaultStamp> uploaded;
    std::optional<VaultStamp> pinned;
    std::optional<VaultStamp> modified;
    bool isImage = false;
    quint64 width = 0;
    quint64 height = 0;
    bool isScreenshot = false;
    bool isAudio = false;
    quint64 durationMs = 0;
    QStringList tdfTags;
    QByteArray parentFolder;  // 16-byte UUID; empty: top level
};

// Fills the envelope and the file content. A one-to-one conversation without
// a member is refused (logged; nothing to send) and false is returned.
bool write(MessageBody *body, const Attachment &attachment, const QString &senderUserId, const QString &vGroupID,
           const std::optional<MessageEnvelope::Party> &otherMember);

// The attachment record a reader takes from a file. The name is made safe
// for the file system; a download location needs both guid and key; vault
// times above 1546300800000 are milliseconds and divided by 1000.
Attachment read(const MessageBody_File &file);

// A file name from a message, safe to join to a folder: every Unicode bidi
// control and other control character, every path separator and every ".."
// is removed; a name left empty or made only of dots becomes "file".
QString safeFileName(const QString &name);

// Seconds from a vault time that may have been written in milliseconds.
quint64 vaultSeconds(quint64 value);

// Absent, empty or the nil UUID: the vault's top level.
bool isTopLevelFolder(const QByteArray &parentFolder);

} // namespace FileAttachment
