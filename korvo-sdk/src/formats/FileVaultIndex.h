#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtGlobal>

#include "FileVault.pb.h"

// Changes to a conversation's file vault index and how a received copy is
// stored. Encrypting, uploading and downloading the copies belong to the
// saved-files manager and the file transfer.
class FileVaultIndex
{
public:
    // The values of a conversation's stored copy.
    struct StoredCopy
    {
        quint64 version = 0;
        quint64 timestamp = 0;
        QByteArray fileData;
    };

    static QByteArray uuidBytes(const QUuid &uuid) { return uuid.toRfc4122(); }

    // Every write: the clock's time, version 1, and a root folder when the
    // vault has none (|rootUuid|, or a random one when null).
    static void prepareWrite(FileVault *vault, quint64 clockSeconds, const QUuid &rootUuid = QUuid());

    static FileVaultFolder *root(FileVault *vault);
    static FileVaultFolder *folder(FileVault *vault, const QByteArray &uuid);

    // A new folder below |parentUuid| (the root when empty). False, with the
    // vault unchanged, when the parent is unknown.
    static bool createFolder(FileVault *vault, const QByteArray &parentUuid, const QString &name,
                             const QString &userIdHash, quint64 nowUtc,
                             const QUuid &uuid = QUuid());
    static bool renameFolder(FileVault *vault, const QByteArray &uuid, const QString &name,
                             const QString &userIdHash, quint64 nowUtc);

    // Saves a copy of a message's file; refused when its guid is saved already.
    static bool saveFile(FileVault *vault, const MessageBody_File &file,
                         const QString &userIdHash, quint64 clockSeconds,
                         const QByteArray &parentFolder, const QString &newName);
    static bool renameFile(FileVault *vault, const QString &guid, const QString &name,
                           const QString &userIdHash, quint64 nowUtc);
    // Refused when a link with the same url is saved already.
    static bool saveLink(FileVault *vault, const Link &link);

    // A downloaded and decrypted copy: parsed and turned into the stored values.
    static bool takeIn(const QByteArray &decrypted, quint64 nowUtc, StoredCopy *stored);

    // Lower-case hex SHA-512 of an encrypted copy, and its check on download.
    static QString objectHash(const QByteArray &object);
    static bool copyMatches(const QByteArray &object, const QString &expectedHash);

    // The guids of the files of a stored copy, whose local copies go when the
    // vault is cleared.
    static QStringList fileGuids(const QByteArray &fileData);

    static QByteArray serialize(const FileVault &vault);
};
