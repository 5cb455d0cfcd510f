#include "session/KorvoKeyPairFactory.h"

#include "process/KorvoStartValues.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoKeyUploader.h"
#include "session/KorvoRotateKeyBatch.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionAccount.h"
#include "session/KorvoSessionState.h"
#include "database/KorvoDBCleanup.h"

#include <QDateTime>
#include <QDebug>
#include <QMutex>
#include <QThread>

namespace KorvoCore {

std::atomic<bool> KorvoKeyPairFactory::fallbackRotationInFlight{false};

namespace {

QMutex g_instanceMutex;
KorvoKeyPairFactory *g_instance = nullptr;
std::atomic<KorvoKeyUploader *> g_uploader{nullptr};
std::atomic<int> g_poolSize{KorvoKeyPairFactory::defaultPoolSize};
std::atomic<int> g_maxKeys{KorvoKeyPairFactory::defaultMaxKeysPerRequest};

const QString serviceName = QStringLiteral("KeyPairFactoryService");

} // namespace

KorvoKeyPairFactory::KorvoKeyPairFactory(KorvoSession *session)
    : m_thread(std::make_unique<QThread>()), m_session(session)
{
}

KorvoKeyPairFactory::~KorvoKeyPairFactory() = default;

void KorvoKeyPairFactory::start(KorvoSession *session)
{
    QMutexLocker lock(&g_instanceMutex);
    if (g_instance)
        return;
    auto *factory = new KorvoKeyPairFactory(session);
    factory->m_thread->setObjectName(QStringLiteral("KorvoKeyPairFactory"));
    factory->moveToThread(factory->m_thread.get());
    factory->m_thread->start(QThread::InheritPriority);
    connect(factory, &KorvoKeyPairFactory::acceptkeyrequests, factory,
            &KorvoKeyPairFactory::makerequest);
    KorvoSession::serviceLogin(serviceName);
    const bool large = KorvoStartValues::runtimeMode() == 2;
    g_maxKeys.store(large ? 1000 : defaultMaxKeysPerRequest);
    g_poolSize.store(large ? 800 : defaultPoolSize);
    g_instance = factory;
}

void KorvoKeyPairFactory::shutdown()
{
    KorvoKeyPairFactory *factory = nullptr;
    {
        QMutexLocker lock(&g_instanceMutex);
        factory = g_instance;
        g_instance = nullptr;
    }
    if (!factory)
        return;
    std::unique_ptr<QThread> thread = std::move(factory->m_thread);
    thread->quit();
    thread->wait();
    qInfo().noquote() << QString::asprintf("KEYPAIR FACTORY THREAD: Shutdown Thread (%p)",
                                           static_cast<void *>(thread.get()));
    KorvoSession::serviceLogout(serviceName);
    // The thread has ended: batches still parented to the factory go with it.
    delete factory;
}

KorvoKeyPairFactory *KorvoKeyPairFactory::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    return g_instance;
}

void KorvoKeyPairFactory::setUploader(KorvoKeyUploader *uploader)
{
    g_uploader.store(uploader);
}

int KorvoKeyPairFactory::poolSize()
{
    return g_poolSize.load();
}

int KorvoKeyPairFactory::maxKeysPerRequest()
{
    return g_maxKeys.load();
}

int KorvoKeyPairFactory::requestKeys(int number, bool checkUnused)
{
    const int pool = poolSize();
    const int cap = maxKeysPerRequest();
    if (KorvoKeyPair::fallbackRotationNeeded.load() && fallbackRotationInFlight.load()) {
        qInfo() << "ROTATE KEY: Skipping rotation, fallback rotation already in-flight";
        return 0;
    }
    if (checkUnused) {
        KorvoSession *session = KorvoSessionState::activeSession();
        KorvoKeyPair::expireUnusedKeyPairs(session ? session->account() : nullptr);
    }
    const bool fallbackNeeded = KorvoKeyPair::fallbackRotationNeeded.load();
    if (number == 0 && fallbackNeeded) {
        number = pool;
    } else {
        if (number == 0) {
            const int active = KorvoKeyPair::countActiveKeyPairs(true);
            if (active >= pool)
                return 0;
            qInfo().noquote() << QStringLiteral("KEYPAIR FACTORY THREAD: Key database has %1 active keys. Rotating up %2 new keys. (Default Pool Size: %3)")
                                     .arg(active).arg(pool - active).arg(pool);
            number = pool - active;
        }
        if (fallbackNeeded && number < pool)
            number = pool;
    }
    if (KorvoKeyPairFactory *factory = instance())
        emit factory->acceptkeyrequests(qMin(cap, number), fallbackNeeded);
    return number;
}

void KorvoKeyPairFactory::makerequest(int number, bool fallback)
{
    if (!m_pending.hasExpired()) {
        qWarning() << "ROTATE KEY: Request deferred, as previous pending rotate key request is still pending completion.";
        return;
    }
    m_pending = QDeadlineTimer(pendingDeadline, Qt::CoarseTimer);
    if (fallback)
        fallbackRotationInFlight.store(true);
    qInfo() << "ROTATE KEY: Creating" << number << "keys, fallback = " << (fallback ? "true" : "false");

    auto *batch = new KorvoRotateKeyBatch(number, fallback, this);
    connect(batch, &KorvoRotateKeyBatch::signalRequestCompleted, this,
            &KorvoKeyPairFactory::onBatchCompleted, Qt::QueuedConnection);
    if (!batch->checkPreconditions()) {
        batch->fail(-1, -100, batch->errorText());
        return;
    }
    KorvoKeyUploader *uploader = g_uploader.load();
    if (!uploader || !uploader->submit(batch))
        batch->fail(-1, -100, QStringLiteral("No transport for the key upload."));
}

void KorvoKeyPairFactory::onBatchCompleted(KorvoRotateKeyBatch *batch)
{
    if (!batch) {
        qWarning() << "KorvoRotateKeyContext object could not be created";
        fallbackRotationInFlight.store(false);
        m_pending = QDeadlineTimer(0);
        return;
    }
    const bool fallback = batch->fallback();
    if (!batch->succeeded()) {
        qInfo().noquote() << "ROTATE KEY: failed, error = " + batch->errorText();
        if (fallback) {
            fallbackRotationInFlight.store(false);
            qWarning() << "ROTATE KEY: fallback rotation failed, preserving existing fallback keys";
        }
        expireFailedBatch(batch);
    } else {
        if (fallback) {
            KorvoKeyPair::lastFallbackUploadTime.store(QDateTime::currentSecsSinceEpoch());
            const qint32 recent = KorvoKeyPair::mostRecentFallbackKeyId();
            if (KorvoKeyPair::fallbackRotationNeeded.load() && recent != 0) {
                KorvoKeyPair::expireFallbackKeyPairsBefore(recent);
                KorvoKeyPair::fallbackRotationNeeded.store(false);
            }
            fallbackRotationInFlight.store(false);
        }
        qInfo().noquote() << QStringLiteral("ROTATE KEY: Completed, uploaded %1 keys successfully.")
                                 .arg(batch->keyCount());
    }
    m_pending = QDeadlineTimer(0);
    batch->deleteLater();
}

void KorvoKeyPairFactory::expireFailedBatch(const KorvoRotateKeyBatch *batch)
{
    // The server may hold none of these keys: left active they would fill
    // the pool and stop further uploads while the server runs dry. They stay
    // for the unused period, in case the server did take them.
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + KorvoKeyPair::unusedKeyExpiration();
    for (qint32 identifier : batch->identifiers())
        KorvoDBCleanup::expireKeyPairQuery(identifier, expiry);
}

} // namespace KorvoCore
