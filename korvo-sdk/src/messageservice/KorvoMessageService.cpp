#include "messageservice/KorvoMessageService.h"

#include "messageservice/KorvoDownloadJobContext.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMsgDownloadContext.h"
#include "messageservice/KorvoMessageDownloadThread.h"
#include "messageservice/KorvoMessageSendThread.h"
#include "messageservice/KorvoSendContext.h"
#include "messageservice/KorvoMessageServiceHost.h"

#include "database/KorvoDBObject.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "userrequests/KorvoUserValidateUpdate.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoRequestContext.h"

#include <QDebug>

#include <limits>

namespace KorvoCore {

using namespace KorvoMessageServiceTypes;

namespace {

const char kLoggedOutText[] = "Request could not be completed, message service is logged out.";

} // namespace

KorvoMessageService::KorvoMessageService(KorvoMessageServiceHost *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
    if (!m_host) {
        m_fallbackHost = std::make_unique<KorvoMessageServiceHost>();
        m_host = m_fallbackHost.get();
    }
    registerMetaTypes();
    KorvoSwitchboardTypes::registerMetaTypes();
    createWorkers();
    setObjectName(QStringLiteral("KorvoMessageService"));
    qInfo().noquote() << QStringLiteral("MESSAGE SERVICE: Started.");
    setState(StateStarted);
}

KorvoMessageService::~KorvoMessageService()
{
    // Not under the service lock: a worker finishing its last slot may need
    // it (pending downloads, its state report), and waiting for that worker
    // while holding the lock would never end. All three are asked to quit
    // before any is waited for: each holds its worker until the others'
    // event loops have ended too.
    QThread *const threads[] = {&m_sendThread, &m_downloadThread, &m_commitThread};
    for (QThread *thread : threads)
        thread->quit();
    for (QThread *thread : threads) {
        thread->wait();
        qInfo().noquote() << QStringLiteral("Shutdown Thread (") + thread->objectName() + QStringLiteral(")");
    }
    clearPendingDownloads();
    qInfo().noquote() << QStringLiteral("MESSAGE SERVICE: Shutdown.");
    setState(StateDestroyed);
}

KorvoMessageServiceHost &KorvoMessageService::host() const
{
    return *m_host;
}

void KorvoMessageService::setCommitModel(KorvoCommitModel *model)
{
    m_commitWorker->setModel(model);
}

int KorvoMessageService::serviceState() const
{
    return m_state.load();
}

void KorvoMessageService::setState(int state)
{
    m_state = state;
}

// Runs on each worker thread as it finishes, before its worker is deleted
// there. The workers read one another's state (isReady, workerStateChanged),
// so a worker deleted while another thread still ran could be read after it
// was freed: each finishing thread waits here until every one has left its
// event loop.
void KorvoMessageService::holdUntilEveryThreadEnds()
{
    std::unique_lock<std::mutex> locker(m_endMutex);
    ++m_threadsEnded;
    m_endReached.notify_all();
    m_endReached.wait(locker, [this] { return m_threadsEnded == 3; });
}

void KorvoMessageService::createWorkers()
{
    QWriteLocker locker(&m_lock);
    m_sendWorker = new KorvoMessageSendThread(this);
    m_sendThread.setObjectName(QStringLiteral("KorvoMessageSendThread"));
    m_sendWorker->moveToThread(&m_sendThread);
    connect(&m_sendThread, &QThread::finished, m_sendWorker, &QObject::deleteLater);

    m_downloadWorker = new KorvoMessageDownloadThread(this);
    m_downloadThread.setObjectName(QStringLiteral("KorvoMessageDownloadThread"));
    m_downloadWorker->moveToThread(&m_downloadThread);
    connect(&m_downloadThread, &QThread::finished, m_downloadWorker, &QObject::deleteLater);

    m_commitWorker = new KorvoMessageCommitThread(&m_commitThread, this);

    const auto queued = Qt::QueuedConnection;
    connect(this, &KorvoMessageService::signalLogin, m_downloadWorker, &KorvoMessageDownloadThread::slotLogin, queued);
    connect(this, &KorvoMessageService::signalLogin, m_commitWorker, &KorvoMessageCommitThread::slotLogin, queued);
    connect(this, &KorvoMessageService::signalLogin, m_sendWorker, &KorvoMessageSendThread::slotLogin, queued);
    connect(this, &KorvoMessageService::signalLogout, m_downloadWorker, &KorvoMessageDownloadThread::slotLogout,
            queued);
    connect(this, &KorvoMessageService::signalLogout, m_commitWorker, &KorvoMessageCommitThread::slotLogout, queued);
    connect(this, &KorvoMessageService::signalLogout, m_sendWorker, &KorvoMessageSendThread::slotLogout, queued);
    connect(this, &KorvoMessageService::signalResetNetwork, m_downloadWorker,
            &KorvoMessageDownloadThread::slotResetNetwork, queued);
    connect(this, &KorvoMessageService::signalResetNetwork, m_commitWorker,
            &KorvoMessageCommitThread::slotResetNetwork, queued);
    connect(this, &KorvoMessageService::signalResetNetwork, m_sendWorker, &KorvoMessageSendThread::slotResetNetwork,
            queued);
    connect(this, &KorvoMessageService::signalMessageDownload, m_downloadWorker,
            &KorvoMessageDownloadThread::slotMessageDownloadRequest, queued);
    connect(m_downloadWorker, &KorvoMessageDownloadThread::signalMessageCommit, m_commitWorker,
            &KorvoMessageCommitThread::slotCommitRequest, queued);
    connect(this, &KorvoMessageService::signalCommitMessage, m_commitWorker,
            &KorvoMessageCommitThread::slotCommitMessage, queued);
    connect(this, &KorvoMessageService::signalCommitDeviceSync, m_commitWorker,
            &KorvoMessageCommitThread::slotCommitDeviceSync, queued);
    connect(this, &KorvoMessageService::signalCommitSendConfirm, m_commitWorker,
            &KorvoMessageCommitThread::slotCommitSendConfirm, queued);
    connect(this, &KorvoMessageService::signalCacheMessages, m_commitWorker,
            &KorvoMessageCommitThread::slotCacheMessages, queued);
    connect(this, &KorvoMessageService::signalMakeRequestLegacy, m_commitWorker,
            &KorvoMessageCommitThread::slotMakeRequest, queued);
    connect(this, &KorvoMessageService::signalMessageSend, m_sendWorker,
            &KorvoMessageSendThread::slotMessageSendRequest, queued);
    connect(this, &KorvoMessageService::signalActivateResendWatchdog, m_sendWorker,
            &KorvoMessageSendThread::slotActivateResendWatchdog, queued);
    connectSendWorkerReports();
    for (QThread *thread : {&m_sendThread, &m_downloadThread, &m_commitThread})
        connect(thread, &QThread::finished, this, [this] { holdUntilEveryThreadEnds(); }, Qt::DirectConnection);

    m_sendThread.start(QThread::InheritPriority);
    m_downloadThread.start(QThread::InheritPriority);
    m_commitThread.start(QThread::InheritPriority);
}

// The send worker reports through its own signals; they run on its thread,
// as the other workers' direct calls do.
void KorvoMessageService::connectSendWorkerReports()
{
    const auto direct = Qt::DirectConnection;
    connect(
            m_sendWorker, &KorvoMessageSendThread::signalWorkerStateChanged, this,
            [this](int state, int reason) {
                // Its loginState() takes the worker's lock, which the worker
                // holds while it reports: keep the reported state instead.
                m_sendWorkerState = state;
                workerStateChanged(state, static_cast<KorvoStatusReason>(reason));
            },
            direct);
    connect(
            m_sendWorker, &KorvoMessageSendThread::signalClearPendingDownloads, this,
            [this] { clearPendingDownloads(); }, direct);
    connect(m_sendWorker, &KorvoMessageSendThread::signalMessageSendSwitchboard, this,
            &KorvoMessageService::signalMessageSendSwitchboard, direct);
    connect(m_sendWorker, &KorvoMessageSendThread::signalSuspendedAccount, this,
            &KorvoMessageService::signalSuspendedAccount, direct);
    connect(m_sendWorker, &KorvoMessageSendThread::signalComplianceFailure, this,
            &KorvoMessageService::signalComplianceFailure, direct);
}

// ---- login, logout and the service state ----

bool KorvoMessageService::login(KorvoSession *session, bool startOutboxService)
{
    m_host->taskServiceLogin();
    setupMlsHandler();
    emit signalLogin(session, startOutboxService);
    return true;
}

bool KorvoMessageService::logout(KorvoSession *session, KorvoStatusReason reason, bool recoverService)
{
    if (reason == ReasonShutDown) {
        QWriteLocker locker(&m_lock);
        setState(StateShutDown);
    }
    emit signalLogout(session, reason, recoverService);
    return true;
}

bool KorvoMessageService::isReady() const
{
    QReadLocker locker(&m_lock);
    return m_downloadWorker->state() == ThreadLoggedIn && m_commitWorker->state() == ThreadLoggedIn
            && m_sendWorkerState == ThreadLoggedIn && (m_host->mlsServiceSetting() != 0 || hasMlsHandler());
}

void KorvoMessageService::workerStateChanged(int type, KorvoStatusReason reason)
{
    QWriteLocker locker(&m_lock);
    int next = m_state;
    const bool mlsOn = m_host->mlsServiceSetting() == 0;
    if (type == 1) {
        if (m_downloadWorker->state() == ThreadLoggedIn && m_commitWorker->state() == ThreadLoggedIn
            && m_sendWorkerState == ThreadLoggedIn && (!mlsOn || hasMlsHandler())) {
            qInfo().noquote() << logPrefix() + threadStateName(ThreadLoggedIn) + QStringLiteral(".");
            KorvoSession::serviceLogin(QStringLiteral("MessageService"));
            next = StateLoggedIn;
        }
    } else if (type == 2) {
        if (m_downloadWorker->state() == ThreadLoggedOut && m_commitWorker->state() == ThreadLoggedOut
            && m_sendWorkerState == ThreadLoggedOut && !mlsOn) {
            qInfo().noquote() << logPrefix() + threadStateName(ThreadLoggedOut) + QStringLiteral(".");
            KorvoSession::serviceLogout(QStringLiteral("MessageService"));
            next = StateLoggedOut;
        }
    }
    if (next == m_state)
        return;
    setState(next);
    if (KorvoSessionState::activeSession() && !KorvoSessionState::sessionClosed())
        emit signalState(static_cast<KorvoServiceState>(next), reason);
}

// ---- hand-offs to the workers ----

int KorvoMessageService::messageDownload(KorvoSession *session, const QList<KorvoInbox *> &messages,
                                         KorvoApplicationState appContext)
{
    QWriteLocker locker(&m_lock);
    for (KorvoInbox *message : messages) {
        if (!message)
            continue;
        // Not written until its body has been downloaded.
        message->persist = false;
        m_pendingDownloads.append(message);
    }
    if (!m_pendingDownloads.isEmpty())
        emit signalMessageDownload(session, appContext);
    return messages.size();
}

bool KorvoMessageService::messageSend(KorvoSendContext *context, bool autoDelete)
{
    if (!context || !m_sendWorker)
        return false;
    context->autoDelete = autoDelete;
    emit signalMessageSend(context);
    return true;
}

bool KorvoMessageService::activateResendWatchdog(int interval)
{
    if (!m_sendWorker)
        return false;
    emit signalActivateResendWatchdog(interval);
    return true;
}

KorvoMessageResendMgr *KorvoMessageService::resendMgr() const
{
    return m_sendWorker ? m_sendWorker->resendManager() : nullptr;
}

bool KorvoMessageService::commitMessage(KorvoSession *session, KorvoApplicationState appContext, KorvoInbox *inbox,
                                        KorvoUserValidateUpdate *validationContext)
{
    if (!m_commitWorker)
        return false;
    emit signalCommitMessage(session, appContext, inbox, validationContext);
    return true;
}

bool KorvoMessageService::commitMessageMls(KorvoSession *, KorvoApplicationState, const KorvoSwitchboardMetadata &,
                                           const QByteArray &)
{
    return false;
}

bool KorvoMessageService::commitDeviceSync(KorvoApplicationState appContext, const KorvoDeviceSyncList &reports)
{
    if (!m_commitWorker)
        return false;
    emit signalCommitDeviceSync(appContext, reports);
    return true;
}

bool KorvoMessageService::commitSendConfirm(KorvoApplicationState appContext, KorvoSendContext *context,
                                            KorvoOutbox *outbox)
{
    if (!m_commitWorker)
        return false;
    emit signalCommitSendConfirm(appContext, context, outbox);
    return true;
}

bool KorvoMessageService::cacheMessages(KorvoConvo *convo, int viewPortIndex)
{
    if (!m_commitWorker)
        return false;
    emit signalCacheMessages(convo, viewPortIndex);
    return true;
}

void KorvoMessageService::failRequest(KorvoRequestContext *context, bool autoDelete)
{
    if (!context)
        return;
    if (autoDelete) {
        context->deleteLater();
        return;
    }
    const QString text = QString::fromLatin1(kLoggedOutText);
    qCritical().noquote() << context->typeName() + QStringLiteral(": ") + text;
    context->errorText = text;
    context->apiStatus = -100;
    context->handleNetworkError(true);
}

bool KorvoMessageService::makeRequestLegacy(KorvoRequestContext *context, bool autoDelete)
{
    if (!context)
        return false;
    if (!m_commitWorker || m_commitWorker->state() != ThreadLoggedIn) {
        failRequest(context, autoDelete);
        return false;
    }
    context->autoDelete = autoDelete;
    emit signalMakeRequestLegacy(context);
    return true;
}

bool KorvoMessageService::makeRequestMls(KorvoRequestContext *context, bool autoDelete)
{
    // No MLS handler exists, so nothing can take an MLS request.
    failRequest(context, autoDelete);
    return false;
}

bool KorvoMessageService::resetNetwork()
{
    emit signalResetNetwork();
    return true;
}

bool KorvoMessageService::flushMessaging(KorvoSession *)
{
    if (!m_commitWorker || m_commitWorker->syncState() != OnLoginSyncStart)
        return false;
    qInfo().noquote() << logPrefix() + QStringLiteral("FLUSH MESSAGING: state = ")
            + appStateName(m_commitWorker->syncState());
    return m_commitWorker->saveNow();
}

// ---- MLS wiring points: there is no MLS handler ----

void KorvoMessageService::setupMlsHandler()
{
    if (m_host->mlsServiceSetting() != 0)
        return;
    qInfo().noquote() << logPrefix() + QStringLiteral("MLS service requested, but this client has no MLS handler.");
}

void KorvoMessageService::mlsChatSync(const QString &chatId)
{
    if (!hasMlsHandler() || chatId.isEmpty())
        return;
    QString id = chatId;
    if (id.startsWith(QLatin1Char('G')) || id.startsWith(QLatin1Char('S')))
        id.remove(0, 1);
    qDebug().noquote() << logPrefix() + QStringLiteral("MLS chat sync.");
    emit signalMlsChatSync(id);
}

bool KorvoMessageService::chatUpgrade(KorvoConvo *)
{
    return false;
}

bool KorvoMessageService::chatDowngrade(KorvoConvo *)
{
    return false;
}

bool KorvoMessageService::chatDowngradeSync(KorvoConvo *)
{
    return false;
}

bool KorvoMessageService::chatResync(KorvoConvo *)
{
    return false;
}

bool KorvoMessageService::chatCleanup(KorvoConvo *)
{
    return false;
}

bool KorvoMessageService::chatCreateDm(KorvoUser *, int, int, const QString &)
{
    return false;
}

bool KorvoMessageService::privateChatRecreate()
{
    return false;
}

bool KorvoMessageService::updateChatNotifications(KorvoConvo *, bool)
{
    return false;
}

bool KorvoMessageService::enableMlsService(KorvoSession *)
{
    qInfo().noquote() << logPrefix() + QStringLiteral("MLS service enabled.");
    if (!m_host->switchboardLoggedIn())
        return false;
    m_host->taskServiceLogin();
    setupMlsHandler();
    return true;
}

bool KorvoMessageService::disableMlsService(KorvoSession *, int mode)
{
    qInfo().noquote() << logPrefix() + QStringLiteral("MLS service disabled.");
    if (m_host->switchboardLoggedIn())
        return true;
    if (mode == 2)
        mlsDataWipe();
    return false;
}

bool KorvoMessageService::mlsDataWipe()
{
    const QThread *thread = QThread::currentThread();
    const QString name = thread && !thread->objectName().isEmpty() ? thread->objectName()
                                                                     : QStringLiteral("MlsLibraryThread");
    qInfo().noquote() << QStringLiteral("MLS SERVICE: ") + name + QStringLiteral(", MLS service data wipe.");
    return true;
}

bool KorvoMessageService::serviceReset(KorvoSession *)
{
    return false;
}

bool KorvoMessageService::serviceSuspend(KorvoSession *)
{
    return false;
}

QByteArray KorvoMessageService::getOtherFingerprint(KorvoUser *)
{
    qCritical().noquote() << logPrefix() + QStringLiteral("getOtherFingerprint, invalid MLS client.");
    return {};
}

QByteArray KorvoMessageService::getOwnFingerPrint(KorvoSession *)
{
    qCritical().noquote() << logPrefix() + QStringLiteral("getOwnFingerPrint, invalid MLS client.");
    return {};
}

bool KorvoMessageService::verifyUser(KorvoUser *, const QByteArray &)
{
    qCritical().noquote() << logPrefix() + QStringLiteral("verifyUser, invalid MLS client.");
    return false;
}

void KorvoMessageService::unverifyUser(KorvoUser *)
{
    qCritical().noquote() << logPrefix() + QStringLiteral("unverifyUser, invalid MLS client.");
}

// ---- diagnostics ----

bool KorvoMessageService::isClientOnline() const
{
    if (!m_commitWorker)
        return false;
    const int state = m_commitWorker->syncState();
    return state == OnNormal || state == OnLoginSyncEnd;
}

int KorvoMessageService::commitSyncState() const
{
    return m_commitWorker ? m_commitWorker->syncState() : NotAvailable;
}

QString KorvoMessageService::commitSyncReport() const
{
    return m_commitWorker ? m_commitWorker->syncReport() : QString();
}

qint64 KorvoMessageService::totalInboxMessagesReceived() const
{
    return m_commitWorker ? m_commitWorker->totalInboxMessagesReceived.load() : 0;
}

qint64 KorvoMessageService::totalReadSyncReceived() const
{
    return m_commitWorker ? m_commitWorker->totalReadSyncReceived.load() : 0;
}

qint64 KorvoMessageService::totalReadSyncSent() const
{
    return m_commitWorker ? m_commitWorker->totalReadSyncSent.load() : 0;
}

void KorvoMessageService::countInboxMessageReceived()
{
    if (m_commitWorker)
        ++m_commitWorker->totalInboxMessagesReceived;
}

void KorvoMessageService::countReadSyncReceived()
{
    if (m_commitWorker)
        ++m_commitWorker->totalReadSyncReceived;
}

void KorvoMessageService::countReadSyncSent()
{
    if (m_commitWorker)
        ++m_commitWorker->totalReadSyncSent;
}

// ---- pending downloads ----

QList<QPointer<KorvoInbox>> KorvoMessageService::takePendingDownloads(int &jobId)
{
    QWriteLocker locker(&m_lock);
    jobId = m_jobCounter++;
    QList<QPointer<KorvoInbox>> taken;
    taken.swap(m_pendingDownloads);
    return taken;
}

QSharedPointer<KorvoDownloadJobContext> KorvoMessageService::takeDownloadJob(KorvoSession *session,
                                                                            KorvoApplicationState trigger)
{
    QWriteLocker locker(&m_lock);
    if (m_pendingDownloads.isEmpty())
        return {};
    QList<QPointer<KorvoInbox>> taken;
    taken.swap(m_pendingDownloads);
    return QSharedPointer<KorvoDownloadJobContext>(
            new KorvoDownloadJobContext(m_jobCounter++, session, taken, trigger));
}

void KorvoMessageService::returnPendingDownloads(const QList<QPointer<KorvoInbox>> &messages)
{
    QWriteLocker locker(&m_lock);
    QList<QPointer<KorvoInbox>> merged;
    for (const QPointer<KorvoInbox> &message : messages) {
        if (message && !message->deleted)
            merged.append(message);
    }
    merged += m_pendingDownloads;
    m_pendingDownloads.swap(merged);
}

void KorvoMessageService::clearPendingDownloads()
{
    QWriteLocker locker(&m_lock);
    for (const QPointer<KorvoInbox> &message : std::as_const(m_pendingDownloads)) {
        if (message)
            KorvoDBObject::scheduleReap(message);
    }
    m_pendingDownloads.clear();
    m_jobCounter = 0;
}

int KorvoMessageService::pendingDownloadCount() const
{
    QReadLocker locker(&m_lock);
    return m_pendingDownloads.size();
}

qint64 KorvoMessageService::lowestPendingDownloadMsn() const
{
    // Under the lock a job is made with: no message is between the two.
    QReadLocker locker(&m_lock);
    qint64 lowest = std::numeric_limits<qint64>::max();
    for (const QPointer<KorvoInbox> &message : m_pendingDownloads) {
        if (message && !message->deleted && message->serverMSN > 0)
            lowest = qMin(lowest, message->serverMSN);
    }
    return qMin(lowest, KorvoDownloadJobContext::lowestQueuedMsn());
}

} // namespace KorvoCore
