#include "transport/KorvoTaskService.h"

#include "transport/KorvoJobContext.h"

#include "transport/KorvoRequestContext.h"
#include "transport/KorvoTaskThread.h"

#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <set>

namespace KorvoCore {

KorvoTaskService::KorvoTaskService(int configuredNam, QObject *parent)
    : QObject(parent)
{
    {
        QWriteLocker lock(&m_lock);
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("KorvoTaskThread"));
        m_taskThread = new KorvoTaskThread(this, configuredNam);
        m_taskThread->moveToThread(m_thread.get());
        connect(this, &KorvoTaskService::signalLogin, m_taskThread, &KorvoTaskThread::slotLogin,
                Qt::QueuedConnection);
        connect(this, &KorvoTaskService::signalLogout, m_taskThread, &KorvoTaskThread::slotLogout,
                Qt::QueuedConnection);
        connect(this, &KorvoTaskService::signalMakeRequest, m_taskThread,
                &KorvoTaskThread::slotMakeRequest, Qt::QueuedConnection);
        connect(this, &KorvoTaskService::signalMakeJob, m_taskThread, &KorvoTaskThread::slotMakeJob,
                Qt::QueuedConnection);
        connect(m_taskThread, &KorvoTaskThread::signalProxyAuthenticationFailed, this,
                &KorvoTaskService::slotNeedProxySettings, Qt::QueuedConnection);
        connect(m_thread.get(), &QThread::finished, m_taskThread, &QObject::deleteLater);
        m_thread->start(QThread::InheritPriority);
    }
    setObjectName(QStringLiteral("KorvoTaskService"));
    qInfo() << "TASK SERVICE: Started.";
    KorvoTaskSubmitter::setInstalled(this);
    KorvoJobSubmitter::setInstalled(this);
    setState(Started);
}

KorvoTaskService::~KorvoTaskService()
{
    if (KorvoTaskSubmitter::installed() == this)
        KorvoTaskSubmitter::setInstalled(nullptr);
    if (KorvoJobSubmitter::installed() == this)
        KorvoJobSubmitter::setInstalled(nullptr);
    {
        QWriteLocker lock(&m_lock);
        m_thread->quit();
        m_thread->wait();
        qInfo().noquote() << QString::asprintf("TASK THREAD: Shutdown Thread (%p)",
                                               static_cast<void *>(m_thread.get()));
    }
    qInfo() << "TASK SERVICE: Shutdown.";
    setState(ShutDown);
}

bool KorvoTaskService::isForcedLoginType(int type)
{
    static const std::set<int> forced = {4,  13, 20, 29, 30, 31, 34, 35, 36, 39, 50, 51, 52, 53,
                                         54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 66, 68, 70,
                                         71, 72, 73, 76, 77, 79, 81, 82, 88, 95, 101, 102};
    return forced.count(type) != 0;
}

QString KorvoTaskService::loggedOutText()
{
    return QStringLiteral("Request could not be completed, task service is logged out.");
}

bool KorvoTaskService::isLoggedIn() const
{
    QReadLocker lock(&m_lock);
    return m_taskThread && m_taskThread->isLoggedIn();
}

void KorvoTaskService::setState(int state)
{
    m_state = state;
    emit signalState(state);
}

bool KorvoTaskService::makeRequest(KorvoRequestContext *context, bool autoDelete, int backoffMs)
{
    if (!context)
        return false;
    bool loggedIn = isLoggedIn();
    if (!loggedIn && isForcedLoginType(context->requestType)) {
        emit signalLogin();
        qDebug().noquote() << context->typeName() + QStringLiteral(": forcing task service login.");
        loggedIn = true;
    }
    if (loggedIn) {
        context->autoDelete = autoDelete;
        if (backoffMs >= 0)
            context->delayMs = backoffMs;
        emit signalMakeRequest(context);
        return true;
    }
    if (autoDelete) {
        context->deleteLater();
        return false;
    }
    qCritical().noquote() << context->typeName() + QStringLiteral(": ") + loggedOutText();
    context->apiStatus = KorvoServerAPI::ApiNetworkFailure;
    context->errorText = loggedOutText();
    context->handleNetworkError(true);
    return false;
}

bool KorvoTaskService::makeJob(KorvoJobContext *job, bool autoDelete, int delayMs)
{
    if (!job)
        return false;
    if (!isLoggedIn()) {
        job->failLoggedOut(autoDelete);
        return false;
    }
    job->autoDelete = autoDelete;
    if (delayMs >= 0)
        job->delayMs = delayMs;
    emit signalMakeJob(job);
    return true;
}

bool KorvoTaskService::requeueRequest(KorvoRequestContext *context, int backoffMs)
{
    if (!m_taskThread || !context)
        return false;
    return makeRequest(context, context->autoDelete, backoffMs);
}

bool KorvoTaskService::requestNetworkReset()
{
    if (!m_taskThread)
        return false;
    m_taskThread->requestNetworkReset();
    return true;
}

void KorvoTaskService::setConvoBackupHeld(bool held)
{
    QReadLocker lock(&m_lock);
    if (m_taskThread)
        m_taskThread->setConvoBackupHeld(held);
}

void KorvoTaskService::setContactBackupHeld(bool held)
{
    QReadLocker lock(&m_lock);
    if (m_taskThread)
        m_taskThread->setContactBackupHeld(held);
}

} // namespace KorvoCore
