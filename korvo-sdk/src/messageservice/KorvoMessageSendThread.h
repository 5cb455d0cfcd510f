#pragma once

#include "messageservice/KorvoMessageServiceTypes.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoUser.h"
#include "session/KorvoSession.h"

#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QSslError>

#include <atomic>
#include <memory>

class QNetworkReply;
class QTimer;

namespace KorvoCore {

class KorvoMessageResendMgr;
class KorvoUserValidationResult;
class KorvoMessageService;
class KorvoSendThreadHost;

// The send worker of the message service, on "KorvoMessageSendThread". It
// takes each outgoing message from the service to the switchboard: refuses
// it while the client is offline (2002) or the host is going to sleep
// (2001), has its recipients validated by the server, adds each validated
// recipient to the compose context, encodes the message and hands it on with
// signalMessageSendSwitchboard. It owns the resend manager and its watchdog
// timer, both made at the first login.
class KorvoMessageSendThread : public QObject
{
    Q_OBJECT

public:
    // The host is not owned (null: the fallbacks of KorvoSendThreadHost).
    explicit KorvoMessageSendThread(KorvoMessageService *service, KorvoSendThreadHost *host = nullptr);
    ~KorvoMessageSendThread() override;

    KorvoMessageService *service() const { return m_service; }
    void setHost(KorvoSendThreadHost *host);
    int loginState() const;
    KorvoMessageResendMgr *resendManager() const;
    QTimer *resendWatchdog() const;

    // The host's sleep state as the operating system announced it.
    static QString stateName(int state);

public slots:
    void slotLogin(KorvoCore::KorvoSession *session);
    void slotLogout(KorvoCore::KorvoSession *session, KorvoStatusReason reason);
    void slotResetNetwork();
    void slotMessageSendRequest(KorvoCore::KorvoSendContext *context);
    void slotActivateResendWatchdog(int interval);

signals:
    // Every encoded message, for the switchboard to transmit.
    void signalMessageSendSwitchboard(KorvoCore::KorvoSession *session, KorvoCore::KorvoSendContext *context);
    void signalSuspendedAccount(bool deviceIsSuspended);
    void signalComplianceFailure();
    // The worker's login state changed (the service's workerStateChanged).
    void signalWorkerStateChanged(int state, int reason);
    // At logout: the service's pending downloads are cleared.
    void signalClearPendingDownloads();
    // Users whose status and signing keys must be refreshed.
    void signalBatchUserStatusRefresh(KorvoCore::KorvoSession *session, const QList<KorvoCore::KorvoUser *> &users,
                                      bool forceSigningKeyUpdate);

private slots:
    void slotMessageSendValidationResponse(KorvoCore::KorvoUserValidateUpdate *validationContext);
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    void sendMessage(KorvoSendContext *context);

    QString logPrefix() const;
    bool isClientOnline() const;
    // Ends a send that failed here: records the failure and completes it.
    void failSend(KorvoSendContext *context, int status, const QString &text);
    bool validationFailed(KorvoSendContext *context);
    // One validation result; false when the send was aborted.
    bool handleValidatedUser(KorvoSendContext *context, const KorvoUserValidationResult &entry,
                             QList<KorvoUser *> &refresh, int &lastAddResult);
    void requestStatusRefresh(KorvoSendContext *context, const QList<KorvoUser *> &users);
    void finishWithoutRecipients(KorvoSendContext *context);
    void setUpCompliance(KorvoSession *session);

    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    KorvoMessageService *m_service = nullptr; // not owned
    KorvoSendThreadHost *m_host = nullptr;    // not owned
    // Read without the lock: the worker reports its state while holding it.
    std::atomic<int> m_loginState{ThreadUninitialized};
    QTimer *m_resendWatchdog = nullptr; // child of the worker
    QMetaObject::Connection m_watchdogConnection;
    std::unique_ptr<KorvoMessageResendMgr> m_resendManager;
};

} // namespace KorvoCore
