#include "messaging/FileInfo.h"

#include "formats/FileAttachment.h"
#include "messaging/KorvoUser.h"

#include "MessageBody.pb.h"

#include <QJsonValue>

using KorvoCore::KorvoUser;

namespace {


// The one group identifier that makes the writer leave the envelope's
// target users alone: only the file content is taken from its output.
const QString kNoTargetsGroup = QStringLiteral("G");

} // namespace

qint64 FileInfo::secondsFromBody(quint64 value)
{
    return qint64(FileAttachment::vaultSeconds(value));
}

void FileInfo::fromFileBody(const MessageBody_File &file)
{
    const FileAttachment::Attachment a = FileAttachment::read(file);
    const MessageBody_File_Metadata &m = file.filemetadata();
    if (m.has_name())
        name = a.name;
    if (m.has_comment())
        comment = a.comment;
    if (m.has_filehash())
        fileHash = a.fileHash;
    if (m.has_mimetype())
        mimetype = a.mimeType;
    if (m.has_size())
        size = a.size;
    if (m.has_uploadedbyuser())
        uploadedByUser = QString::fromStdString(m.uploadedbyuser());
    if (m.has_pinnedbyuser())
        pinnedByUser = QString::fromStdString(m.pinnedbyuser());
    if (m.has_modifiedbyuser())
        modifiedByUser = QString::fromStdString(m.modifiedbyuser());
    if (a.location)
        locations << FileLocation{a.location->guid, a.location->domain, a.location->key, 1};
    if (m.has_uploadedtimestamp())
        uploadedTimestamp = secondsFromBody(m.uploadedtimestamp());
    if (m.has_pinnedtimestamp())
        pinnedTimestamp = secondsFromBody(m.pinnedtimestamp());
    if (m.modifiedtimestamp() != 0)
        modifiedTimestamp = secondsFromBody(m.modifiedtimestamp());
    hasImage = a.isImage;
    if (hasImage) {
        hasScreenshot = a.isScreenshot;
        width = qint32(a.width);
        height = qint32(a.height);
    }
    hasAudio = a.isAudio;
    if (hasAudio)
        duration = a.durationMs;
    for (const QString &tag : a.tdfTags)
        tdfTags.append(tag);
}

void FileInfo::toFileBody(MessageBody_File *file) const
{
    if (!file)
        return;
    FileAttachment::Attachment a;
    a.name = name;
    a.comment = comment;
    a.fileHash = fileHash;
    a.mimeType = mimetype;
    a.size = size;
    if (!locations.isEmpty())
        a.location = FileAttachment::DownloadLocation{locations.first().guid, locations.first().domain,
                                                      locations.first().key};
    a.uploaded = FileAttachment::VaultStamp{uploadedByUser, quint64(qMax<qint64>(uploadedTimestamp, 0))};
    a.pinned = FileAttachment::VaultStamp{pinnedByUser, quint64(qMax<qint64>(pinnedTimestamp, 0))};
    a.modified = FileAttachment::VaultStamp{modifiedByUser, quint64(qMax<qint64>(modifiedTimestamp, 0))};
    // Only one kind of media description is written: the image wins.
    a.isImage = hasImage;
    a.width = quint64(qMax(width, 0));
    a.height = quint64(qMax(height, 0));
    a.isAudio = hasAudio && !hasImage;
    a.durationMs = duration;
    for (const QJsonValue &tag : tdfTags)
        a.tdfTags << tag.toString();

    MessageBody scratch;
    if (!FileAttachment::write(&scratch, a, QString(), kNoTargetsGroup, std::nullopt))
        return;
    file->mutable_filemetadata()->MergeFrom(scratch.file().filemetadata());
    if (hasImage) {
        MessageBody_File_ImageMeta *image = file->mutable_imagemetadata();
        image->set_width(quint64(qMax(width, 0)));
        image->set_height(quint64(qMax(height, 0)));
    } else if (hasAudio) {
        file->mutable_audiometadata()->set_duration(duration);
    }
}

QStringList FileInfo::transferIds() const
{
    if (!localFiles.isEmpty())
        return localFiles;
    QStringList ids;
    for (const FileLocation &location : locations) {
        if (!location.guid.isEmpty())
            ids << location.guid;
    }
    return ids;
}

QString userIdForServerIdHash(const QString &serverIdHash)
{
    if (serverIdHash.isEmpty())
        return QString();
    KorvoUser *user = KorvoUser::cachedUserForServerIdHash(serverIdHash);
    return user ? user->userId() : QString();
}

QString displayNameForServerIdHash(const QString &serverIdHash)
{
    if (serverIdHash.isEmpty())
        return QString();
    KorvoUser *user = KorvoUser::cachedUserForServerIdHash(serverIdHash);
    return user ? user->displayName(true) : QString();
}

QString FileInfo::cachedUserId(const QString &serverIdHash, UserGroup &cache)
{
    if (cache.userId.isEmpty() && !serverIdHash.isEmpty())
        cache.userId = userIdForServerIdHash(serverIdHash);
    return cache.userId;
}

QString FileInfo::cachedName(const QString &serverIdHash, UserGroup &cache)
{
    if (!cache.name.isEmpty() || serverIdHash.isEmpty())
        return cache.name;
    cache.name = displayNameForServerIdHash(serverIdHash);
    return cache.name;
}

QDateTime FileInfo::cachedTime(qint64 seconds, UserGroup &cache)
{
    if (cache.time.isNull() && seconds != 0)
        cache.time = QDateTime::fromSecsSinceEpoch(seconds);
    return cache.time;
}

QString FileInfo::uploaderUserId() { return cachedUserId(uploadedByUser, m_uploader); }
QString FileInfo::pinnerUserId() { return cachedUserId(pinnedByUser, m_pinner); }
QString FileInfo::modifierUserId() { return cachedUserId(modifiedByUser, m_modifier); }
QString FileInfo::uploaderName() { return cachedName(uploadedByUser, m_uploader); }
QString FileInfo::pinnerName() { return cachedName(pinnedByUser, m_pinner); }
QString FileInfo::modifierName() { return cachedName(modifiedByUser, m_modifier); }
QDateTime FileInfo::uploadedDateTime() { return cachedTime(uploadedTimestamp, m_uploader); }
QDateTime FileInfo::pinnedDateTime() { return cachedTime(pinnedTimestamp, m_pinner); }
QDateTime FileInfo::modifiedDateTime() { return cachedTime(modifiedTimestamp, m_modifier); }

void FileInfo::setUploadedByUser(const QString &serverIdHash)
{
    if (serverIdHash == uploadedByUser)
        return;
    uploadedByUser = serverIdHash;
    m_uploader.name.clear();
}

void FileInfo::setUploadedTime(const QDateTime &time)
{
    if (time == m_uploader.time)
        return;
    m_uploader.time = time;
    uploadedTimestamp = time.toSecsSinceEpoch();
}

void FileInfo::setImageSize(qint32 newWidth, qint32 newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    width = newWidth;
    height = newHeight;
    hasImage = width > 0 && height > 0;
}
