#include "formats/SavedItemCollections.h"

#include <QCryptographicHash>
#include <QSet>
#include <QUuid>

namespace {

constexpr const char *LegacyName = "Saved from items";

std::string utf8(const QString &s)
{
    return s.toStdString();
}

const FileVaultFolder *findFolder(const FileVault &vault, const std::string &uuid)
{
    for (const FileVaultFolder &f : vault.folders()) {
        if (f.uuid() == uuid)
            return &f;
    }
    return nullptr;
}

const FileVaultFolder *parentOf(const FileVault &vault, const std::string &uuid)
{
    for (const FileVaultFolder &f : vault.folders()) {
        for (const std::string &child : f.subfolders()) {
            if (child == uuid)
                return &f;
        }
    }
    return nullptr;
}

std::string uuidBytes(const QString &text)
{
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull())
        return {};
    return uuid.toRfc4122().toStdString();
}

void addFile(FileCollection *collection, const MessageBody_File &file, bool legacy)
{
    const auto &meta = file.filemetadata();
    auto *item = collection->add_fileitems();
    item->set_uuid(meta.guid());
    item->set_fileitemtype(FileCollection::File);
    item->set_name(meta.name());
    item->set_mimetype(meta.mimetype());
    item->set_modifiedtimestamp(qMax(meta.pinnedtimestamp(), meta.modifiedtimestamp()) * 1000);
    item->set_sizeinbytes(meta.size());
    if (!legacy)
        return;
    const auto &image = file.imagemetadata();
    if (file.has_imagemetadata() && image.has_width() && image.has_height() && image.width() != 0
        && image.height() != 0)
        item->set_imageurl("korvoweb://image/savedfile/" + meta.guid());
    item->set_senttimestamp(meta.uploadedtimestamp() * 1000);
    item->set_sentbyuser(meta.uploadedbyuser());
    item->set_savedtimestamp(meta.pinnedtimestamp() * 1000);
    item->set_savedbyuser(meta.pinnedbyuser());
}

void addLegacyEntry(FileCollection *collection)
{
    auto *item = collection->add_fileitems();
    item->set_fileitemtype(FileCollection::LegacyFolder);
    item->set_name(LegacyName);
}

void listFolder(const FileVault &vault, const FileVaultFolder &listed, bool legacyEntry,
                FileCollection *collection)
{
    // The walk to the root stops at a folder met before, so a damaged tree
    // whose parents form a loop still ends.
    QStringList names;
    QStringList uuids;
    QSet<QByteArray> seen;
    for (const FileVaultFolder *f = &listed; f;
         f = parentOf(vault, f->uuid())) {
        const QByteArray key = QByteArray::fromStdString(f->uuid());
        if (seen.contains(key))
            break;
        seen.insert(key);
        names.prepend(QString::fromStdString(f->name()));
        uuids.prepend(SavedItemCollections::uuidText(f->uuid()));
    }
    QString path;
    for (const QString &name : names)
        path += QStringLiteral("/") + name;
    while (path.contains(QStringLiteral("//")))
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    collection->set_currentfolderuuid(utf8(SavedItemCollections::uuidText(listed.uuid())));
    collection->set_currentpath(utf8(path));
    collection->set_currentpathuuid(utf8(QStringLiteral("/") + uuids.join(QLatin1Char('/'))));

    if (legacyEntry)
        addLegacyEntry(collection);
    for (const FileVaultFolder &f : vault.folders()) {
        bool isChild = false;
        for (const std::string &child : listed.subfolders())
            isChild = isChild || child == f.uuid();
        if (!isChild)
            continue;
        auto *item = collection->add_fileitems();
        item->set_uuid(utf8(SavedItemCollections::uuidText(f.uuid())));
        item->set_fileitemtype(FileCollection::Folder);
        item->set_name(f.name());
        item->set_modifiedtimestamp(qMax(f.createdtimestamp(), f.modifiedtimestamp()) * 1000);
    }
    for (const MessageBody_File &file : vault.files()) {
        if (file.filemetadata().has_parentfolder()
            && file.filemetadata().parentfolder() == listed.uuid())
            addFile(collection, file, false);
    }
}

} // namespace

QString SavedItemCollections::linkId(const QString &url, const QString &convoId)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8() + convoId.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString SavedItemCollections::uuidText(const std::string &uuid)
{
    if (uuid.size() != 16)
        return {};
    return QUuid::fromRfc4122(QByteArray::fromStdString(uuid)).toString(QUuid::WithoutBraces);
}

LinkCollection SavedItemCollections::links(const FileVault &vault, const QString &convoId,
                                           const std::function<bool(const QString &)> &isCached)
{
    LinkCollection collection;
    for (const Link &link : vault.links()) {
        if (link.url().empty())
            continue;
        const QString id = linkId(QString::fromStdString(link.url()), convoId);
        auto *item = collection.add_linkitems();
        item->set_id(utf8(id));
        item->set_url(link.url());
        item->set_sitename(link.sitename());
        item->set_pagetitle(link.pagetitle());
        item->set_description(link.description());
        if (isCached && isCached(id + QStringLiteral("_favicon")))
            item->set_faviconurl(utf8(QStringLiteral("korvoweb://image/savedlink/") + id + QStringLiteral("_favicon")));
        if (isCached && isCached(id + QStringLiteral("_image")))
            item->set_imageurl(utf8(QStringLiteral("korvoweb://image/savedlink/") + id + QStringLiteral("_image")));
        item->set_senttimestamp(link.originallysenttimestamp() * 1000);
        item->set_sentbyuser(link.originallysentbyuser());
        item->set_savedtimestamp(link.pinnedtimestamp() * 1000);
        item->set_savedbyuser(link.pinnedbyuser());
    }
    return collection;
}

FileCollection SavedItemCollections::files(const FileVault &vault, const FileRequest &request)
{
    FileCollection collection;
    if (request.legacyListing) {
        for (const MessageBody_File &file : vault.files())
            addFile(&collection, file, true);
        return collection;
    }

    const FileVaultFolder *listed = nullptr;
    if (!request.folderUuid.isEmpty()) {
        const std::string uuid = uuidBytes(request.folderUuid);
        listed = uuid.empty() ? nullptr : findFolder(vault, uuid);
    } else if (!request.fileGuid.isEmpty()) {
        const QString wanted = request.fileGuid.toLower();
        for (const MessageBody_File &file : vault.files()) {
            const auto &meta = file.filemetadata();
            if (QString::fromStdString(meta.guid()).toLower() == wanted) {
                if (meta.has_parentfolder())
                    listed = findFolder(vault, meta.parentfolder());
                break;
            }
        }
    } else if (request.legacyEntry) {
        for (const FileVaultFolder &f : vault.folders()) {
            if (f.name() == "/") {
                listed = &f;
                break;
            }
        }
    }

    if (listed) {
        listFolder(vault, *listed, request.legacyEntry, &collection);
        return collection;
    }
    if (request.legacyEntry) {
        addLegacyEntry(&collection);
        return collection;
    }
    for (const MessageBody_File &file : vault.files()) {
        if (!file.filemetadata().has_parentfolder())
            addFile(&collection, file, false);
    }
    return collection;
}
