#include "formats/FileVaultIndex.h"

#include <QCryptographicHash>
#include <QDebug>

namespace {

std::string raw(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}

QUuid orRandom(const QUuid &uuid)
{
    return uuid.isNull() ? QUuid::createUuid() : uuid;
}

} // namespace

void FileVaultIndex::prepareWrite(FileVault *vault, quint64 clockSeconds, const QUuid &rootUuid)
{
    vault->set_timestamp(clockSeconds);
    vault->set_version(1);
    if (vault->folders_size() == 0) {
        FileVaultFolder *rootFolder = vault->add_folders();
        rootFolder->set_uuid(raw(uuidBytes(orRandom(rootUuid))));
        rootFolder->set_name("/");
    }
}

FileVaultFolder *FileVaultIndex::root(FileVault *vault)
{
    for (FileVaultFolder &f : *vault->mutable_folders()) {
        if (f.name() == "/")
            return &f;
    }
    return nullptr;
}

FileVaultFolder *FileVaultIndex::folder(FileVault *vault, const QByteArray &uuid)
{
    const std::string wanted = raw(uuid);
    for (FileVaultFolder &f : *vault->mutable_folders()) {
        if (f.uuid() == wanted)
            return &f;
    }
    return nullptr;
}

bool FileVaultIndex::createFolder(FileVault *vault, const QByteArray &parentUuid,
                                  const QString &name, const QString &userIdHash,
                                  quint64 nowUtc, const QUuid &uuid)
{
    FileVaultFolder *parent = parentUuid.isEmpty() ? root(vault) : folder(vault, parentUuid);
    if (!parent) {
        qWarning().noquote() << "PinnedFileHelper: CreateFolder - FAILED to find parent folder"
                             << QUuid::fromRfc4122(parentUuid).toString(QUuid::WithoutBraces);
        return false;
    }
    const std::string id = raw(uuidBytes(orRandom(uuid)));
    parent->add_subfolders(id);  // before adding: the new folder may move the list
    FileVaultFolder *created = vault->add_folders();
    created->set_uuid(id);
    created->set_name(name.toStdString());
    created->set_createdtimestamp(nowUtc);
    created->set_createdbyuser(userIdHash.toStdString());
    return true;
}

bool FileVaultIndex::renameFolder(FileVault *vault, const QByteArray &uuid, const QString &name,
                                  const QString &userIdHash, quint64 nowUtc)
{
    FileVaultFolder *f = folder(vault, uuid);
    if (!f)
        return false;
    f->set_name(name.toStdString());
    f->set_modifiedtimestamp(nowUtc);
    f->set_modifiedbyuser(userIdHash.toStdString());
    return true;
}

bool FileVaultIndex::saveFile(FileVault *vault, const MessageBody_File &file,
                              const QString &userIdHash, quint64 clockSeconds,
                              const QByteArray &parentFolder, const QString &newName)
{
    const std::string &guid = file.filemetadata().guid();
    for (const MessageBody_File &saved : vault->files()) {
        if (saved.filemetadata().guid() == guid) {
            qWarning() << "PinnedFileHelper: trying to pin a file that's already pinned";
            return false;
        }
    }
    MessageBody_File *copy = vault->add_files();
    *copy = file;
    auto *meta = copy->mutable_filemetadata();
    meta->set_pinnedbyuser(userIdHash.toStdString());
    meta->set_pinnedtimestamp(clockSeconds);
    if (!parentFolder.isEmpty())
        meta->set_parentfolder(raw(parentFolder));
    if (!newName.isEmpty())
        meta->set_name(newName.toStdString());
    return true;
}

bool FileVaultIndex::renameFile(FileVault *vault, const QString &guid, const QString &name,
                                const QString &userIdHash, quint64 nowUtc)
{
    const std::string wanted = guid.toStdString();
    for (MessageBody_File &f : *vault->mutable_files()) {
        if (f.filemetadata().guid() != wanted)
            continue;
        auto *meta = f.mutable_filemetadata();
        meta->set_name(name.toStdString());
        meta->set_modifiedbyuser(userIdHash.toStdString());
        meta->set_modifiedtimestamp(nowUtc);
        return true;
    }
    return false;
}

bool FileVaultIndex::saveLink(FileVault *vault, const Link &link)
{
    for (const Link &saved : vault->links()) {
        if (saved.url() == link.url()) {
            qWarning() << "PinnedFileHelper: trying to pin a link that's already pinned";
            return false;
        }
    }
    *vault->add_links() = link;
    return true;
}

bool FileVaultIndex::takeIn(const QByteArray &decrypted, quint64 nowUtc, StoredCopy *stored)
{
    FileVault vault;
    if (!stored || !vault.ParseFromArray(decrypted.constData(), int(decrypted.size())))
        return false;
    stored->version = vault.has_version() ? vault.version() : 0;
    stored->timestamp = vault.has_timestamp() ? (vault.timestamp() == 0 ? nowUtc : vault.timestamp())
                                              : 0;
    stored->fileData = decrypted;
    return true;
}

QString FileVaultIndex::objectHash(const QByteArray &object)
{
    return QString::fromLatin1(QCryptographicHash::hash(object, QCryptographicHash::Sha512).toHex());
}

bool FileVaultIndex::copyMatches(const QByteArray &object, const QString &expectedHash)
{
    const QString computed = objectHash(object);
    if (computed == expectedHash)
        return true;
    qWarning().noquote() << "PinnedFileHelper: hash mismatch!  expected: " + expectedHash
                                + " but calculated: " + computed;
    return false;
}

QStringList FileVaultIndex::fileGuids(const QByteArray &fileData)
{
    FileVault vault;
    QStringList guids;
    if (!vault.ParseFromArray(fileData.constData(), int(fileData.size())))
        return guids;
    for (const MessageBody_File &f : vault.files())
        guids << QString::fromStdString(f.filemetadata().guid());
    return guids;
}

QByteArray FileVaultIndex::serialize(const FileVault &vault)
{
    std::string out;
    if (!vault.SerializeToString(&out))
        return {};
    return QByteArray(out.data(), qsizetype(out.size()));
}
