#pragma once

#include "messageservice/KorvoMessageServiceTypes.h"
#include "switchboard/KorvoDeviceSyncList.h"
#include "switchboard/KorvoSwitchboardTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>


namespace KorvoCore {

class KorvoRequestContext;
class KorvoSendContext;
class KorvoUserValidateUpdate;
class KorvoCommitModel;
class KorvoDownloadJobContext;
class KorvoConvo;
class KorvoInbox;
class KorvoMessageCommitThread;
class KorvoMessageDownloadThread;
class KorvoMessageResendMgr;
class KorvoMessageSendThread;
class KorvoMessageServiceHost;
class KorvoOutbox;
class KorvoSession;
class KorvoSwitchboardMetadata;
class KorvoUser;

// The front of the message pipeline, on the thread that creates it. It owns
// the download and commit workers, each on a QThread of its own, and hands
// work to them only by emitting its signals, which are connected queued to
// the workers' slots. The workers report their login and logout back through
// workerStateChanged, which folds them into one service state.
//
// There is no MLS handler in this client: the MLS wiring points exist, the MLS
// operations answer false and the MLS switches are only logged.
class KorvoMessageService : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("messaging/KorvoConvo.h")
    Q_MOC_INCLUDE("messaging/KorvoInbox.h")
    Q_MOC_INCLUDE("messaging/KorvoOutbox.h")
    Q_MOC_INCLUDE("messaging/KorvoUser.h")
    Q_MOC_INCLUDE("messageservice/KorvoSendContext.h")
    Q_MOC_INCLUDE("session/KorvoSession.h")
    Q_MOC_INCLUDE("transport/KorvoRequestContext.h")
    Q_MOC_INCLUDE("userrequests/KorvoUserValidateUpdate.h")

public:
    // host: the runtime's answers (not owned; null: the fallback answers).
    explicit KorvoMessageService(KorvoMessageServiceHost *host = nullptr, QObject *parent = nullptr);
    ~KorvoMessageService() override;

    KorvoMessageServiceHost &host() const;
    // The commit worker's view of the model (not owned); before login.
    void setCommitModel(KorvoCommitModel *model);

    int serviceState() const;
    KorvoMessageCommitThread *commitWorker() const { return m_commitWorker; }
    KorvoMessageDownloadThread *downloadWorker() const { return m_downloadWorker; }
    KorvoMessageSendThread *sendWorker() const { return m_sendWorker; }
    QThread *commitThread() { return &m_commitThread; }

    bool login(KorvoCore::KorvoSession *session, bool startOutboxService);
    bool logout(KorvoCore::KorvoSession *session, KorvoStatusReason reason, bool recoverService);
    bool isReady() const;
    bool messageSend(KorvoCore::KorvoSendContext *context, bool autoDelete);
    bool activateResendWatchdog(int interval);
    // The send worker's resend manager; null before its first login.
    KorvoMessageResendMgr *resendMgr() const;
    int messageDownload(KorvoCore::KorvoSession *session, const QList<KorvoCore::KorvoInbox *> &messages,
                        KorvoApplicationState appContext);
    bool commitMessage(KorvoCore::KorvoSession *session, KorvoApplicationState appContext,
                       KorvoCore::KorvoInbox *inbox, KorvoCore::KorvoUserValidateUpdate *validationContext);
    bool commitMessageMls(KorvoCore::KorvoSession *session, KorvoApplicationState appContext,
                          const KorvoCore::KorvoSwitchboardMetadata &meta, const QByteArray &payload);
    bool commitDeviceSync(KorvoApplicationState appContext, const KorvoCore::KorvoDeviceSyncList &reports);
    bool commitSendConfirm(KorvoApplicationState appContext, KorvoCore::KorvoSendContext *context,
                           KorvoCore::KorvoOutbox *outbox);
    bool cacheMessages(KorvoCore::KorvoConvo *convo, int viewPortIndex);
    bool makeRequestLegacy(KorvoCore::KorvoRequestContext *context, bool autoDelete);
    bool makeRequestMls(KorvoCore::KorvoRequestContext *context, bool autoDelete);
    bool resetNetwork();
    bool flushMessaging(KorvoCore::KorvoSession *session);
    void mlsChatSync(const QString &chatId);
    bool chatUpgrade(KorvoCore::KorvoConvo *convo);
    bool chatDowngrade(KorvoCore::KorvoConvo *convo);
    bool chatDowngradeSync(KorvoCore::KorvoConvo *legacyChat);
    bool chatResync(KorvoCore::KorvoConvo *convo);
    bool chatCleanup(KorvoCore::KorvoConvo *convo);
    bool chatCreateDm(KorvoCore::KorvoUser *member, int ttl, int bor, const QString &migrateFrom);
    bool privateChatRecreate();
    bool updateChatNotifications(KorvoCore::KorvoConvo *convo, bool notifyMe);
    bool enableMlsService(KorvoCore::KorvoSession *session);
    bool disableMlsService(KorvoCore::KorvoSession *session, int mode);
    QByteArray getOtherFingerprint(KorvoCore::KorvoUser *user);
    QByteArray getOwnFingerPrint(KorvoCore::KorvoSession *session);
    bool verifyUser(KorvoCore::KorvoUser *user, const QByteArray &fingerprint);
    void unverifyUser(KorvoCore::KorvoUser *user);
    bool isClientOnline() const;
    int commitSyncState() const;
    QString commitSyncReport() const;
    qint64 totalInboxMessagesReceived() const;
    qint64 totalReadSyncReceived() const;
    qint64 totalReadSyncSent() const;
    void countInboxMessageReceived();
    void countReadSyncReceived();
    void countReadSyncSent();

    // Called by each worker on its own thread after its login (type 1) or
    // logout (type 2).
    void workerStateChanged(int type, KorvoStatusReason reason);

    // Pending downloads: received messages that wait for a download job.
    // The download worker takes them all with the next job number.
    QList<QPointer<KorvoCore::KorvoInbox>> takePendingDownloads(int &jobId);
    // Makes the next download job of all waiting messages (none when none
    // wait). Made under the service lock, so a message is always either
    // waiting or in a live job for lowestPendingDownloadMsn.
    QSharedPointer<KorvoCore::KorvoDownloadJobContext> takeDownloadJob(KorvoCore::KorvoSession *session,
                                                                       KorvoApplicationState trigger);
    // Gives messages back (an aborted job's), in front of newer ones.
    void returnPendingDownloads(const QList<QPointer<KorvoCore::KorvoInbox>> &messages);
    void clearPendingDownloads();
    int pendingDownloadCount() const;
    // The lowest server sequence number among messages that wait for a
    // download or sit in a download job; the maximum when none.
    qint64 lowestPendingDownloadMsn() const;

public slots:
    bool serviceReset(KorvoCore::KorvoSession *session);
    bool serviceSuspend(KorvoCore::KorvoSession *session);

signals:
    void signalLogin(KorvoCore::KorvoSession *session, bool startOutboxService);
    void signalLogout(KorvoCore::KorvoSession *session, KorvoStatusReason reason, bool recoverService);
    void signalCommitDeviceSync(KorvoApplicationState appContext, const KorvoCore::KorvoDeviceSyncList &reports);
    void signalClearDeviceSync(KorvoCore::KorvoSession *session, const KorvoCore::KorvoDeviceSyncList &reports);
    void signalState(KorvoCore::KorvoServiceState state, KorvoStatusReason reason);
    void signalNetworkStatus(bool isConnected);
    void signalSuspendedAccount(bool deviceIsSuspended);
    void signalDownloadAtLoginUpdate(int syncMsgCount);
    void signalDownloadAtLoginStart();
    void signalDownloadAtLoginEnd(KorvoCore::KorvoSession *session, double messagesPerSecond);
    void signalDownloadFlushComplete(KorvoCore::KorvoSession *session);
    void signalComplianceFailure();
    void signalActivateResendWatchdog(int interval);
    void signalAppStateChange(KorvoApplicationState newState);
    void signalClientSynced(bool synced);
    void signalResetNetwork();
    void signalMessageDownload(KorvoCore::KorvoSession *session, KorvoApplicationState appContext);
    void signalCommitMessage(KorvoCore::KorvoSession *session, KorvoApplicationState appContext,
                             KorvoCore::KorvoInbox *msg, KorvoCore::KorvoUserValidateUpdate *context);
    void signalMessageSend(KorvoCore::KorvoSendContext *context);
    void signalMessageSendSwitchboard(KorvoCore::KorvoSession *session, KorvoCore::KorvoSendContext *context);
    void signalCacheMessages(KorvoCore::KorvoConvo *convo, int viewPortIndex);
    void signalMakeRequestLegacy(KorvoCore::KorvoRequestContext *context);
    void signalCommitSendConfirm(KorvoApplicationState appContext, KorvoCore::KorvoSendContext *context,
                                 KorvoCore::KorvoOutbox *outbox);
    void signalStartWorker(bool resetKeyPool = false);
    void signalStopWorker();
    void signalMakeRequestMls(KorvoCore::KorvoRequestContext *context);
    void signalCommitMessageMls(KorvoCore::KorvoSession *session, KorvoApplicationState appContext,
                                const KorvoCore::KorvoSwitchboardMetadata &meta, const QByteArray &msgPayload);
    void signalUpdateChatNotifications(KorvoCore::KorvoConvo *convo, bool notifyMe);
    void signalChatCreateDm(KorvoCore::KorvoUser *member, int ttl, int bor, const QString &migrateFrom);
    void signalDataRetentionUpdate(bool enabled);
    void signalChatResync(KorvoCore::KorvoConvo *convo);
    void signalChatCleanup(KorvoCore::KorvoConvo *convo);
    void signalPrivateChatRecreate();
    void signalChatResyncResult(KorvoCore::KorvoConvo *convo, bool result);
    void signalChatCleanupResult(const QString &vgroupID, bool result);
    void signalPrivateChatRecreateResult(bool result);
    void signalChatUpgrade(KorvoCore::KorvoConvo *convo);
    void signalChatDowngrade(KorvoCore::KorvoConvo *convo, KorvoCore::KorvoSendContext *resend = nullptr);
    void signalChatDowngradeSync(KorvoCore::KorvoConvo *legacyChat);
    void signalMlsChatSync(const QString &chatId);

private:
    void createWorkers();
    void connectSendWorkerReports();
    void setupMlsHandler();
    bool hasMlsHandler() const { return false; }
    void failRequest(KorvoCore::KorvoRequestContext *context, bool autoDelete);
    bool mlsDataWipe();
    void setState(int state);
    void holdUntilEveryThreadEnds();

    KorvoMessageServiceHost *m_host = nullptr;
    std::unique_ptr<KorvoMessageServiceHost> m_fallbackHost;
    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    std::atomic<int> m_state{KorvoMessageServiceTypes::StateBuilding};
    QList<QPointer<KorvoCore::KorvoInbox>> m_pendingDownloads;
    int m_jobCounter = 0;
    QThread m_sendThread;
    QThread m_downloadThread;
    QThread m_commitThread;
    KorvoMessageSendThread *m_sendWorker = nullptr;
    std::atomic<int> m_sendWorkerState{ThreadUninitialized};
    KorvoMessageDownloadThread *m_downloadWorker = nullptr;
    KorvoMessageCommitThread *m_commitWorker = nullptr;
    // Counts the worker threads whose event loops have ended; no worker is
    // deleted before all three have (see holdUntilEveryThreadEnds).
    std::mutex m_endMutex;
    std::condition_variable m_endReached;
    int m_threadsEnded = 0;
};

} // namespace KorvoCore
