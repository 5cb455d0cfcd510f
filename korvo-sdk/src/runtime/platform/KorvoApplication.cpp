#include "runtime/platform/KorvoApplication.h"

#include "process/KorvoAppContext.h"

#include <QDebug>
#include <QLockFile>

#include <cstdlib>

QString KorvoApplication::lockFileName()
{
    return QStringLiteral("instance.lock");
}

bool KorvoApplication::dataDirectoryInUse(QLockFile &lock, int timeoutMs)
{
    lock.setStaleLockTime(0); // a lock is stale only when its process is gone
    return !lock.tryLock(timeoutMs) && lock.error() == QLockFile::LockFailedError;
}

KorvoApplication::KorvoApplication(int &argc, char **argv, bool allowSecondInstance, int timeoutMs)
    : QGuiApplication(argc, argv)
{
    if (allowSecondInstance)
        return;
    m_lock = std::make_unique<QLockFile>(KorvoAppContext::dataPath(lockFileName()));
    if (dataDirectoryInUse(*m_lock, timeoutMs)) {
        qDebug() << "another app is running so let's quit";
        std::exit(0);
    }
}

KorvoApplication::~KorvoApplication() = default;
