#pragma once

#include <QObject>

#include <atomic>

// The base of the service objects that pair with a worker thread. It keeps
// the service state and the time the service last left Logging In.
class KorvoServiceBase : public QObject
{
    Q_OBJECT
public:
    enum State {
        Uninitialized = 0,
        LoggingIn = 2,
        Connected = 3,
        LoggedIn = 4,
        LoginFailure = 5,
        LoggedOut = 6,
        Disconnected = 7,
        SyncWait = 8,
        SyncResume = 9,
    };

    explicit KorvoServiceBase(QObject *parent = nullptr);

    // Logging In clears the left-logging-in time; any other state stamps it
    // with the current time unless it is already set. Then the state is kept.
    void setServiceState(int state);
    int serviceState() const { return m_state; }
    qint64 leftLoggingInAt() const { return m_leftLoggingInAt; }

    // Called by the runtime once every service exists.
    virtual void start() = 0;

private:
    std::atomic<qint64> m_leftLoggingInAt{0};
    std::atomic<int> m_state{Uninitialized};
};
