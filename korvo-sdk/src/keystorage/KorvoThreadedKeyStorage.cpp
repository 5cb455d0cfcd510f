#include "keystorage/KorvoThreadedKeyStorage.h"

#include "keystorage/KorvoKeychainThreaded.h"
#include "keystorage/KorvoKeychainWorker.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

using KorvoKeychainThreaded::Request;

KorvoThreadedKeyStorage::KorvoThreadedKeyStorage(KorvoKeyStorage *inner, int timeoutMs,
                                                 QObject *parent)
    : KorvoKeyStorage(parent)
    , m_timeoutMs(timeoutMs < 1 ? DefaultTimeoutMs : timeoutMs)
    , m_available(inner ? inner->isAvailable() : false)
{
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("KorvoKeychainWorker"));
    m_worker = new KorvoKeychainWorker(inner); // owned: deleted in the destructor
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    qInfo() << "[KeyStorage] KorvoThreadedKeyStorage: Initialized"
            << "(timeout:" << m_timeoutMs << "ms, available:" << m_available << ")";
}

KorvoThreadedKeyStorage::~KorvoThreadedKeyStorage()
{
    m_thread->quit();
    if (m_thread->wait(StopWaitMs)) {
        delete m_worker;
        return;
    }
    qWarning() << "[KeyStorage] KorvoThreadedKeyStorage: worker thread did not"
               << "stop within" << StopWaitMs << "ms (likely a hung keychain call); leaking it to avoid"
               << "blocking shutdown.";
    // The worker and its store stay alive while the hung call runs; they are
    // freed on their own thread once it ends, and nothing refers back to us.
    QThread *thread = m_thread.release();
    KorvoKeychainWorker *worker = m_worker;
    QObject::connect(thread, &QThread::finished, thread, [worker] { delete worker; },
                     Qt::DirectConnection);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

int KorvoThreadedKeyStorage::timeoutMs() const
{
    return m_timeoutMs;
}

bool KorvoThreadedKeyStorage::isAvailable()
{
    return m_available;
}

KorvoThreadedKeyStorage::Outcome KorvoThreadedKeyStorage::runOnWorker(int op, const QString &key,
                                                                      const QByteArray &data)
{
    Outcome outcome;
    if (!m_worker || !m_thread || !m_thread->isRunning()) {
        outcome.errorCode = OtherError;
        outcome.errorText = QStringLiteral("keychain worker thread not running");
        return outcome;
    }

    auto request = std::make_shared<Request>();
    request->op = op;
    request->key = key;
    request->data = data;
    KorvoKeychainWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, request] { worker->execute(request); }, Qt::QueuedConnection);

    QDeadlineTimer deadline(m_timeoutMs);
    QMutexLocker locker(&request->mutex);
    while (!request->done) {
        if (!request->finished.wait(&request->mutex, deadline))
            break;
    }
    if (request->done) {
        outcome.completed = true;
        outcome.success = request->success;
        outcome.data = request->resultData;
        outcome.errorCode = request->errorCode;
        outcome.errorText = request->errorText;
        return outcome;
    }
    locker.unlock();
    outcome.errorCode = OtherError;
    outcome.errorText = QStringLiteral("keychain operation timed out after %1 ms").arg(m_timeoutMs);
    qWarning() << "[KeyStorage] KorvoThreadedKeyStorage: operation" << op << "for key" << key
               << "TIMED OUT after" << m_timeoutMs << "ms — abandoning; any late result is discarded";
    return outcome;
}

KorvoThreadedKeyStorage::Outcome KorvoThreadedKeyStorage::run(int op, const QString &key,
                                                              const QByteArray &data)
{
    const Outcome outcome = runOnWorker(op, key, data);
    setLastError(outcome.errorText);
    return outcome;
}

bool KorvoThreadedKeyStorage::writeSecret(const QString &key, const QByteArray &data)
{
    QMutexLocker locker(&m_lock);
    const Outcome outcome = run(Request::Write, key, data);
    return outcome.completed && outcome.success;
}

QByteArray KorvoThreadedKeyStorage::readSecret(const QString &key, Error *error)
{
    QMutexLocker locker(&m_lock);
    const Outcome outcome = run(Request::Read, key);
    if (error)
        *error = outcome.completed ? Error(outcome.errorCode) : OtherError;
    return outcome.completed ? outcome.data : QByteArray();
}

bool KorvoThreadedKeyStorage::deleteSecret(const QString &key)
{
    QMutexLocker locker(&m_lock);
    const Outcome outcome = run(Request::Delete, key);
    return outcome.completed && outcome.success;
}

bool KorvoThreadedKeyStorage::hasSecret(const QString &key)
{
    QMutexLocker locker(&m_lock);
    const Outcome outcome = run(Request::Has, key);
    return outcome.completed && outcome.success;
}
