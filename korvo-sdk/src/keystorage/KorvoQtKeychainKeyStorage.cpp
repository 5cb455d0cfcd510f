#include "keystorage/KorvoQtKeychainKeyStorage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Jobs are owned here, never by QtKeychain, and go through the event loop's
// deferred delete so that QtKeychain's own queued handling of the finished
// job has run first.
struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename T>
using JobPtr = std::unique_ptr<T, JobDeleter>;

// QtKeychain runs its jobs one at a time through a queue object that lives on
// the thread of the first job of the process, and learns there that a job has
// finished. Once that thread ends, every later job would wait in the queue for
// ever. So every job runs on one thread that lasts as long as the process.
QThread *&jobThreadSlot()
{
    static QThread *thread = nullptr;
    return thread;
}

void stopJobThread()
{
    QThread *&thread = jobThreadSlot();
    if (!thread)
        return;
    thread->quit();
    if (thread->wait(3000))
        delete thread;
    else
        qWarning() << "[KeyStorage] KorvoQtKeychainKeyStorage: keychain job thread did not stop; leaving it";
    thread = nullptr;
}

QThread *jobThread()
{
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    QThread *&thread = jobThreadSlot();
    if (!thread) {
        thread = new QThread; // stopped when the application object goes away
        thread->setObjectName(QStringLiteral("KorvoKeychainJobs"));
        thread->start();
        qAddPostRoutine(stopJobThread);
    }
    return thread;
}

} // namespace

KorvoQtKeychainKeyStorage::KorvoQtKeychainKeyStorage(const QString &serviceName, QObject *parent)
    : KorvoKeyStorage(parent)
    , m_serviceName(serviceName)
{
    qInfo() << "[KeyStorage] KorvoQtKeychainKeyStorage: Initialized with service:" << m_serviceName;
}

QString KorvoQtKeychainKeyStorage::serviceName() const
{
    return m_serviceName;
}

bool KorvoQtKeychainKeyStorage::isAvailable()
{
    return true;
}

KorvoKeyStorage::Error KorvoQtKeychainKeyStorage::mapError(int keychainError)
{
    switch (keychainError) {
    case QKeychain::NoError:
        return NoError;
    case QKeychain::EntryNotFound:
        return EntryNotFound;
    case QKeychain::AccessDeniedByUser:
        return AccessDeniedByUser;
    case QKeychain::AccessDenied:
        return AccessDenied;
    case QKeychain::NoBackendAvailable:
        return NoBackendAvailable;
    default:
        return OtherError;
    }
}

// Starts the job on the job thread and waits for it in a local event loop.
// False when the loop was ended before the job finished (its thread is
// stopping); the job's state must not be read then.
bool KorvoQtKeychainKeyStorage::runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->moveToThread(jobThread());
    QEventLoop loop;
    bool finished = false;
    QObject::connect(
        job, &QKeychain::Job::finished, &loop,
        [&loop, &finished] {
            finished = true;
            loop.quit();
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    loop.exec();
    if (!finished)
        setLastError(QStringLiteral("keychain job was interrupted"));
    return finished;
}

bool KorvoQtKeychainKeyStorage::writeSecret(const QString &key, const QByteArray &data)
{
    QMutexLocker locker(&m_lock);
    JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_serviceName));
    job->setKey(key);
    job->setBinaryData(data);
    const bool finished = runJob(job.get());
    if (finished && job->error() == QKeychain::NoError) {
        setLastError(QString());
        qInfo() << "[KeyStorage] KorvoQtKeychainKeyStorage::writeSecret: OK for key" << key << "("
                << data.size() << "bytes)";
        return true;
    }
    if (finished)
        setLastError(job->errorString());
    qCritical() << "[KeyStorage] KorvoQtKeychainKeyStorage::writeSecret: FAILED for key" << key
                << "- error:" << lastError();
    return false;
}

QByteArray KorvoQtKeychainKeyStorage::readSecret(const QString &key, Error *error)
{
    QMutexLocker locker(&m_lock);
    JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_serviceName));
    job->setKey(key);
    const bool finished = runJob(job.get());
    const Error e = finished ? mapError(job->error()) : OtherError;
    if (error)
        *error = e;
    if (e == NoError) {
        setLastError(QString());
        const QByteArray data = job->binaryData();
        qInfo() << "[KeyStorage] KorvoQtKeychainKeyStorage::readSecret: OK for key" << key << "("
                << data.size() << "bytes)";
        return data;
    }
    if (finished)
        setLastError(job->errorString());
    if (e != EntryNotFound) {
        qCritical() << "[KeyStorage] KorvoQtKeychainKeyStorage::readSecret: FAILED for key" << key
                    << "- error:" << lastError();
    }
    return QByteArray();
}

bool KorvoQtKeychainKeyStorage::deleteSecret(const QString &key)
{
    QMutexLocker locker(&m_lock);
    JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_serviceName));
    job->setKey(key);
    const bool finished = runJob(job.get());
    if (finished && (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)) {
        setLastError(QString());
        qInfo() << "[KeyStorage] KorvoQtKeychainKeyStorage::deleteSecret: OK for key" << key;
        return true;
    }
    if (finished)
        setLastError(job->errorString());
    qCritical() << "[KeyStorage] KorvoQtKeychainKeyStorage::deleteSecret: FAILED for key" << key
                << "- error:" << lastError();
    return false;
}

bool KorvoQtKeychainKeyStorage::hasSecret(const QString &key)
{
    QMutexLocker locker(&m_lock);
    Error e = NoError;
    const QByteArray data = readSecret(key, &e);
    return e == NoError && !data.isEmpty();
}
