#pragma once

#include "messageservice/KorvoMessageServiceTypes.h"

#include <QNetworkRequest>
#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QPointer>
#include <QReadWriteLock>
#include <QSslError>

#include <atomic>

class QNetworkReply;

namespace KorvoCore {

class KorvoDownloadJobContext;
class KorvoMessageService;
class KorvoMsgDownloadContext;
class KorvoNAM;
class KorvoSession;
class KorvoUserValidateUpdate;

// The message service's download worker, on the thread
// "KorvoMessageDownloadThread": it turns each download request of the service
// into a download job over the messages that wait for one, has unknown
// senders validated first, posts one request per message on its own network
// manager and hands each answered request to the commit worker. A job whose
// download or sender check fails for network or server reasons gives its
// messages back to the service's pending downloads.
class KorvoMessageDownloadThread : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("session/KorvoSession.h")
    Q_MOC_INCLUDE("messageservice/KorvoMsgDownloadContext.h")
    Q_MOC_INCLUDE("userrequests/KorvoUserValidateUpdate.h")

public:
    explicit KorvoMessageDownloadThread(KorvoMessageService *service);
    ~KorvoMessageDownloadThread() override;

    int state() const { return m_state.load(); }

signals:
    void signalMessageCommit(KorvoCore::KorvoMsgDownloadContext *context);

public slots:
    void slotLogin(KorvoCore::KorvoSession *session);
    void slotLogout(KorvoCore::KorvoSession *session, KorvoStatusReason reason);
    void slotResetNetwork();
    void slotMessageDownloadRequest(KorvoCore::KorvoSession *session, KorvoApplicationState appContext);
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void slotMessageDownloadResponse(QNetworkReply *reply);
    void slotCheckJobComplete(KorvoCore::KorvoUserValidateUpdate *context);

private:
    using JobPtr = QSharedPointer<KorvoDownloadJobContext>;
    void releaseNetwork();
    bool checkSenders(const JobPtr &job);
    void startJob(const JobPtr &job);
    void giveBack(KorvoDownloadJobContext *job);
    QNetworkRequest freshTemplate() const;

    KorvoNAM *m_network = nullptr;
    QNetworkRequest m_template;
    QHash<KorvoUserValidateUpdate *, JobPtr> m_validations;

    QReadWriteLock m_lock{QReadWriteLock::Recursive};
    KorvoMessageService *m_service = nullptr;
    std::atomic<int> m_state{ThreadUninitialized};
};

} // namespace KorvoCore
