#include "keystorage/KorvoKeyStorage.h"

#include <QDebug>
#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &instanceMutex()
{
    static QMutex mutex;
    return mutex;
}

KorvoKeyStorage *&installedStore()
{
    static KorvoKeyStorage *store = nullptr;
    return store;
}

// Counts installations, so a holder of values read from the instance can tell
// that the instance it read them from is gone.
quint64 &installGeneration()
{
    static quint64 generation = 0;
    return generation;
}

const int errorMetaTypeId = qRegisterMetaType<KorvoKeyStorage::Error>("KorvoKeyStorage::Error");

} // namespace

KorvoKeyStorage::KorvoKeyStorage(QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(errorMetaTypeId);
}

KorvoKeyStorage::~KorvoKeyStorage()
{
    // A store deleted by its owner must not stay reachable as the instance.
    QMutexLocker locker(&instanceMutex());
    if (installedStore() == this) {
        installedStore() = nullptr;
        ++installGeneration();
    }
}

QString KorvoKeyStorage::lastError() const
{
    return m_lastError;
}

void KorvoKeyStorage::setLastError(const QString &text)
{
    m_lastError = text;
}

QByteArray KorvoKeyStorage::readSecretSecondaryOnly(const QString &key, Error *error)
{
    return readSecret(key, error);
}

KorvoKeyStorage *KorvoKeyStorage::instance()
{
    QMutexLocker locker(&instanceMutex());
    return installedStore();
}

quint64 KorvoKeyStorage::instanceGeneration()
{
    QMutexLocker locker(&instanceMutex());
    return installGeneration();
}

void KorvoKeyStorage::setInstance(KorvoKeyStorage *store)
{
    KorvoKeyStorage *old = nullptr;
    {
        QMutexLocker locker(&instanceMutex());
        if (installedStore() == store)
            return;
        old = installedStore();
        installedStore() = store;
        ++installGeneration();
    }
    if (old) {
        qInfo() << "KorvoKeyStorage: Replacing existing instance";
        delete old;
    }
}

QString KorvoKeyStorage::errorName(Error error)
{
    const char *name = QMetaEnum::fromType<Error>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(int(error));
}
