#pragma once

#include "transport/KorvoRequestContext.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QSslError>
#include <QString>

class QTimer;
class QWebSocket;

namespace KorvoCore {

// A request that is a conversation over a web socket rather than one HTTP
// exchange. The base opens the socket, checks the peer against the pins,
// keeps a quiet session alive with pings (closing it when a ping goes
// unanswered), reconnects a bounded number of times and ends the request
// through processResponse once the connection is gone for good. Subclasses
// speak the session's own protocol and move it to Session Opened or Session
// Error.
class KorvoSocketRequestContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    enum SessionState {
        New = 0,
        Connecting = 1,
        Connected = 2,
        Disconnected = 3,
        SessionOpened = 4,
        SessionClosed = 5,
        SessionError = 6,
    };

    static constexpr int defaultInactivityIntervalMs = 10000;
    static constexpr int defaultReconnectDelayMs = 2500;

    KorvoSocketRequestContext(const QString &url, int requestType, qint64 requestId,
                              const QString &clientVersion);
    ~KorvoSocketRequestContext() override;

    // The ws or wss form of a server URL.
    static QString socketUrlFor(const QString &url);
    static QString stateName(int state);

    // Called by the subclass whenever a message arrives.
    void markSessionActivity();

    // Prepares the session just before the socket is opened.
    virtual void sendSessionRequest() = 0;
    // Puts the subclass's own headers on upgradeRequest.
    virtual void addSessionHeaders() = 0;
    // True when upgradeRequest carries what the session needs.
    virtual bool checkSessionHeaders() = 0;

    int sessionState = New;
    QTimer *inactivityTimer = nullptr;
    int inactivityIntervalMs = defaultInactivityIntervalMs;
    // How long a lost connection waits before the next attempt.
    int reconnectDelayMs = defaultReconnectDelayMs;
    QWebSocket *socket = nullptr;
    QString socketUrl;
    QByteArray platformVersion = "Win";
    QByteArray clientVersion;
    int reconnectsLeft = 0;
    bool keepReconnecting = false;
    QNetworkRequest upgradeRequest;
    bool needsSetup = true;
    bool activitySeen = false;
    bool pingOutstanding = false;

signals:
    void signalAbortAcknowledged();

public slots:
    void slotOpenSession();
    virtual void slotReceivedMsg(const QByteArray &data) = 0;
    void slotAbortSession(bool isCleanup);
    void slotConnected();
    void slotDisconnected();
    void slotSslErrors(const QList<QSslError> &errors);
    void slotReceivedPongMsg(quint64 elapsedTime, const QByteArray &payload);
    void slotCheckStatus();

private:
    void setUpSocket();
    void connectSocket();
    void endSession(const QString &closeReason);
    QString logPrefix() const;
};

} // namespace KorvoCore
