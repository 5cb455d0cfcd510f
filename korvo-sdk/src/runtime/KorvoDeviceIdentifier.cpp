#include "runtime/KorvoDeviceIdentifier.h"

#include "database/KorvoDBAdapter.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "runtime/platform/KorvoPlatformIdentity.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

namespace {

QMutex g_lock; // the GUI-thread flows and the task thread both read the file
QString g_testUser;

const QString kKey = QStringLiteral("korvoid");

QString fileName()
{
    return KorvoAppContext::dataPath(QStringLiteral(".korvoid"));
}

// Writes a new identifier into a fresh file; the identifier either way.
QString generate(QSettings &store)
{
    qDebug() << "getDeviceIdentifier: generating new device identifier setting.";
    const QString identifier = platformDeviceIdentifier();
    store.setValue(kKey, identifier);
    store.sync();
    KorvoAppContext::restrictToOwner(store.fileName());
    if (store.status() != QSettings::NoError)
        qDebug() << "getDeviceIdentifier: failed to write device identifier.";
    return identifier;
}

bool removeBrokenFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QDir(path).removeRecursively();
    return !info.exists() || QFile::remove(path);
}

} // namespace

void setDeviceIdentifierUser(const QString &userName)
{
    QMutexLocker lock(&g_lock);
    g_testUser = userName;
}

QString platformDeviceIdentifier()
{
    QString user;
    {
        QMutexLocker lock(&g_lock);
        user = g_testUser;
    }
    const QString identifier = KorvoPlatformIdentity::userIdentifier();
    return user.isEmpty() ? identifier : identifier + QLatin1Char(':') + user;
}

QString getDeviceIdentifier()
{
    if (!KorvoStartValues::dataLocationGiven())
        return platformDeviceIdentifier();
    QMutexLocker lock(&g_lock);
    const QString path = fileName();
    QSettings::Status status = QSettings::NoError;
    {
        QSettings store(path, QSettings::IniFormat);
        status = store.status();
        if (QFileInfo(path).isDir())
            status = QSettings::AccessError;
        if (status == QSettings::NoError) {
            const QString stored = store.value(kKey).toString();
            if (store.status() != QSettings::NoError) {
                qDebug() << "getDeviceIdentifier: failed to retrieve device identifier.";
                return QString();
            }
            lock.unlock();
            if (stored.isEmpty())
                return generate(store);
            qDebug() << "getDeviceIdentifier: retrieving existing device identifier setting.";
            return stored;
        }
    }
    if (status == QSettings::FormatError)
        qDebug() << "getDeviceIdentifier: file format is invalid!";
    else
        qDebug() << "getDeviceIdentifier: failed to read/write deviceID file!";
    // The identifier is part of the database key: once an account database
    // exists, a new identifier would lock it away.
    if (KorvoDBAdapter::dbFileExists() || !removeBrokenFile(path))
        return QString();
    QSettings fresh(path, QSettings::IniFormat);
    lock.unlock();
    return generate(fresh);
}
