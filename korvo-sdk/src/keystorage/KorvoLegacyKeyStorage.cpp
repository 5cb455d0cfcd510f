#include "keystorage/KorvoLegacyKeyStorage.h"

#include "keystorage/KeyStorageSecretNames.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

KorvoLegacyKeyStorage::KorvoLegacyKeyStorage(const QString &directory, QObject *parent)
    : KorvoKeyStorage(parent)
    , m_directory(directory)
{
    const bool exists = QDir(m_directory).exists();
    if (!exists)
        qCritical() << "[KeyStorage] KorvoLegacyKeyStorage: App data directory does not exist";
    qInfo() << "[KeyStorage] KorvoLegacyKeyStorage: Initialized"
            << "(directory exists:" << exists << ")";
}

QString KorvoLegacyKeyStorage::fileNameForKey(const QString &key)
{
    return KeyStorageSecretNames::fileName(key);
}

QString KorvoLegacyKeyStorage::filePathForKey(const QString &key) const
{
    const QString name = fileNameForKey(key);
    if (name.isEmpty()) {
        qWarning() << "[KeyStorage] KorvoLegacyKeyStorage: Unsupported key:" << key;
        return QString();
    }
    return QDir(m_directory).filePath(name);
}

bool KorvoLegacyKeyStorage::isAvailable()
{
    return QDir(m_directory).exists();
}

bool KorvoLegacyKeyStorage::hasSecret(const QString &key)
{
    const QString path = filePathForKey(key);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

bool KorvoLegacyKeyStorage::writeSecret(const QString &key, const QByteArray &data)
{
    setLastError(QString());
    const QString path = filePathForKey(key);
    if (path.isEmpty()) {
        setLastError(QStringLiteral("Unsupported key: ") + key);
        return false;
    }
    if (!writeFile(path, data)) {
        setLastError(QStringLiteral("File write failed for key: ") + key);
        return false;
    }
    qInfo() << "[KeyStorage] KorvoLegacyKeyStorage::writeSecret: Wrote" << key << "(" << data.size()
            << "bytes)";
    return true;
}

// The new bytes go to a temporary file that replaces the old one only when
// complete, so an interrupted write never leaves a torn secret behind.
bool KorvoLegacyKeyStorage::writeFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical() << "[KeyStorage] KorvoLegacyKeyStorage::writeFile: Failed to open for writing:"
                    << file.errorString();
        return false;
    }
    if (!file.setPermissions(ownerOnly)) {
        qCritical() << "[KeyStorage] KorvoLegacyKeyStorage::writeFile: Failed to restrict permissions:"
                    << file.errorString();
        file.cancelWriting();
        return false;
    }
    const qint64 written = file.write(data);
    if (written != data.size()) {
        qCritical() << "[KeyStorage] KorvoLegacyKeyStorage::writeFile: Incomplete write"
                    << "(" << written << "/" << data.size() << "bytes)";
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCritical() << "[KeyStorage] KorvoLegacyKeyStorage::writeFile: Failed to replace the file:"
                    << file.errorString();
        return false;
    }
    return true;
}

QByteArray KorvoLegacyKeyStorage::readSecret(const QString &key, Error *error)
{
    setLastError(QString());
    const QString path = filePathForKey(key);
    if (path.isEmpty()) {
        setLastError(QStringLiteral("Unsupported key: ") + key);
        if (error)
            *error = OtherError;
        return QByteArray();
    }
    const QByteArray data = readFile(path);
    if (data.isEmpty()) {
        if (error)
            *error = EntryNotFound;
        return QByteArray();
    }
    if (error)
        *error = NoError;
    qInfo() << "[KeyStorage] KorvoLegacyKeyStorage::readSecret: Read" << key << "(" << data.size()
            << "bytes)";
    return data;
}

QByteArray KorvoLegacyKeyStorage::readFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "[KeyStorage] KorvoLegacyKeyStorage::readFile: Failed to open for reading:"
                    << file.errorString();
        return QByteArray();
    }
    return file.readAll();
}

bool KorvoLegacyKeyStorage::deleteSecret(const QString &key)
{
    setLastError(QString());
    const QString path = filePathForKey(key);
    if (path.isEmpty()) {
        setLastError(QStringLiteral("Unsupported key: ") + key);
        return false;
    }
    if (!removeFile(path))
        return false;
    qInfo() << "[KeyStorage] KorvoLegacyKeyStorage::deleteSecret: Deleted" << key;
    return true;
}

bool KorvoLegacyKeyStorage::removeFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    qCritical() << "[KeyStorage] KorvoLegacyKeyStorage::removeFile: Failed to remove file:"
                << file.errorString();
    return false;
}
