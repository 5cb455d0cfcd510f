#pragma once

#include "transport/KorvoJobSubmitter.h"
#include "transport/KorvoTaskSubmitter.h"

#include <QObject>
#include <QReadWriteLock>

#include <atomic>

#include <memory>

class QThread;

namespace KorvoCore {

class KorvoJobContext;
class KorvoRequestContext;
class KorvoTaskThread;

// Accepts request contexts from any thread and runs them on its worker,
// "KorvoTaskThread". Before login it runs only the login-time request types
// (logging itself in first) and fails the others.
class KorvoTaskService : public QObject, public KorvoTaskSubmitter, public KorvoJobSubmitter
{
    Q_OBJECT

public:
    enum State : int { Constructed = 0, Started = 1, LoggedIn = 2, LoggedOut = 4, ShutDown = 5 };

    explicit KorvoTaskService(int configuredNam, QObject *parent = nullptr);
    ~KorvoTaskService() override;

    static bool isForcedLoginType(int requestType);
    static QString loggedOutText();

    bool isLoggedIn() const override;
    bool makeRequest(KorvoRequestContext *context, bool autoDelete, int backoffMs);
    bool submitRequest(KorvoRequestContext *context, bool autoDelete, int delayMs) override
    {
        return makeRequest(context, autoDelete, delayMs);
    }
    // Hands a job to the task thread; while logged out an auto-delete job
    // is let go and any other fails.
    bool makeJob(KorvoJobContext *job, bool autoDelete, int delayMs);
    bool submitJob(KorvoJobContext *job, bool autoDelete, int delayMs) override
    {
        return makeJob(job, autoDelete, delayMs);
    }
    bool requeueRequest(KorvoRequestContext *context, int backoffMs);
    bool requestNetworkReset();
    // Hold back conversation / contact backups (the login-time download).
    void setConvoBackupHeld(bool held);
    void setContactBackupHeld(bool held);
    int state() const { return m_state; }
    void setState(int state);
    // The worker, for tests that look at its managers; it lives on its thread.
    KorvoTaskThread *taskThread() const { return m_taskThread; }

signals:
    void signalLogin();
    void signalLogout();
    void signalState(int state);
    void signalMakeRequest(KorvoCore::KorvoRequestContext *context);
    void signalMakeJob(KorvoCore::KorvoJobContext *job);
    void signalNeedProxySettings();

public slots:
    void slotNeedProxySettings() { emit signalNeedProxySettings(); }

private:
    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    std::atomic<int> m_state{Constructed};
    std::unique_ptr<QThread> m_thread;
    KorvoTaskThread *m_taskThread = nullptr; // deletes itself when the thread ends
};

} // namespace KorvoCore
