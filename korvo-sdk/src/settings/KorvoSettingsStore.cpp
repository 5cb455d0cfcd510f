#include "settings/KorvoSettingsStore.h"

#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

QSettings::Format formatOf(const KorvoSettingsStore::Location &where)
{
    return where.ini ? QSettings::IniFormat : QSettings::NativeFormat;
}

// The native store named by organisation and application, as a path that
// QSettings accepts for that format (a file on Unix, a registry key on Windows).
QString pathOf(const KorvoSettingsStore::Location &where)
{
    if (where.ini)
        return where.path;
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, where.organization,
                     where.application)
        .fileName();
}

} // namespace

KorvoSettingsStore::Location KorvoSettingsStore::iniFile(const QString &path)
{
    Location where;
    where.path = path;
    return where;
}

KorvoSettingsStore::Location KorvoSettingsStore::native(const QString &application)
{
    Location where;
    where.ini = false;
    where.organization = QCoreApplication::applicationName();
    where.application = application;
    return where;
}

KorvoSettingsStore::Location KorvoSettingsStore::forName(const QString &fileName,
                                                         const QString &nativeApplication)
{
    if (KorvoStartValues::dataLocationGiven())
        return iniFile(KorvoAppContext::dataPath(fileName));
    return native(nativeApplication);
}

KorvoSettingsStore::KorvoSettingsStore(const Location &where, QObject *parent)
    : QSettings(pathOf(where), formatOf(where), parent)
{
    prepareFile();
}

KorvoSettingsStore::~KorvoSettingsStore()
{
    sync();
}

void KorvoSettingsStore::prepareFile()
{
    restrictFile();
}

// A store file is created empty and owner-only before its first write, so the
// atomic rewrites of later syncs keep those permissions from the start.
void KorvoSettingsStore::ensureFile()
{
    const QString path = fileName();
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || QFileInfo::exists(path))
        return;
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    restrictFile();
}

void KorvoSettingsStore::restrictFile()
{
    const QString path = fileName();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        KorvoAppContext::restrictToOwner(path);
}

QVariant KorvoSettingsStore::value(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker lock(&m_mutex);
    return QSettings::value(key, defaultValue);
}

void KorvoSettingsStore::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    ensureFile();
    QSettings::setValue(key, value);
}

bool KorvoSettingsStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return QSettings::contains(key);
}

void KorvoSettingsStore::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    QSettings::remove(key);
}

QStringList KorvoSettingsStore::allKeys() const
{
    QMutexLocker lock(&m_mutex);
    return QSettings::allKeys();
}

void KorvoSettingsStore::clear()
{
    QMutexLocker lock(&m_mutex);
    QSettings::clear();
}

void KorvoSettingsStore::sync()
{
    QMutexLocker lock(&m_mutex);
    if (!allKeys().isEmpty())
        ensureFile();
    QSettings::sync();
    restrictFile();
}

void KorvoSettingsStore::syncStore(QSettings *store)
{
    if (auto *own = qobject_cast<KorvoSettingsStore *>(store))
        own->sync();
    else if (store)
        store->sync();
}

// QSettings flushes pending writes from the event loop on its own; route that
// through sync() so the lock and the file permissions apply there too.
bool KorvoSettingsStore::event(QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest) {
        sync();
        return true;
    }
    return QSettings::event(event);
}

KorvoSettingsStore::Locker::Locker(QSettings *store)
{
    if (auto *own = qobject_cast<KorvoSettingsStore *>(store)) {
        m_mutex = &own->mutex();
        m_mutex->lock();
    }
}

KorvoSettingsStore::Locker::~Locker()
{
    if (m_mutex)
        m_mutex->unlock();
}
