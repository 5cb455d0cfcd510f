#include "switchboard/KorvoSwitchboardService.h"

#include "switchboard/KorvoSwitchboardThread.h"
#include "switchboard/KorvoThreadCryptoCleanup.h"

#include "session/KorvoSession.h"

#include <QDateTime>
#include <QDebug>

namespace KorvoCore {

KorvoSwitchboardService::KorvoSwitchboardService(const KorvoSwitchboardOptions &options, QObject *parent)
    : QObject(parent)
{
    KorvoSwitchboardTypes::registerMetaTypes();
    connectThread(options);
    setObjectName(QStringLiteral("KorvoSwitchboardService"));
    qInfo().noquote() << QStringLiteral("SWITCHBOARD SERVICE: Started. Client Switchboard API Version = ")
                             + QString::number(clientApiVersion);
    setServiceState(ServiceStarted);
}

void KorvoSwitchboardService::connectThread(const KorvoSwitchboardOptions &options)
{
    QWriteLocker locker(&m_lock);
    m_worker = new KorvoSwitchboardThread(&m_thread, this, options);
    const auto queued = Qt::QueuedConnection;
    connect(this, &KorvoSwitchboardService::signalLogin, m_worker, &KorvoSwitchboardThread::slotLogin, queued);
    connect(this, &KorvoSwitchboardService::signalLogout, m_worker, &KorvoSwitchboardThread::slotLogout, queued);
    connect(this, &KorvoSwitchboardService::signalDownloadFlushComplete, m_worker,
            &KorvoSwitchboardThread::slotDownloadFlushComplete, queued);
    connect(this, &KorvoSwitchboardService::signalPresenceStatus, m_worker,
            &KorvoSwitchboardThread::slotPresenceStatus, queued);
    connect(this, &KorvoSwitchboardService::signalSyncDownloadLimit, m_worker,
            &KorvoSwitchboardThread::slotSyncDownloadLimit, queued);
    connect(this, &KorvoSwitchboardService::signalSyncDownloadResume, m_worker,
            &KorvoSwitchboardThread::slotSyncDownloadResume, queued);
    connect(this, &KorvoSwitchboardService::signalTriggerNetworkConnectivityDetect, m_worker,
            &KorvoSwitchboardThread::slotTriggerNetworkConnectivityDetect, queued);
    connect(this, &KorvoSwitchboardService::signalReportDeviceSync, m_worker,
            &KorvoSwitchboardThread::slotReportDeviceSync, queued);
    connect(this, &KorvoSwitchboardService::signalClearDeviceSync, m_worker,
            &KorvoSwitchboardThread::slotClearDeviceSync, queued);
    connect(this, &KorvoSwitchboardService::signalSubscribeTyping, m_worker,
            &KorvoSwitchboardThread::slotSubscribeTyping, queued);
    connect(this, &KorvoSwitchboardService::signalSendTypingActivity, m_worker,
            &KorvoSwitchboardThread::slotSendTypingActivity, queued);
    connect(this, &KorvoSwitchboardService::signalMessageSendSwitchboard, m_worker,
            &KorvoSwitchboardThread::slotMessageSendSwitchboard, queued);
    KorvoThreadCryptoCleanup::attach(&m_thread);
    m_thread.start(QThread::InheritPriority);
}

KorvoSwitchboardService::~KorvoSwitchboardService()
{
    {
        QWriteLocker locker(&m_lock);
        m_thread.quit();
        m_thread.wait();
        qInfo().noquote() << QString::asprintf("SWITCHBOARD THREAD: Shutdown Thread (%p)",
                                               static_cast<void *>(&m_thread));
    }
    qInfo().noquote() << "SWITCHBOARD SERVICE: Shutdown.";
    setServiceState(ServiceShutDown);
}

void KorvoSwitchboardService::start(QObject *messageService)
{
    if (!messageService)
        return;
    // The message service announces a finished flush with this signal.
    connect(messageService, SIGNAL(signalDownloadFlushComplete(KorvoCore::KorvoSession *)), this,
            SIGNAL(signalDownloadFlushComplete(KorvoCore::KorvoSession *)));
}

void KorvoSwitchboardService::setServiceState(int state)
{
    const int previous = m_state.exchange(state);
    if (state == ServiceOnline)
        m_offlineSince = 0;
    else if (previous == ServiceOnline)
        m_offlineSince = QDateTime::currentSecsSinceEpoch();
}

bool KorvoSwitchboardService::login(KorvoSession *session, const QString &userIdHash, const QString &appIdHash,
                                    const QString &authToken, const QString &networkId, bool enablePresence)
{
    emit signalLogin(session, userIdHash, appIdHash, authToken, networkId, enablePresence);
    return true;
}

bool KorvoSwitchboardService::logout(int options)
{
    emit signalLogout(options);
    return true;
}

bool KorvoSwitchboardService::isLoggedIn() const
{
    return m_worker->linkState() == SBLoggedIn;
}

bool KorvoSwitchboardService::enablePresence(KorvoSession *session, int status)
{
    if (m_worker->linkState() != SBLoggedIn) {
        qCritical().noquote() << "SWITCHBOARD SERVICE: enablePresence failed, not logged in.";
        return false;
    }
    emit signalPresenceStatus(session, status);
    return true;
}

bool KorvoSwitchboardService::triggerNetworkConnectivityDetect()
{
    if (m_worker->linkState() == SBLoggedIn) {
        emit signalTriggerNetworkConnectivityDetect();
        return true;
    }
    qWarning().noquote() << "SWITCHBOARD SERVICE:  triggerNetworkConnectivityDetect() ignored, not logged in.";
    return false;
}

qint64 KorvoSwitchboardService::serverReceivedClientMSN() const { return m_worker->serverReceivedClientMSN(); }
qint64 KorvoSwitchboardService::sessionItemCount() const { return m_worker->sessionItemCount(); }
int KorvoSwitchboardService::syncPhase() const { return m_worker->syncPhase(); }
QString KorvoSwitchboardService::syncReport() const { return m_worker->syncReport(); }
quint64 KorvoSwitchboardService::duplicateCount() const { return m_worker->duplicateCount(); }
quint64 KorvoSwitchboardService::invalidCount() const { return m_worker->invalidCount(); }
quint64 KorvoSwitchboardService::logonStamp() const { return m_worker->logonStamp(); }
QString KorvoSwitchboardService::connectUrlText() const { return m_worker->connectUrlText(); }
int KorvoSwitchboardService::linkState() const { return m_worker->linkState(); }

} // namespace KorvoCore
