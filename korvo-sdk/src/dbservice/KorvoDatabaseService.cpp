#include "dbservice/KorvoDatabaseService.h"

#include "database/KorvoDBAdapter.h"
#include "dbservice/KorvoDatabaseThread.h"
#include "messageservice/KorvoMessageServiceTypes.h"
#include "session/KorvoSession.h"
#include "transport/KorvoRequestContext.h"

#include <QDebug>
#include <QReadLocker>
#include <QSqlError>
#include <QWriteLocker>

namespace KorvoCore {

namespace {

const char kLoggedOutText[] = "Request could not be completed, database service is logged out.";

void registerMetaTypes()
{
    qRegisterMetaType<KorvoCore::KorvoRequestContext *>("KorvoCore::KorvoRequestContext*");
    qRegisterMetaType<QPointer<KorvoCore::KorvoConvo>>("QPointer<KorvoCore::KorvoConvo>");
    qRegisterMetaType<KorvoCore::KorvoServiceState>("KorvoCore::KorvoServiceState");
}

} // namespace

KorvoDatabaseService::KorvoDatabaseService(KorvoDatabaseServiceHost *host)
{
    registerMetaTypes();
    {
        QWriteLocker lock(&m_lock);
        m_worker = new KorvoDatabaseThread(&m_thread, this, host);
        m_thread.start(QThread::InheritPriority);
    }
    setObjectName(QStringLiteral("KorvoDatabaseService"));
    qInfo().noquote() << "DATABASE SERVICE: Started.";
    m_state = ServiceStarted;
}

KorvoDatabaseService::~KorvoDatabaseService()
{
    {
        QWriteLocker lock(&m_lock);
        m_thread.quit();
        m_thread.wait();
        qInfo().noquote() << QString::asprintf("DATABASE THREAD: Shutdown Thread (%p)",
                                               static_cast<void *>(&m_thread));
        m_worker = nullptr; // deleted by its thread's end
    }
    qInfo().noquote() << "DATABASE SERVICE: Shutdown.";
    m_state = ServiceShutDown;
}

bool KorvoDatabaseService::login()
{
    emit signalLogin();
    return true;
}

bool KorvoDatabaseService::logout()
{
    emit signalLogout();
    return true;
}

int KorvoDatabaseService::workerState() const
{
    QReadLocker lock(&const_cast<KorvoDatabaseService *>(this)->m_lock);
    return m_worker ? m_worker->state() : ThreadUninitialized;
}

bool KorvoDatabaseService::makeRequest(KorvoRequestContext *context, bool deleteWhenDone)
{
    if (!context)
        return false;
    if (workerState() == ThreadLoggedIn) {
        context->autoDelete = deleteWhenDone;
        emit signalMakeRequest(context);
        return true;
    }
    if (deleteWhenDone) {
        context->deleteLater();
        return false;
    }
    failLoggedOut(context);
    return false;
}

void KorvoDatabaseService::failLoggedOut(KorvoRequestContext *context)
{
    const QString text = QString::fromLatin1(kLoggedOutText);
    qCritical().noquote() << context->typeName() + QStringLiteral(": ") + text;
    context->apiStatus = -100;
    context->errorText = text;
    context->handleNetworkError(true);
}

bool KorvoDatabaseService::markReadMsgs(KorvoConvo *convo, bool isLocal)
{
    if (workerState() == ThreadLoggedIn) {
        emit signalMarkReadMsgs(QPointer<KorvoConvo>(convo), isLocal);
        return true;
    }
    qCritical().noquote() << QStringLiteral("DATABASE SERVICE: mark read messages, ")
                                 + QStringLiteral("request could not be completed, database service is logged out.");
    return false;
}

void KorvoDatabaseService::reportCorruption()
{
    // Only the first report of a burst queues a check; the rest join it.
    if (!m_corruptionPending.exchange(true))
        emit signalDbCorruptionDetected();
    m_corruptionDetected = true;
}

void KorvoDatabaseService::prepareAccountReset()
{
    KorvoSession::closeActiveSession();
    m_corruptionDetected = false;
}

void KorvoDatabaseService::installCorruptionReporter(KorvoDatabaseService *service)
{
    if (!service) {
        KorvoDBAdapter::setCorruptionReporter({});
        return;
    }
    QPointer<KorvoDatabaseService> target(service);
    KorvoDBAdapter::setCorruptionReporter([target](const QSqlError &) {
        if (KorvoDatabaseService *live = target.data())
            live->reportCorruption();
    });
}

void KorvoDatabaseService::connectAppClock(QObject *clockWorker)
{
    QReadLocker lock(&m_lock);
    if (!m_worker || !clockWorker)
        return;
    QObject::connect(clockWorker, SIGNAL(runConvoCleaner(qint64)), m_worker,
                     SLOT(slotProcessExpirations(qint64)), Qt::QueuedConnection);
}

} // namespace KorvoCore
