#include "messageservice/KorvoMessageCommitThread.h"

#include "messageservice/KorvoCommitModel.h"
#include "messageservice/KorvoDecodeAhead.h"
#include "messageservice/KorvoDownloadJobContext.h"
#include "messageservice/KorvoMsgDownloadContext.h"
#include "messageservice/KorvoInboxMarks.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceHost.h"

#include "database/KorvoDBObject.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUnlockAssist.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "transport/KorvoRequestContext.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <limits>

namespace KorvoCore {

using namespace KorvoMessageServiceTypes;

namespace {

constexpr int kRotationIntervalMs = 30000;
constexpr int kClearPendingJobsMs = 20000;
constexpr int kRoomValidityKey = 34;
// Backlog messages decoded ahead per pool thread before the oldest is committed.
constexpr int kDecodeAheadPerThread = 4;

QString prefix()
{
    return logPrefix();
}

} // namespace

KorvoMessageCommitThread::KorvoMessageCommitThread(QThread *thread, KorvoMessageService *service)
    : m_service(service)
{
    const KorvoMessageServiceHost &host = service->host();
    m_reducedMode = host.runtimeMode() == 2;
    m_blockSize = m_reducedMode ? 500 : 1000;
    thread->setObjectName(QStringLiteral("KorvoMessageSvcThread"));
    moveToThread(thread);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
}

KorvoMessageCommitThread::~KorvoMessageCommitThread()
{
    m_decodeAhead.reset();
    delete m_keyRotationTimer;
    qInfo().noquote() << prefix() + QStringLiteral("Worker Destroyed.");
}

void KorvoMessageCommitThread::setModel(KorvoCommitModel *model)
{
    m_model = model;
}

KorvoCommitModel &KorvoMessageCommitThread::model()
{
    if (m_model)
        return *m_model;
    if (!m_defaultModel)
        m_defaultModel = std::make_unique<KorvoCommitModel>();
    return *m_defaultModel;
}

KorvoDecodeAhead &KorvoMessageCommitThread::decodeAhead()
{
    if (!m_decodeAhead)
        m_decodeAhead = std::make_unique<KorvoDecodeAhead>();
    return *m_decodeAhead;
}

QString KorvoMessageCommitThread::syncReport() const
{
    return m_syncSummary;
}

QString KorvoMessageCommitThread::chatStateUpdateFlagsText(int flags)
{
    static const struct
    {
        int bit;
        const char *name;
    } names[] = {{0x01, "ADD_USER"},          {0x02, "REMOVE_USER"},     {0x08, "LEAVE_CHAT"},
                 {0x04, "DELETE_CHAT"},       {0x10, "SEND_MESSAGE"},    {0x20, "MODIFY_USER_ROLE"},
                 {0x40, "MODIFY_TITLE_DESCRIPTION"}, {0x80, "MODIFY_EPHEMERALITY"},
                 {0x100, "MODIFY_PINNED_FILES"}};
    QString text;
    for (const auto &entry : names) {
        if (flags & entry.bit)
            text += QLatin1String(entry.name) + QStringLiteral(" | ");
    }
    return text;
}

bool KorvoMessageCommitThread::isNeverStoredType(int type, bool storeControlTypes)
{
    switch (type) {
    case 4006:
    case 4007:
    case 4013:
    case 4015:
    case 4016:
    case 9200:
        return true;
    case 4005:
    case 4011:
    case 4012:
    case 4014:
    case 4017:
    case 9000:
    case 9100:
        return !storeControlTypes;
    default:
        return false;
    }
}

// ---- login and logout ----

void KorvoMessageCommitThread::resetSyncCounters()
{
    m_clearTimerArmed = false;
    m_pendingJobsHighWatermark = 0;
    m_syncState = OnNormal;
    m_syncMessageCount = 0;
    m_syncElapsedMs = 0;
    m_syncRate = 0;
    m_syncEndDeferred = false;
    m_syncStartMarked = false;
    m_lastDroppedMsn = 0;
    m_keysToRotate = 0;
    m_publishCount = 0;
    m_lastDroppedMessageId.clear();
}

void KorvoMessageCommitThread::slotLogin(KorvoSession *session)
{
    QWriteLocker locker(&m_lock);
    if (m_state == ThreadLoggedIn)
        return;
    m_state = ThreadLoggedIn;
    m_session = session;
    qInfo().noquote() << prefix() + threadStateName(ThreadLoggedIn);
    m_service->workerStateChanged(1, ReasonLogout);
    m_keyRotationTimer = new QTimer;
    m_keyRotationTimer->setTimerType(Qt::PreciseTimer);
    m_keyRotationTimer->setInterval(kRotationIntervalMs);
    connect(m_keyRotationTimer, &QTimer::timeout, this, &KorvoMessageCommitThread::onRotationTick);
    m_keyRotationTimer->start();
    m_heldMessages.clear();
    m_pendingValidations.clear();
    resetSyncCounters();
}

void KorvoMessageCommitThread::slotLogout(KorvoSession *session, KorvoStatusReason reason)
{
    if (isMlsOnlyReason(reason))
        return;
    drainWaiting();
    QWriteLocker locker(&m_lock);
    if (m_state == ThreadLoggedIn) {
        if (session)
            m_session = session;
        flush(OnFlushNoAck, false, false);
        if (m_decodeAhead)
            m_decodeAhead->clear();
        m_service->clearPendingDownloads();
        KorvoDownloadJobContext::clearPendingDownloadJobs();
        m_arrivals.clear();
        delete m_keyRotationTimer;
        m_keyRotationTimer = nullptr;
        m_state = ThreadLoggedOut;
        m_service->workerStateChanged(2, reason);
    }
    resetSyncCounters();
}

void KorvoMessageCommitThread::slotResetNetwork()
{
}

// ---- received messages ----

void KorvoMessageCommitThread::changeTrigger(int trigger)
{
    if (trigger == m_syncState)
        return;
    // During the log-on backlog the routing's record saves wait for the
    // block saves; leaving it writes what waits and saves at once again.
    if (trigger == OnLoginSyncStart || m_syncState == OnLoginSyncStart) {
        if (!m_reducedMode)
            model().deferRecordSaves(trigger == OnLoginSyncStart);
        decodeAhead().setActive(trigger == OnLoginSyncStart);
    }
    m_syncState = trigger;
    emit m_service->signalAppStateChange(trigger);
    emit m_service->signalClientSynced(trigger == OnLoginSyncEnd || trigger == OnNormal);
}

void KorvoMessageCommitThread::slotCommitMessage(KorvoSession *session, KorvoApplicationState appState,
                                                 KorvoInbox *msg, KorvoUserValidateUpdate *context)
{
    drainWaiting();
    commitMessage(session, appState, msg, context);
}

void KorvoMessageCommitThread::commitMessage(KorvoSession *session, KorvoApplicationState appState,
                                             KorvoInbox *msg, KorvoUserValidateUpdate *context)
{
    if (m_state != ThreadLoggedIn) {
        qWarning().noquote() << prefix()
                + QStringLiteral("Request could not be completed, message service is logged out, syncState = ")
                + appStateName(appState);
        return;
    }
    if (!m_service->host().skipReadinessTest() && !m_service->isReady()) {
        qWarning().noquote() << prefix() + QStringLiteral("Forced logout, syncState = ") + appStateName(appState);
        slotLogout(session, ReasonLogout);
        return;
    }
    if (session)
        m_session = session;
    switch (appState) {
    case OnLoginSyncStart:
        ++m_syncMessageCount;
        if (m_syncState == OnLoginSyncStart) {
            queueInbox(msg);
        } else {
            changeTrigger(OnLoginSyncStart);
            if (!m_syncStartMarked)
                model().markSyncStart();
            m_syncStartMarked = false;
            queueInbox(msg);
            emit m_service->signalDownloadAtLoginStart();
        }
        break;
    case OnLoginSyncEnd:
        downloadSyncEnd(OnLoginSyncEnd);
        break;
    case OnFlushWithAck:
        flush(OnFlushWithAck, true, true);
        break;
    case OnFlushNoAck:
        flush(OnFlushNoAck, false, true);
        break;
    case OnSenderValidation:
        commitValidation(context);
        break;
    default:
        if (!m_syncEndDeferred) {
            m_syncMessageCount = 0;
            changeTrigger(appState);
        }
        queueInbox(msg);
        break;
    }
}

void KorvoMessageCommitThread::queueInbox(KorvoInbox *message)
{
    if (!message)
        return;
    if (KorvoInboxMarks::heldForSenderValidation(message)) {
        if (KorvoInboxMarks::issuedValidation(message)) {
            m_pendingValidations.insert(message->senderUser.data(), message->senderAppID);
            qInfo().noquote() << QStringLiteral(
                                     "MESSAGE COMMIT VALIDATION REQUEST: Pending Sender Validation Requests Remaining: ")
                    + QString::number(m_pendingValidations.size());
        }
        m_heldMessages.append(message);
        return;
    }
    KorvoInboxMarks::setProcessed(message, true);
    if (m_heldMessages.isEmpty())
        processInbox(message);
    else
        m_heldMessages.append(message);
}

void KorvoMessageCommitThread::retire(KorvoInbox *message)
{
    if (!message)
        return;
    if (m_decodeAhead)
        m_decodeAhead->forget(message);
    // A shared record of the switchboard goes with its last share.
    if (m_arrivals.contains(message)) {
        message->markDeleted();
        m_arrivals.remove(message);
        return;
    }
    KorvoDBObject::scheduleReap(message);
}

void KorvoMessageCommitThread::processInbox(KorvoInbox *message)
{
    if (!message)
        return;
    m_lastSession = message->session;
    // While the log-on backlog arrives the block save writes the message; the
    // record's own saves during its decode and dispatch would each write the
    // row once more, in a transaction of its own.
    const bool deferWrites = m_syncState == OnLoginSyncStart && !m_reducedMode && message->persist;
    if (deferWrites)
        message->persist = false;
    // The unlock takes what the pool prepared for this message.
    if (m_decodeAhead) {
        m_decodeAhead->makeCurrent(message);
        KorvoUnlockAssist::setCurrent(m_decodeAhead.get());
    }
    const bool dropped = decodeAndDispatch(*message);
    if (m_decodeAhead) {
        KorvoUnlockAssist::setCurrent(nullptr);
        m_decodeAhead->dropCurrent();
    }
    if (deferWrites)
        message->persist = true;
    if (dropped) {
        if (message->serverMSN > m_lastDroppedMsn) {
            m_lastDroppedMsn = message->serverMSN;
            m_lastDroppedMessageId = message->msgID;
        }
        retire(message);
    }
    saveMessages(false, true);
}

bool KorvoMessageCommitThread::decodeAndDispatch(KorvoInbox &message)
{
    if (message.deleted || message.msgID == QStringLiteral("0"))
        return true;
    const KorvoDecodeResult result = model().decode(message);
    bool kept = false;
    if (result.status != 1 || result.errorKind != 0) {
        model().logSenderValidation(message, result);
    } else {
        int msgClass = message.msgClass;
        if (msgClass == KorvoMessage::kUnknownClass)
            msgClass = KorvoMessage::msgClassForType(message.type);
        if (msgClass >= 0 && msgClass <= 7) {
            kept = msgClass == 0 || msgClass == 3 || m_reducedMode || !model().blockedSenderDropped(message);
        }
    }
    message.packet.clear();
    if (!kept)
        return true;
    if (!m_reducedMode) {
        if (model().expired(message)) {
            emit m_service->signalDownloadAtLoginUpdate(int(m_syncMessageCount));
            return true;
        }
        emit m_service->signalDownloadAtLoginUpdate(int(m_syncMessageCount));
    }
    model().processInbox(message);
    if (!m_reducedMode
        && (m_syncState == OnNormal || m_syncState == OnLoginSyncStart || m_syncState == OnLoginSyncEnd)) {
        model().flushListUpdate(message);
    }
    return !addToSaveBatch(message);
}

bool KorvoMessageCommitThread::addToSaveBatch(KorvoInbox &message)
{
    KorvoMessage *target = model().saveTarget(message);
    if (!target || target->deleted || isNeverStoredType(target->type, m_service->host().storeControlTypes()))
        return false;
    if (m_reducedMode) {
        m_publishBatch.append(target);
        m_publishMaxMsn = qMax(m_publishMaxMsn, target->serverMSN);
        return true;
    }
    if (target->id == -1)
        m_insertBatch.append(target);
    else
        m_updateBatch.append(target);
    target->dirty = true;
    model().notifyAdded(*target);
    return true;
}

const KorvoMessageSession *KorvoMessageCommitThread::batchSession() const
{
    for (const auto *batch : {&m_insertBatch, &m_updateBatch, &m_publishBatch}) {
        for (const QPointer<KorvoMessage> &message : *batch) {
            if (message && message->session)
                return message->session;
        }
    }
    return m_lastSession;
}

namespace {

// Drops the rows a bulk write stored and keeps the others for the next save.
void keepUnwritten(QList<QPointer<KorvoMessage>> &batch, bool inserted)
{
    QList<QPointer<KorvoMessage>> left;
    for (const QPointer<KorvoMessage> &message : batch) {
        if (!message || message->deleted)
            continue;
        const bool written = inserted ? message->id != -1 : !message->dirty;
        if (!written)
            left.append(message);
    }
    batch = left;
}

} // namespace

bool KorvoMessageCommitThread::saveMessages(bool force, bool finalize)
{
    const int batched = m_reducedMode ? m_publishBatch.size() : m_insertBatch.size() + m_updateBatch.size();
    if (m_syncState == OnLoginSyncStart && !force && batched < m_blockSize)
        return false;
    const KorvoMessageSession *session = batchSession();
    int saved = 0;
    if (!m_reducedMode) {
        const int toInsert = m_insertBatch.size();
        const int toUpdate = m_updateBatch.size();
        const int inserted = toInsert ? model().bulkInsert(m_insertBatch, session) : 0;
        const int updated = toUpdate ? model().bulkUpdate(m_updateBatch, session) : 0;
        if (inserted < toInsert) {
            qWarning().noquote() << prefix()
                    + QStringLiteral("Could not complete database bulk insert, only %1/%2 messages inserted.")
                              .arg(inserted)
                              .arg(toInsert);
        }
        if (updated < toUpdate) {
            qWarning().noquote() << prefix()
                    + QStringLiteral("Could not complete database bulk update, only %1/%2 messages updated.")
                              .arg(updated)
                              .arg(toUpdate);
        }
        saved = qMax(inserted, 0) + qMax(updated, 0);
        // A short write keeps its unwritten rows for the next save instead of
        // losing them; the last sequence number stays below them meanwhile.
        if (inserted < toInsert)
            keepUnwritten(m_insertBatch, true);
        else
            m_insertBatch.clear();
        if (updated < toUpdate)
            keepUnwritten(m_updateBatch, false);
        else
            m_updateBatch.clear();
        model().saveDeferredRecords();
    } else {
        saved = m_publishBatch.size();
        if (model().lastServerMSN(session) < m_publishMaxMsn)
            model().setLastServerMSN(session, m_publishMaxMsn);
    }
    // The block's key pairs are marked used before the key rotation below.
    if (m_decodeAhead)
        m_decodeAhead->blockSaved();
    applyLastDropped(session);
    if (finalize) {
        if (m_reducedMode && !m_publishBatch.isEmpty()) {
            if (m_syncState != OnNormal) {
                qInfo().noquote() << prefix()
                        + QStringLiteral("published cache commit #%1 (block size: %2)")
                                  .arg(m_publishCount)
                                  .arg(m_publishBatch.size());
            }
            ++m_publishCount;
        }
        m_keysToRotate += saved;
        if (!m_reducedMode) {
            if (m_syncState != OnNormal || force) {
                qInfo().noquote() << prefix()
                        + QStringLiteral("Save completed, State = %1, Thread State = %2, Actual Saved = %3, Last MSN = %4")
                                  .arg(appStateName(m_syncState), threadStateName(m_state))
                                  .arg(saved)
                                  .arg(model().lastServerMSN(session));
                rotationRequest();
            } else if (m_keysToRotate >= model().keyPoolSize()) {
                rotationRequest();
            }
        } else if (m_syncState == OnNormal ? m_keysToRotate >= model().keyPoolSize() : force) {
            rotationRequest();
        }
    }
    if (m_reducedMode) {
        m_publishBatch.clear();
        m_publishMaxMsn = 0;
    }
    return true;
}

qint64 KorvoMessageCommitThread::lowestUnsavedMsn() const
{
    qint64 lowest = std::numeric_limits<qint64>::max();
    for (const QPointer<KorvoInbox> &message : m_heldMessages) {
        if (message && !message->deleted && message->serverMSN > 0)
            lowest = qMin(lowest, message->serverMSN);
    }
    for (const auto *batch : {&m_insertBatch, &m_updateBatch}) {
        for (const QPointer<KorvoMessage> &message : *batch) {
            if (message && !message->deleted && message->serverMSN > 0)
                lowest = qMin(lowest, message->serverMSN);
        }
    }
    return qMin(lowest, m_service->lowestPendingDownloadMsn());
}

void KorvoMessageCommitThread::applyLastDropped(const KorvoMessageSession *session)
{
    const qint64 current = model().lastServerMSN(session);
    if (current == 0 || current >= m_lastDroppedMsn)
        return;
    // Never past an item that is still held or unsaved: after a crash the
    // server sends everything above the last number again.
    const qint64 unsaved = lowestUnsavedMsn();
    const qint64 target = unsaved <= m_lastDroppedMsn ? unsaved - 1 : m_lastDroppedMsn;
    if (target <= current)
        return;
    if (!model().setLastServerMSN(session, target)) {
        qCritical().noquote() << prefix()
                + QStringLiteral("SET LAST MSN ERROR (Last Deleted Check): For SrvMsgID = ")
                + m_lastDroppedMessageId + QStringLiteral("(deleted)");
    }
}

void KorvoMessageCommitThread::noteDroppedMsn(qint64 msn, const QString &serverMessageId)
{
    if (msn <= m_lastDroppedMsn)
        return;
    m_lastDroppedMsn = msn;
    m_lastDroppedMessageId = serverMessageId;
    applyLastDropped(batchSession());
}

bool KorvoMessageCommitThread::saveNow()
{
    return saveMessages(true, true);
}

void KorvoMessageCommitThread::rotationRequest()
{
    if (m_keysToRotate == 0)
        return;
    model().requestKeys(m_keysToRotate, true);
    m_keysToRotate = 0;
    if (m_keyRotationTimer)
        m_keyRotationTimer->start();
}

void KorvoMessageCommitThread::onRotationTick()
{
    if (m_syncState != OnNormal && m_syncState != OnLoginSyncEnd)
        return;
    model().requestKeys(0, true);
    m_keysToRotate = 0;
    if (m_keyRotationTimer)
        m_keyRotationTimer->start();
}

void KorvoMessageCommitThread::slotCheckRotateKeys(bool autoCalculateKeysNeeded)
{
    drainWaiting();
    if (m_keysToRotate == 0 && !autoCalculateKeysNeeded)
        return;
    model().requestKeys(autoCalculateKeysNeeded ? 0 : m_keysToRotate, true);
    m_keysToRotate = 0;
    if (m_keyRotationTimer)
        m_keyRotationTimer->start();
}

// ---- flush and the end of the log-on sync ----

void KorvoMessageCommitThread::flush(int trigger, bool announce, bool finalize)
{
    changeTrigger(trigger);
    saveMessages(true, finalize);
    m_deviceSyncReports = KorvoDeviceSyncList();
    m_pendingValidations.clear();
    const QList<QPointer<KorvoInbox>> held = m_heldMessages;
    m_heldMessages.clear();
    for (const QPointer<KorvoInbox> &message : held)
        retire(message);
    m_syncMessageCount = 0;
    if (announce)
        emit m_service->signalDownloadFlushComplete(m_session);
    qInfo().noquote() << QStringLiteral("MESSAGE COMMIT FLUSH: completed");
}

void KorvoMessageCommitThread::downloadSyncEnd(int trigger)
{
    if (!m_heldMessages.isEmpty()) {
        m_syncEndDeferred = true;
        return;
    }
    m_syncEndDeferred = false;
    emit m_service->signalDownloadAtLoginUpdate(int(m_syncMessageCount));
    changeTrigger(trigger);
    m_syncSummary = QString::number(m_syncMessageCount) + QStringLiteral(" messages downloaded");
    if (m_syncMessageCount != 0) {
        m_syncElapsedMs = m_service->host().profiling() ? model().syncElapsedMs() : 0;
        m_syncRate = m_syncElapsedMs == 0 ? -1.0 : double(m_syncMessageCount) / (double(m_syncElapsedMs) / 1000.0);
        m_syncSummary += QStringLiteral(", %1 milliseconds, %2 msgs/sec.")
                                 .arg(m_syncElapsedMs)
                                 .arg(QString::number(m_syncRate, 'g', 6));
    } else {
        m_syncElapsedMs = 0;
        m_syncRate = 0;
        m_syncSummary += QStringLiteral(".");
    }
    qInfo().noquote() << QStringLiteral("MESSAGE SERVICE SYNC_END: Download Sync Completed, ") + m_syncSummary;
    emit m_service->signalDownloadAtLoginEnd(m_session, m_syncRate);
    saveMessages(true, true);
    applyDeviceSyncReports();
    finishSync();
}

// The housekeeping the backlog held back, the backups among it.
void KorvoMessageCommitThread::finishSync()
{
    model().flushAllListUpdates();
    m_service->host().setConvoBackupHeld(false);
    if (!m_reducedMode && model().convoBackupNeeded())
        model().scheduleConvoBackup(m_lastSession);
    m_service->host().setContactBackupHeld(false);
    if (!m_reducedMode)
        m_service->host().submitContactBackupIfNeeded();
    m_syncMessageCount = 0;
    model().keyPairMaintenance(m_lastSession);
    model().purgeMigrationRoutes();
}

// ---- sender validation results ----

void KorvoMessageCommitThread::commitValidation(KorvoUserValidateUpdate *context)
{
    if (!context)
        return;
    if (context->apiStatus != 0 || context->result != 1) {
        context->deleteLater();
        return;
    }
    KorvoDBObject *sender = context->users.isEmpty() ? nullptr : static_cast<KorvoDBObject *>(context->users.first());
    if (!sender) {
        qCritical().noquote() << prefix()
                + QStringLiteral("Invalid sender instance returned from user validation response.");
        context->deleteLater();
        return;
    }
    if (context->parameters.value(kRoomValidityKey).toBool()) {
        qInfo().noquote() << prefix() + QStringLiteral("Updating the room validity");
        if (auto *user = qobject_cast<KorvoUser *>(sender)) {
            const QList<KorvoUser *> refresh = model().updateRoomValidity(*user);
            if (!refresh.isEmpty())
                model().refreshUsers(refresh);
        }
    }
    senderValidationDone(sender);
    // The front message is released only by its own sender's result, which
    // just marked it processed; a later message's result releases nothing.
    {
        while (!m_heldMessages.isEmpty()) {
            QPointer<KorvoInbox> front = m_heldMessages.first();
            if (front && !KorvoInboxMarks::processed(front))
                break;
            m_heldMessages.removeFirst();
            if (front)
                processInbox(front);
        }
    }
    if (m_syncEndDeferred)
        downloadSyncEnd(OnNormal);
    context->deleteLater();
}

void KorvoMessageCommitThread::senderValidationDone(KorvoDBObject *sender)
{
    for (const QPointer<KorvoInbox> &message : std::as_const(m_heldMessages)) {
        if (!message || message->senderUser.data() != sender)
            continue;
        if (model().refreshSenderApp(*message)) {
            qInfo().noquote() << QStringLiteral("MESSAGE COMMIT VALIDATION: Success, ") + message->logDescription();
        } else {
            qCritical().noquote()
                    << QStringLiteral("MESSAGE COMMIT VALIDATION: Cannot refresh message sender appID (will be dropped), "
                                      "cannot commit. Sender = ")
                            + KorvoLog::userData(message->senderUserID) + QStringLiteral(", SenderAppID = ")
                            + KorvoLog::userData(message->senderAppID) + QStringLiteral(", MsgType = ")
                            + KorvoMessage::msgTypeToString(message->type);
            message->markDeleted();
        }
        KorvoInboxMarks::setProcessed(message, true);
    }
    m_pendingValidations.remove(sender);
    qInfo().noquote() << QStringLiteral(
                             "MESSAGE COMMIT VALIDATION COMPLETE: Pending Sender Validation Requests Remaining: ")
            + QString::number(m_pendingValidations.size());
}

// ---- read positions from other devices ----

void KorvoMessageCommitThread::slotCommitDeviceSync(KorvoApplicationState, const KorvoDeviceSyncList &reports)
{
    drainWaiting();
    m_deviceSyncReports = reports;
}

void KorvoMessageCommitThread::applyDeviceSyncReports()
{
    QElapsedTimer timer;
    timer.start();
    KorvoDeviceSyncList unknown;
    const KorvoDeviceSyncList reports = m_deviceSyncReports;
    m_deviceSyncReports = KorvoDeviceSyncList();
    for (const KorvoDeviceSyncReport &report : reports.reports) {
        const quint64 readTimestamp = report.secs * 1000000ULL + report.micro_secs;
        if (!model().applyReadPosition(report.vGroupID, report.read_time, readTimestamp))
            unknown.reports.append(report);
    }
    m_service->host().readSyncApplied(quint64(qMax<qint64>(reports.serializedSize, 0)), int(reports.reports.size()),
                                      int(unknown.reports.size()), timer.elapsed());
    if (!unknown.reports.isEmpty())
        emit m_service->signalClearDeviceSync(m_session, unknown);
}

// ---- the switchboard's hand-offs ----

void KorvoMessageCommitThread::slotInboxArrived(KorvoSession *session, int syncPhase,
                                                const KorvoInboxArrivalPtr &arrival)
{
    if (!arrival || !arrival->record)
        return;
    const bool backlog = syncPhase == OnLoginSyncStart && m_state == ThreadLoggedIn;
    if (!backlog)
        drainWaiting();
    KorvoInbox *record = arrival->record.data();
    if (!record->thread())
        record->moveToThread(thread());
    record->packet = arrival->encryptedBody;
    // The switchboard's thread builds the record without a session: it is
    // the signed-in one, whose keys open the packet.
    if (!record->session)
        record->session = KorvoConvo::messageSession();
    KorvoInboxMarks::setHeldForSenderValidation(record, arrival->heldForSenderValidation);
    KorvoInboxMarks::setIssuedValidation(record, arrival->issuedValidation);
    if (arrival->newlyReceived)
        record->setProperty("korvoNotificationPending", true);
    if (m_state == ThreadLoggedIn)
        m_arrivals.insert(record, arrival);
    if (backlog)
        waitForDecode(session, record);
    else
        commitMessage(session, syncPhase, record, nullptr);
}

// A backlog message is decoded ahead on the pool and committed once the
// queue in front of the pool is full, or when nothing else arrives.
void KorvoMessageCommitThread::waitForDecode(KorvoSession *session, KorvoInbox *record)
{
    // The sync is timed from its first message's arrival here, not from its
    // commit behind the decodes ahead.
    if (m_syncState != OnLoginSyncStart && !m_syncStartMarked) {
        model().markSyncStart();
        m_syncStartMarked = true;
    }
    KorvoDecodeAhead &ahead = decodeAhead();
    // A message held for its sender's validation has no device to check yet.
    if (!KorvoInboxMarks::heldForSenderValidation(record))
        ahead.submit(*record);
    m_waiting.append({session, record});
    const int window = kDecodeAheadPerThread * ahead.threadCount();
    while (m_waiting.size() > window && !m_draining)
        commitWaitingHead();
    postDrain();
}

void KorvoMessageCommitThread::commitWaitingHead()
{
    const WaitingArrival next = m_waiting.takeFirst();
    if (next.record)
        commitMessage(next.session, OnLoginSyncStart, next.record, nullptr);
}

// Commits every waiting backlog message, oldest first. A hand-off that runs
// while one of them is committed (a direct call back) finds the rest waiting.
void KorvoMessageCommitThread::drainWaiting()
{
    if (m_draining)
        return;
    m_draining = true;
    while (!m_waiting.isEmpty())
        commitWaitingHead();
    m_draining = false;
}

void KorvoMessageCommitThread::postDrain()
{
    if (m_drainPosted)
        return;
    m_drainPosted = true;
    QMetaObject::invokeMethod(
            this,
            [this] {
                m_drainPosted = false;
                drainWaiting();
            },
            Qt::QueuedConnection);
}

void KorvoMessageCommitThread::slotDownloadDropped(KorvoSession *, int, qint64 serverMSN)
{
    drainWaiting();
    if (m_state != ThreadLoggedIn)
        return;
    noteDroppedMsn(serverMSN, QString());
}

void KorvoMessageCommitThread::slotSenderValidated(KorvoSession *session, int, KorvoUserValidateUpdate *context)
{
    slotCommitMessage(session, OnSenderValidation, nullptr, context);
}

// ---- downloaded messages, in job order ----

void KorvoMessageCommitThread::slotCommitRequest(KorvoMsgDownloadContext *context)
{
    drainWaiting();
    if (!context) {
        qCritical().noquote() << prefix() + QStringLiteral("Invalid request context received.");
        return;
    }
    // Deleted here whatever becomes of it; a context of a logged-out worker
    // is not processed.
    std::unique_ptr<KorvoMsgDownloadContext> owned(context);
    if (m_state != ThreadLoggedIn)
        return;
    context->setModel(&model());
    if (context->processResponse())
        commitJobMessage(context);
}

void KorvoMessageCommitThread::dispatchJobMessage(KorvoDownloadJobContext *job, KorvoInbox *message)
{
    message->setProperty("korvoSyncTrigger", job->syncTrigger);
    if (!message->deleted) {
        KorvoInboxMarks::setDispatchedFromDownload(message, true);
        model().processInbox(*message);
        model().flushListUpdate(*message);
    }
    job->messageCommitted(job->nextIndex, message, model());
}

void KorvoMessageCommitThread::commitJobMessage(KorvoMsgDownloadContext *context)
{
    KorvoDownloadJobContext *job = context->job.data();
    if (!job) {
        qInfo().noquote() << prefix() + QStringLiteral("Invalid job context received.");
        return;
    }
    if (!KorvoDownloadJobContext::isHeadJob(job)) {
        qInfo().noquote() << prefix()
                + QStringLiteral("Queued job #%1, %2 of %3 messages.")
                          .arg(job->id)
                          .arg(context->requestId + 1)
                          .arg(job->messageCount());
        if (!m_clearTimerArmed) {
            m_clearTimerArmed = true;
            QTimer::singleShot(kClearPendingJobsMs, this, &KorvoMessageCommitThread::slotClearPendingJobs);
        }
        return;
    }
    KorvoInbox *message = context->message;
    if (!message)
        return;
    if (context->requestId != job->nextIndex || !KorvoInboxMarks::processed(message))
        return;
    // Keep the job alive while it may leave the queue below.
    const KorvoDownloadJobContext::Ptr hold = context->job;
    dispatchJobMessage(job, message);
    if (job->jobState() == KorvoDownloadJobContext::Committed) {
        finishJob(job);
        drainJob(KorvoDownloadJobContext::headJob().data());
        m_clearTimerArmed = false;
    } else {
        drainJob(job);
    }
}

void KorvoMessageCommitThread::drainJob(KorvoDownloadJobContext *job)
{
    KorvoDownloadJobContext::Ptr hold;
    while (job) {
        while (job->nextIndex < job->messageCount()) {
            KorvoInbox *next = job->messages.at(job->nextIndex);
            if (next && !KorvoInboxMarks::processed(next))
                break;
            if (!next) {
                job->messageCommitted(job->nextIndex, nullptr, model());
                continue;
            }
            dispatchJobMessage(job, next);
        }
        if (job->jobState() != KorvoDownloadJobContext::Committed)
            return;
        hold = KorvoDownloadJobContext::headJob();
        finishJob(job);
        hold = KorvoDownloadJobContext::headJob();
        job = hold.data();
    }
}

void KorvoMessageCommitThread::finishJob(KorvoDownloadJobContext *job)
{
    if (m_state != ThreadLoggedIn || !job)
        return;
    if (job->keysUsed > 0)
        model().requestKeys(job->keysUsed, false);
    if (!job->hasFailed())
        job->save(model());
    KorvoDownloadJobContext::dequeue(job);
    const int queued = KorvoDownloadJobContext::pendingJobCount();
    if (queued > m_pendingJobsHighWatermark) {
        m_pendingJobsHighWatermark = queued;
        qInfo().noquote() << QStringLiteral("MESSAGE COMMIT (%1): Pending jobs high watermark set, %2 pending jobs.")
                                     .arg(appStateName(job->syncTrigger))
                                     .arg(queued);
    }
}

void KorvoMessageCommitThread::slotClearPendingJobs()
{
    drainWaiting();
    if (!m_clearTimerArmed)
        return;
    KorvoDownloadJobContext::clearPendingDownloadJobs();
    m_clearTimerArmed = false;
}

// ---- send confirmations ----

void KorvoMessageCommitThread::slotCommitSendConfirm(KorvoApplicationState, KorvoSendContext *context,
                                                     KorvoOutbox *outbox)
{
    drainWaiting();
    if (context)
        m_sendConfirmCommit.commitSendConfirmContext(context);
    if (outbox)
        m_sendConfirmCommit.commitSendConfirmOutbox(outbox);
}

// ---- other slots ----

// -1 tops the cache up to the unread messages; a view-port index loads the
// next page when the view comes near the end of the cache.
void KorvoMessageCommitThread::slotCacheMessages(KorvoConvo *convo, int viewPortIndex)
{
    drainWaiting();
    if (!convo || m_state != ThreadLoggedIn)
        return;
    if (viewPortIndex == -1)
        convo->ensureUnreadCached();
    else
        convo->prefetchMessages(quint32(viewPortIndex));
}

void KorvoMessageCommitThread::slotMakeRequest(KorvoRequestContext *context)
{
    drainWaiting();
    if (!context || m_state != ThreadLoggedIn || !context->isLocal)
        return;
    context->runLocalTask();
}

} // namespace KorvoCore
