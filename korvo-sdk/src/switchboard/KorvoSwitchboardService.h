#pragma once

#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoOutbox.h"
#include "switchboard/KorvoDeviceSyncList.h"
#include "switchboard/KorvoInboxArrival.h"
#include "switchboard/KorvoSwitchboardOptions.h"
#include "switchboard/KorvoSwitchboardTypes.h"
#include "switchboard/KorvoTypingActivity.h"

#include <QJsonObject>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QThread>

#include <atomic>

namespace KorvoCore {

class KorvoSession;
class KorvoSwitchboardThread;
class KorvoUserValidateUpdate;
class KorvoSendContext;
class KorvoOutbox;

// The GUI-thread face of the switchboard link. It owns the worker's thread;
// the worker (KorvoSwitchboardThread) owns the socket, the timers and every
// link state. The two meet only through queued signals: the input signals
// below reach the worker's slots, and the worker emits the output signals
// from its own thread.
class KorvoSwitchboardService : public QObject
{
    Q_OBJECT

public:
    static constexpr int clientApiVersion = 2;

    explicit KorvoSwitchboardService(const KorvoSwitchboardOptions &options = {},
                                     QObject *parent = nullptr);
    ~KorvoSwitchboardService() override;

    // Connects the message service's flush completion to the worker.
    void start(QObject *messageService = nullptr);

    bool login(KorvoSession *session, const QString &userIdHash, const QString &appIdHash,
               const QString &authToken, const QString &networkId, bool enablePresence);
    bool logout(int options);
    bool isLoggedIn() const;
    // Sends the presence status (SBPresenceStatus values); false when the
    // link is not logged in.
    bool enablePresence(KorvoSession *session, int status);
    bool triggerNetworkConnectivityDetect();

    qint64 serverReceivedClientMSN() const;
    qint64 sessionItemCount() const;
    int syncPhase() const;
    QString syncReport() const;
    quint64 duplicateCount() const;
    quint64 invalidCount() const;
    quint64 logonStamp() const;
    QString connectUrlText() const;
    int linkState() const;

    // The service state and the time (s since the epoch) it last left 2.
    void setServiceState(int state);
    int serviceState() const { return m_state; }
    qint64 offlineSince() const { return m_offlineSince; }

    KorvoSwitchboardThread *worker() const { return m_worker; }

signals:
    // --- inputs, queued to the worker ---
    void signalLogin(KorvoCore::KorvoSession *session, const QString &userIdHash, const QString &appIdHash,
                     const QString &authToken, const QString &networkId, bool enablePresence);
    void signalLogout(int options);
    void signalDownloadFlushComplete(KorvoCore::KorvoSession *session);
    void signalPresenceStatus(KorvoCore::KorvoSession *session, int status);
    void signalSyncDownloadLimit(qint64 max);
    void signalSyncDownloadResume(KorvoCore::KorvoSession *session);
    void signalTriggerNetworkConnectivityDetect();
    // A read position for the user's other devices (and, in a one-to-one
    // chat, the sender's read receipt); only while logged in.
    void signalReportDeviceSync(KorvoCore::KorvoSession *session, const QString &vGroupID, quint64 lastViewTime,
                                quint64 lastReadTime, int unreadCount, const QString &senderServerId,
                                qint64 msgTTL, const QString &reportLabel);
    void signalClearDeviceSync(KorvoCore::KorvoSession *session, const KorvoCore::KorvoDeviceSyncList &reports);
    void signalSubscribeTyping(KorvoCore::KorvoSession *session, const QSet<QString> &subscribe,
                               const QSet<QString> &unsubscribe);
    void signalSendTypingActivity(KorvoCore::KorvoSession *session, const KorvoCore::KorvoTypingActivity &activity);
    // A prepared message from the send worker; the link keeps the context
    // until its confirmation.
    void signalMessageSendSwitchboard(KorvoCore::KorvoSession *session, KorvoCore::KorvoSendContext *context);

    // --- outputs, emitted on the worker's thread ---
    void signalState(int state, int sessionStatus, const QString &text, quint64 flowCtlSeqNum);
    void signalDownloadAtLoginStart(int totalSyncMsgCount);
    void signalAdminUserSuspend(int code, const QString &reason);
    void signalAdminDeviceSuspend();
    void signalAdminSettingsUpdate(quint32 delay);
    void signalPushNotification(const QString &msg);
    void signalNetworkInfoUpdate();
    void signalDeviceAddRequest(bool acceptMsgBackup, const QString &newDeviceKey, bool hideRequest);
    void signalAtoDeviceAdd(bool show, const QString &code, const QString &addingDeviceType);

    // --- commands to the floors above, emitted on the worker's thread ---
    // Flush the commit worker with this trigger (6 answers with
    // signalDownloadFlushComplete, 7 does not).
    void signalCommitFlush(int trigger);
    void signalCommitMlsFlush(int trigger);
    // The log-on download began: hold the conversation and contact backups.
    void signalDownloadSyncStarted();
    // The sync end marker for the commit worker (and the MLS one when wanted).
    void signalSyncEndCommit(int syncPhase);
    // A stored message for the commit worker, in arrival order with the
    // drops below (connect both to one receiver so the order holds).
    void signalInboxReceived(KorvoCore::KorvoSession *session, int syncPhase,
                             const KorvoCore::KorvoInboxArrivalPtr &arrival);
    // A stored message was dropped (its sender could not be made): its
    // server MSN counts as handled once everything before it is stored.
    void signalDownloadDropped(KorvoCore::KorvoSession *session, int syncPhase, qint64 serverMSN);
    // A sender's validation succeeded: the commit worker takes the request
    // over (trigger 8) and releases the messages held for it.
    void signalSenderValidated(KorvoCore::KorvoSession *session, int trigger,
                               KorvoCore::KorvoUserValidateUpdate *context);
    // A send confirmation for the commit worker: the context (which it owns
    // from now on) or, when that is gone, the stored outbox record.
    void signalSendConfirmCommit(int syncPhase, KorvoCore::KorvoSendContext *context, KorvoCore::KorvoOutbox *outbox);
    // The server wants compliance information this client did not send.
    void signalMessageSendMissingComplianceBot();
    // Client MSNs begin .. end were never confirmed and no send of them is
    // pending here: the database job marks their stored outbox messages
    // failed.
    void signalSendGapFailJob(qint64 begin, qint64 end);
    // The application clock's millisecond part, from a message stamped in
    // the clock's current second.
    void signalAppClockMilliseconds(int milliseconds);
    // An item repeated or undercut the highest server MSN (for the metrics
    // event and the decode error count).
    void signalServerMsnOutOfOrder(bool duplicate, bool download);
    // The mock's log-on download ended at this server MSN.
    void signalLastServerMSNReached(qint64 msn);
    void signalTypingConfigure(bool oneToOne, bool multiUser, quint64 refreshMs);
    // For the typing manager: another user's typing, and the answers to
    // this client's subscriptions.
    void signalTypingActivityReceived(const KorvoCore::KorvoTypingActivity &activity);
    void signalTypingSubscriptionResponses(const KorvoCore::KorvoTypingSubscriptionResponses &responses);
    // The first device sync after a log-on, for the message service to apply
    // once the log-on download is stored.
    void signalDeviceSyncCommit(KorvoCore::KorvoSession *session, int syncPhase,
                                const KorvoCore::KorvoDeviceSyncList &reports);
    void signalGuardSettingsUpdate(const QJsonObject &settings);
    // Empty blob: restore the contacts through the server request.
    void signalContactRestoreRequested(const QByteArray &blob);
    void signalNetworkInfoRequested();
    void signalMessageUploadEnabled(bool enabled);
    void signalComplianceBotUpdate(const QString &name, const QString &uname, const QString &key, bool enabled);

private:
    void connectThread(const KorvoSwitchboardOptions &options);

    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    QThread m_thread;
    KorvoSwitchboardThread *m_worker = nullptr;
    std::atomic<int> m_state{ServiceBuilding};
    std::atomic<qint64> m_offlineSince{0};
};

} // namespace KorvoCore
