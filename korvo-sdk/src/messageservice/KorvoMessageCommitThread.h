#pragma once

#include "messageservice/KorvoMessageServiceTypes.h"
#include "messageservice/KorvoSendConfirmCommit.h"
#include "switchboard/KorvoDeviceSyncList.h"
#include "switchboard/KorvoInboxArrival.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <memory>

class KorvoDBObject;

class QThread;
class QTimer;

namespace KorvoCore {

class KorvoRequestContext;
class KorvoSendContext;
class KorvoUserValidateUpdate;
class KorvoCommitModel;
class KorvoConvo;
class KorvoDecodeAhead;
class KorvoInbox;
class KorvoMessage;
class KorvoMessageService;
class KorvoMessageSession;
class KorvoOutbox;
class KorvoMsgDownloadContext;
class KorvoDownloadJobContext;
class KorvoSession;

// The message service's commit worker, on the thread "KorvoMessageSvcThread".
// It holds received messages back behind the first one whose sender is being
// validated, decodes them, offers them to the subscribers and stores them:
// in blocks while the log-on backlog arrives, otherwise at once. It keeps the
// account's last server sequence number no higher than the lowest item that
// is neither stored nor deliberately dropped, so a crash never skips one.
// Backlog messages wait in a short queue while a pool decodes them ahead;
// every other hand-off first commits what waits, so the order is kept.
class KorvoMessageCommitThread : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("messaging/KorvoConvo.h")
    Q_MOC_INCLUDE("messaging/KorvoInbox.h")
    Q_MOC_INCLUDE("messaging/KorvoOutbox.h")
    Q_MOC_INCLUDE("messageservice/KorvoSendContext.h")
    Q_MOC_INCLUDE("messageservice/KorvoMsgDownloadContext.h")
    Q_MOC_INCLUDE("session/KorvoSession.h")
    Q_MOC_INCLUDE("transport/KorvoRequestContext.h")
    Q_MOC_INCLUDE("userrequests/KorvoUserValidateUpdate.h")

public:
    KorvoMessageCommitThread(QThread *thread, KorvoMessageService *service);
    ~KorvoMessageCommitThread() override;

    // Read from other threads without the lock (single ints).
    int state() const { return m_state.load(); }
    int syncState() const { return m_syncState.load(); }
    QString syncReport() const;
    int blockSize() const { return m_blockSize; }

    std::atomic<qint64> totalInboxMessagesReceived{0};
    std::atomic<qint64> totalReadSyncReceived{0};
    std::atomic<qint64> totalReadSyncSent{0};

    // The model the worker reads and writes through (not owned; null: the
    // default answers). Set before login.
    void setModel(KorvoCommitModel *model);
    // Applies send confirmations on this thread; its completions are set
    // by the runtime before login.
    KorvoSendConfirmCommit &sendConfirmCommit() { return m_sendConfirmCommit; }

    // Saves what is batched now (the service's flush during a log-on sync).
    bool saveNow();

    // An item the server numbered that will never be stored (a confirmation or
    // a drop the switchboard decided): the last server sequence number may move
    // past it once everything before it is stored.
    void noteDroppedMsn(qint64 msn, const QString &serverMessageId);

    // "LEAVE_CHAT | DELETE_CHAT | " style text of chat action flags.
    static QString chatStateUpdateFlagsText(int flags);
    // Types that are never stored (4005, 4011, 4012, 4014, 4017, 9000 and 9100
    // only when storeControlTypes is false).
    static bool isNeverStoredType(int type, bool storeControlTypes);

public slots:
    void slotLogin(KorvoCore::KorvoSession *session);
    void slotLogout(KorvoCore::KorvoSession *session, KorvoStatusReason reason);
    void slotResetNetwork();
    void slotCommitRequest(KorvoCore::KorvoMsgDownloadContext *context);
    void slotCommitMessage(KorvoCore::KorvoSession *session, KorvoApplicationState appState,
                           KorvoCore::KorvoInbox *msg, KorvoCore::KorvoUserValidateUpdate *context);
    void slotCommitDeviceSync(KorvoApplicationState syncState, const KorvoCore::KorvoDeviceSyncList &reports);
    void slotCommitSendConfirm(KorvoApplicationState appContext, KorvoCore::KorvoSendContext *context,
                               KorvoCore::KorvoOutbox *outbox);
    void slotCacheMessages(KorvoCore::KorvoConvo *convo, int viewPortIndex);
    void slotMakeRequest(KorvoCore::KorvoRequestContext *context);
    void slotClearPendingJobs();
    void slotCheckRotateKeys(bool autoCalculateKeysNeeded = true);

    // The switchboard's hand-offs, in its arrival order: a stored message, a
    // stored message it dropped, and a sender whose validation succeeded.
    void slotInboxArrived(KorvoCore::KorvoSession *session, int syncPhase,
                          const KorvoCore::KorvoInboxArrivalPtr &arrival);
    void slotDownloadDropped(KorvoCore::KorvoSession *session, int syncPhase, qint64 serverMSN);
    void slotSenderValidated(KorvoCore::KorvoSession *session, int trigger,
                             KorvoCore::KorvoUserValidateUpdate *context);

private:
    struct WaitingArrival
    {
        KorvoSession *session = nullptr;
        QPointer<KorvoInbox> record;
    };

    KorvoCommitModel &model();
    KorvoDecodeAhead &decodeAhead();
    void commitMessage(KorvoSession *session, KorvoApplicationState appState, KorvoInbox *msg,
                       KorvoUserValidateUpdate *context);
    void waitForDecode(KorvoSession *session, KorvoInbox *record);
    void commitWaitingHead();
    void drainWaiting();
    void postDrain();
    void changeTrigger(int trigger);
    void queueInbox(KorvoInbox *message);
    void processInbox(KorvoInbox *message);
    bool decodeAndDispatch(KorvoInbox &message);
    bool addToSaveBatch(KorvoInbox &message);
    bool saveMessages(bool force, bool finalize);
    void applyLastDropped(const KorvoMessageSession *session);
    qint64 lowestUnsavedMsn() const;
    void flush(int trigger, bool announce, bool finalize);
    void downloadSyncEnd(int trigger);
    void finishSync();
    void commitValidation(KorvoCore::KorvoUserValidateUpdate *context);
    void senderValidationDone(KorvoDBObject *sender);
    void applyDeviceSyncReports();
    void commitJobMessage(KorvoMsgDownloadContext *context);
    void dispatchJobMessage(KorvoDownloadJobContext *job, KorvoInbox *message);
    void drainJob(KorvoDownloadJobContext *job);
    void finishJob(KorvoDownloadJobContext *job);
    void rotationRequest();
    void onRotationTick();
    void retire(KorvoInbox *message);
    void resetSyncCounters();
    const KorvoMessageSession *batchSession() const;

    QReadWriteLock m_lock{QReadWriteLock::Recursive};
    KorvoMessageService *m_service = nullptr;
    KorvoCommitModel *m_model = nullptr;
    std::unique_ptr<KorvoCommitModel> m_defaultModel;
    KorvoSession *m_session = nullptr;
    std::atomic<int> m_state{ThreadUninitialized};
    std::atomic<int> m_syncState{KorvoMessageServiceTypes::OnNormal};
    bool m_clearTimerArmed = false;
    int m_pendingJobsHighWatermark = 0;
    qint64 m_syncMessageCount = 0;
    qint64 m_syncElapsedMs = 0;
    double m_syncRate = 0;
    QString m_syncSummary;
    bool m_syncEndDeferred = false;
    qint64 m_lastDroppedMsn = 0;
    QString m_lastDroppedMessageId;
    QTimer *m_keyRotationTimer = nullptr;
    int m_keysToRotate = 0;
    QList<QPointer<KorvoMessage>> m_insertBatch;
    QList<QPointer<KorvoMessage>> m_updateBatch;
    QList<QPointer<KorvoMessage>> m_publishBatch;
    int m_publishCount = 0;
    qint64 m_publishMaxMsn = 0;
    QList<QPointer<KorvoInbox>> m_heldMessages;
    QHash<KorvoDBObject *, QString> m_pendingValidations;
    KorvoDeviceSyncList m_deviceSyncReports;
    // The switchboard's records are shared; the worker keeps its share until
    // it drops the record or logs out.
    QHash<const KorvoInbox *, KorvoInboxArrivalPtr> m_arrivals;
    KorvoSendConfirmCommit m_sendConfirmCommit;
    int m_blockSize = 1000;
    bool m_reducedMode = false;
    const KorvoMessageSession *m_lastSession = nullptr;
    std::unique_ptr<KorvoDecodeAhead> m_decodeAhead;
    // Backlog arrivals whose decode runs ahead, oldest first.
    QList<WaitingArrival> m_waiting;
    bool m_drainPosted = false;
    bool m_draining = false;
    // The coming sync's start was marked at its first arrival.
    bool m_syncStartMarked = false;
};

} // namespace KorvoCore
