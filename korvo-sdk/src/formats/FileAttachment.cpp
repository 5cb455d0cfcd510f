#include "formats/FileAttachment.h"

#include "formats/MessageBodyCodec.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace FileAttachment {

namespace {

constexpr quint64 kMillisecondsThreshold = 1546300800000ULL;  // 2019-01-01 in milliseconds

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

bool isDropped(char32_t c)
{
    return isBidiControl(c) || c < 0x20 || c == 0x7F || c == '/' || c == '\\';
}

void setStamp(const std::optional<VaultStamp> &stamp, const std::function<void(const std::string &, quint64)> &set)
{
    if (stamp && !stamp->userIdHash.isEmpty() && stamp->timestamp != 0)
        set(stamp->userIdHash.toStdString(), stamp->timestamp);
}

} // namespace

QString safeFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    const QList<uint> codePoints = name.toUcs4();
    for (uint c : codePoints) {
        if (c == 0x202E)
            qWarning() << "FILTERING ILLEGAL CHARACTER: RLO (U+202E)";
        if (isDropped(c))
            continue;
        const char32_t cp = c;
        out += QString::fromUcs4(&cp, 1);
    }
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QString());
    if (out.trimmed().isEmpty() || out == QLatin1String("."))
        return QStringLiteral("file");
    return out;
}

quint64 vaultSeconds(quint64 value)
{
    return value > kMillisecondsThreshold ? value / 1000 : value;
}

bool isTopLevelFolder(const QByteArray &parentFolder)
{
    return parentFolder.isEmpty() || parentFolder == QByteArray(16, '\0');
}

bool write(MessageBody *body, const Attachment &a, const QString &senderUserId, const QString &vGroupID,
           const std::optional<MessageEnvelope::Party> &otherMember)
{
    body->set_senderusername(senderUserId.toStdString());
    if (MessageBodyCodec::isOneToOne(vGroupID)) {
        if (!otherMember || otherMember->userId.isEmpty()) {
            qWarning() << "FILE MESSAGE: Error - Could not configure File Message with ZERO target users.";
            return false;
        }
        body->add_targetusers(otherMember->userId.toStdString());
    }
    MessageBody_File *file = body->mutable_file();
    MessageBody_File_Metadata *m = file->mutable_filemetadata();
    m->set_name(safeFileName(a.name).toStdString());
    if (!a.comment.isEmpty())
        m->set_comment(a.comment.toStdString());
    m->set_filehash(a.fileHash.toStdString());
    m->set_mimetype(a.mimeType.toStdString());
    m->set_size(a.size);
    if (a.location) {
        m->set_guid(a.location->guid.toStdString());
        m->set_domain(a.location->domain.toStdString());
        m->set_key(a.location->key.toStdString());
    }
    setStamp(a.uploaded, [m](const std::string &u, quint64 t) { m->set_uploadedbyuser(u); m->set_uploadedtimestamp(t); });
    setStamp(a.pinned, [m](const std::string &u, quint64 t) { m->set_pinnedbyuser(u); m->set_pinnedtimestamp(t); });
    setStamp(a.modified, [m](const std::string &u, quint64 t) { m->set_modifiedbyuser(u); m->set_modifiedtimestamp(t); });
    for (const QString &tag : a.tdfTags)
        m->add_tdftags(tag.toStdString());
    if (!isTopLevelFolder(a.parentFolder))
        m->set_parentfolder(a.parentFolder.toStdString());

    if (a.isImage && a.width > 0 && a.height > 0) {
        file->mutable_imagemetadata()->set_height(a.height);
        file->mutable_imagemetadata()->set_width(a.width);
    } else if (a.isAudio) {
        file->mutable_audiometadata()->set_duration(a.durationMs);
    }
    return true;
}

Attachment read(const MessageBody_File &file)
{
    auto q = [](const std::string &v) { return QString::fromStdString(v); };
    Attachment a;
    const MessageBody_File_Metadata &m = file.filemetadata();
    if (m.has_name())
        a.name = safeFileName(q(m.name()));
    if (m.has_comment())
        a.comment = q(m.comment());
    if (m.has_filehash())
        a.fileHash = q(m.filehash());
    if (m.has_mimetype())
        a.mimeType = q(m.mimetype());
    if (m.has_size())
        a.size = m.size();
    if (m.has_guid() && m.has_key())
        a.location = DownloadLocation{q(m.guid()), q(m.domain()), QByteArray::fromStdString(m.key())};
    if (m.has_uploadedbyuser() || m.has_uploadedtimestamp())
        a.uploaded = VaultStamp{q(m.uploadedbyuser()), vaultSeconds(m.uploadedtimestamp())};
    if (m.has_pinnedbyuser() || m.has_pinnedtimestamp())
        a.pinned = VaultStamp{q(m.pinnedbyuser()), vaultSeconds(m.pinnedtimestamp())};
    if (m.has_modifiedbyuser() || m.modifiedtimestamp() != 0)
        a.modified = VaultStamp{q(m.modifiedbyuser()), vaultSeconds(m.modifiedtimestamp())};
    if (file.has_imagemetadata()) {
        a.isImage = true;
        a.width = file.imagemetadata().width();
        a.height = file.imagemetadata().height();
        a.isScreenshot = file.imagemetadata().has_screenshotmeta();
    }
    if (file.has_audiometadata()) {
        a.isAudio = true;
        a.durationMs = file.audiometadata().duration();
    }
    for (const std::string &tag : m.tdftags())
        a.tdfTags << q(tag);
    a.parentFolder = QByteArray::fromStdString(m.parentfolder());
    return a;
}

} // namespace FileAttachment
