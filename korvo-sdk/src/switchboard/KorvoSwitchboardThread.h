#pragma once

#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoOutbox.h"
#include "switchboard/KorvoDeviceSyncList.h"
#include "switchboard/KorvoInboxArrival.h"
#include "switchboard/KorvoSwitchboardOptions.h"
#include "switchboard/KorvoSwitchboardTypes.h"
#include "switchboard/KorvoTypingActivity.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QSslError>

#include <atomic>

class QThread;
class QTimer;
class SwitchboardMessage;
class SwitchboardMessage_DownloadMessage;
class SwitchboardMessage_SendMessageConfirmation;

namespace KorvoCore {

class KorvoReadPositions;
class KorvoSendContext;
class KorvoSenderDirectory;
class KorvoSession;
class KorvoUser;
class KorvoUserValidateUpdate;
class KorvoSocket;
class KorvoSwitchboardService;

// The switchboard worker: the WebSocket to the messaging server, its log-on
// by upgrade headers, the watchdog, the recovery after a loss and the
// receiving half of the frames. Lives on the service's thread.
class KorvoSwitchboardThread : public QObject
{
    Q_OBJECT

public:
    KorvoSwitchboardThread(QThread *thread, KorvoSwitchboardService *service,
                           const KorvoSwitchboardOptions &options);
    ~KorvoSwitchboardThread() override;

    // Read from other threads (under the lock or atomic).
    int linkState() const;
    qint64 serverReceivedClientMSN() const { return m_serverReceivedClientMSN; }
    qint64 sessionItemCount() const { return qint64(m_sessionItemCount.load()); }
    int syncPhase() const { return m_syncPhase; }
    QString syncReport() const;
    quint64 duplicateCount() const { return m_duplicateCount; }
    quint64 invalidCount() const { return m_invalidCount; }
    quint64 receiveSeqNum() const { return m_receiveSeqNum; }
    quint64 logonStamp() const { return m_sessionStamp; }
    QString connectUrlText() const;

    // The upgrade request of the last connect attempt (for tests and logs).
    QNetworkRequest upgradeRequest() const;

    // The server-MSN guard shared by downloads and confirmations: true when
    // the item is to be dropped.
    bool isDuplicateMessage(qint64 serverMSN, bool isConfirmation);
    // The download statistics text; stores the elapsed time and the rate.
    QString downloadRateText(const QString &label);
    // Mock mode: the field checks of a download; false counts it invalid.
    bool validateDownloadMessage(qint64 timestamp, qint64 usecs, qint64 readTime, qint64 msgType,
                                 const QString &userIdHash, const QString &appIdHash,
                                 const QString &msgId, const QString &vgroupId);

    // --- incoming messages ---
    // A stored message for this device: the inbox record for the commit
    // worker, after the guard, the sender and its validation.
    void processNewMessage(KorvoSession *session, const SwitchboardMessage &message);
    // The wait before a sender validation's retry: 500 ms times F(retry + 1)
    // of the Fibonacci sequence 1, 1, 2, 3, 5, ..., scaled by a percentage
    // 1-100 drawn from `random`; 0 for the first request.
    static int validationBackoffMs(int retry, quint32 random);
    // Senders whose messages wait for their validation.
    int pendingValidationCount() const;

    // --- message upload ---
    // The client result code of a confirmation's server error code; no code
    // at all is a success.
    static int confirmationClientCode(bool present, int errorCode);
    // Fills the send_message kind for the context under clientMSN and
    // serializes the frame; empty bytes when that fails.
    static QByteArray createSendMessageProtobuf(SwitchboardMessage &message, KorvoSendContext *context,
                                                quint64 clientMSN);
    void processDeliveryFailuresSession(KorvoSession *session, const SwitchboardMessage &message);
    void applyResponseToContext(KorvoSession *session, const SwitchboardMessage_SendMessageConfirmation &confirmation,
                                KorvoSendContext *context, bool forced);
    void applyResponseToOutbox(KorvoSession *session, const SwitchboardMessage_SendMessageConfirmation &confirmation,
                               bool forced);
    // Fails the sends numbered expected .. received - 1 that were never
    // confirmed; false when expected lies beyond received.
    bool handleSendConfirmationGap(KorvoSession *session, qint64 expected, qint64 received);
    // Sends numbered and awaiting their confirmation.
    int pendingSendCount() const;

    // The conversation id as the switchboard names it: an id holding '-'
    // that begins with 'S' or 'G' loses its first character.
    static QString switchboardGroupId(const QString &vGroupID);
    // Seals and sends one frame; false (and a critical line naming `label`)
    // when the bytes are empty or the socket takes less than all of them.
    bool sendSwitchboardMessage(KorvoSession *session, const QByteArray &bytes, const SwitchboardMessage &message,
                                const QString &label);

    mutable QReadWriteLock lock{QReadWriteLock::Recursive};

public slots:
    void slotLogin(KorvoCore::KorvoSession *session, const QString &userIdHash, const QString &appIdHash,
                   const QString &authToken, const QString &networkId, bool enablePresence);
    void slotLogout(int options);
    void slotDownloadFlushComplete(KorvoCore::KorvoSession *session);
    void slotPresenceStatus(KorvoCore::KorvoSession *session, int status);
    void slotReportDeviceSync(KorvoCore::KorvoSession *session, const QString &vGroupID, quint64 lastViewTime,
                              quint64 lastReadTime, int unreadCount, const QString &senderServerId, qint64 msgTTL,
                              const QString &reportLabel);
    void slotClearDeviceSync(KorvoCore::KorvoSession *session, const KorvoCore::KorvoDeviceSyncList &reports);
    void slotSubscribeTyping(KorvoCore::KorvoSession *session, const QSet<QString> &subscribe,
                             const QSet<QString> &unsubscribe);
    void slotSendTypingActivity(KorvoCore::KorvoSession *session, const KorvoCore::KorvoTypingActivity &activity);
    void slotSyncDownloadLimit(qint64 max);
    void slotSyncDownloadResume(KorvoCore::KorvoSession *session);
    void slotTriggerNetworkConnectivityDetect();

    void slotConnected();
    void slotSslErrors(const QList<QSslError> &errors);
    void slotDisconnected(KorvoCore::KorvoSession *session);
    void slotLoginTimeout(KorvoCore::KorvoSession *session);
    void slotCheckStatus();
    void slotReceivedPongMsg(quint64 elapsedTime, const QByteArray &payload);
    void slotReceiveAndDecrypt(KorvoCore::KorvoSession *session, const QByteArray &data);
    void slotReceivedProtobufMsg(KorvoCore::KorvoSession *session, const QByteArray &data);
    // Numbers, sends and keeps one prepared message until its confirmation;
    // fails it at once (2002) unless the link is logged in.
    void slotMessageSendSwitchboard(KorvoCore::KorvoSession *session, KorvoCore::KorvoSendContext *context);
    // The answer to a sender validation request.
    void slotValidationComplete(KorvoCore::KorvoUserValidateUpdate *context);

private:
    // --- link (log-on, connection, log-off) ---
    void slotLoginRecover(KorvoSession *session);
    void makeTimers(KorvoSession *session);
    void prepareConnection(const QString &baseUrl, const QString &userIdHash, const QString &appIdHash,
                           const QString &authToken, const QString &networkId, const QString &lastMsgId);
    void blankHeaders();
    void createSocket(KorvoSession *session);
    void dropSocket();
    void forceSocketClose(KorvoSession *session, int trigger, bool closeSocket, const QString &reason);
    void reportLinkState(int status, const QString &text, bool silent, quint64 flowCtlSeqNum);
    void reportLoginTimeout(const QString &text);
    void disconnectedByReason(KorvoSession *session, const QString &reason, int closeCode);
    void setLinkState(int state);
    QString statePrefix() const;

    // --- incoming messages ---
    // A message held for its sender's validation, as a request refers to it.
    struct HeldValidation
    {
        QPointer<KorvoSession> session;
        QPointer<KorvoUser> sender;
        QString senderKey;
        QString vGroupID;
        bool roomKey = false;
        QWeakPointer<KorvoInboxArrival> arrival;
    };
    void logDownload(qint64 serverMSN, const QString &messageId, qint32 messageType);
    void dropUncreatableSender(KorvoSession *session, const SwitchboardMessage_DownloadMessage &download);
    void applyFlowControl();
    void requestSenderValidation(KorvoSession *session, const KorvoInboxArrivalPtr &arrival);
    void submitSenderValidation(const HeldValidation &held, int retry);
    void validationFailed(KorvoUserValidateUpdate *context, const HeldValidation &held, KorvoUser *user);
    void clearPendingValidations();
    void failSendLocally(KorvoSendContext *context);
    void raiseComplianceSignal(const SwitchboardMessage_SendMessageConfirmation &confirmation);
    void clearPendingSends();

    // --- watchdog ---
    void configureWatchdog();
    void startHeartbeat();

    // --- frames ---
    void dispatch(KorvoSession *session, const SwitchboardMessage &message);
    void dispatchLoggedIn(KorvoSession *session, const SwitchboardMessage &message);
    void handleDownload(KorvoSession *session, const SwitchboardMessage &message);
    void handleMockSyncEnd();
    void processLoginResponse(KorvoSession *session, const SwitchboardMessage &message);
    void processKickUser(int code);
    void processNewSettings(const QByteArray &settings);
    void processSyncEnd(KorvoSession *session);
    void processUserContactBackup(KorvoSession *session, const QByteArray &blob);
    void processPushNotification(const QString &text);
    void processDeviceAdd(bool acceptMsgBackup, const QString &pubkey, bool hideRequest);
    void processDeviceVerification(const SwitchboardMessage &message);
    void processUserComplianceBotUpdate(KorvoSession *session, const SwitchboardMessage &message);
    bool writeSealed(KorvoSession *session, const QByteArray &bytes, QByteArray *sealed, qint64 *accepted);
    void processUserDeviceSync(KorvoSession *session, const SwitchboardMessage &message);
    void processTypingActivity(const SwitchboardMessage &message);
    void processTypingSubscribeResponse(const SwitchboardMessage &message);

    KorvoSwitchboardService *m_service = nullptr;
    KorvoSwitchboardOptions m_options;
    KorvoSwitchboardHost *m_host = nullptr;
    KorvoLatencySink *m_latencySink = nullptr;
    KorvoSenderDirectory *m_directory = nullptr;
    KorvoReadPositions *m_readPositions = nullptr;
    // Sender (its user id hash) -> the app ids of its messages that wait.
    QHash<QString, QStringList> m_pendingValidations;
    QHash<quint64, HeldValidation> m_heldValidations;
    quint64 m_lastValidationToken = 0;
    // Client MSN -> the send awaiting its confirmation.
    QHash<quint64, QPointer<KorvoSendContext>> m_pendingSends;

    std::atomic<int> m_linkState{SBUninitialized};
    QTimer *m_loginTimer = nullptr;
    QTimer *m_watchdogTimer = nullptr;
    KorvoSocket *m_socket = nullptr;
    QNetworkRequest m_upgradeRequest;
    // The app id this device logs on with (named when a frame cannot be sent).
    QString m_loginAppId;
    bool m_firstLogin = true;
    bool m_watchdogActivity = false;
    int m_pingAttemptsLeft = 3;
    bool m_silentLogout = false;
    QString m_connectUrlText;
    bool m_initialRetry = false;
    quint32 m_retryCount = 0;
    QPointer<KorvoSession> m_timerSession;

    bool m_deferDeviceSync = false;
    bool m_presenceEnabled = false;
    std::atomic<quint64> m_sessionStamp{0};
    qint64 m_highestServerMSN = 0;
    std::atomic<quint64> m_receiveSeqNum{0};
    std::atomic<quint64> m_sessionItemCount{0};
    std::atomic<qint64> m_serverReceivedClientMSN{0};
    std::atomic<quint64> m_duplicateCount{0};
    std::atomic<quint64> m_invalidCount{0};
    std::atomic<int> m_syncPhase{SyncOnLogin};
    qint64 m_downloadCount = 0;
    qint64 m_syncElapsedMs = 0;
    double m_syncRate = 0;
    QString m_syncReport;
    qint64 m_syncDownloadLimit = 0;
    quint64 m_pendingAtLogon = 0;
    bool m_messageUpload = false;
    QElapsedTimer m_syncTimer;
};

} // namespace KorvoCore
