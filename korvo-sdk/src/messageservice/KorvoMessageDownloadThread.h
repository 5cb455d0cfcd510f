#pragma once

#include "messageservice/KorvoMessageServiceTypes.h"

#include <QObject>
#include <QReadWriteLock>

#include <atomic>

namespace KorvoCore {

class KorvoMessageService;
class KorvoMsgDownloadContext;
class KorvoSession;

// The message service's download worker, on the thread
// "KorvoMessageDownloadThread": it turns each download request of the service
// into a download job over the messages that wait for one.
class KorvoMessageDownloadThread : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("session/KorvoSession.h")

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

private:
    QReadWriteLock m_lock{QReadWriteLock::Recursive};
    KorvoMessageService *m_service = nullptr;
    std::atomic<int> m_state{ThreadUninitialized};
};

} // namespace KorvoCore
