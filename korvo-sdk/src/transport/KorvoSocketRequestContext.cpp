#include "transport/KorvoSocketRequestContext.h"

#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoSocketHostQueries.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

namespace KorvoCore {

namespace {
const char *const platformHeader = "korvo-platform-version";
const char *const clientVersionHeader = "korvo-client-version";
} // namespace

KorvoSocketRequestContext::KorvoSocketRequestContext(const QString &url, int requestType,
                                                     qint64 requestId, const QString &clientVersion)
    : KorvoRequestContext(requestType, requestId, nullptr, 0)
    , socketUrl(socketUrlFor(url))
    , clientVersion(clientVersion.toLocal8Bit())
{
    useSystemCaCertificates = KorvoStartValues::clientType() != KorvoStartValues::Enterprise;
    isSocket = true;
    upgradeRequest.setUrl(QUrl(socketUrl));
    upgradeRequest.setRawHeader(platformHeader, platformVersion);
    upgradeRequest.setRawHeader(clientVersionHeader, this->clientVersion);
    if (QThread *worker = KorvoSocketHostQueries::installed()->workerThread())
        moveToThread(worker);
}

KorvoSocketRequestContext::~KorvoSocketRequestContext()
{
    delete inactivityTimer;
    if (socket) {
        socket->disconnect(this);
        socket->setParent(nullptr);
        socket->deleteLater();
    }
}

QString KorvoSocketRequestContext::socketUrlFor(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("http://")))
        return QStringLiteral("ws://") + url.mid(7);
    if (lower.startsWith(QLatin1String("https://")))
        return QStringLiteral("wss://") + url.mid(8);
    if (lower.startsWith(QLatin1String("ws://")) || lower.startsWith(QLatin1String("wss://")))
        return url;
    return QStringLiteral("wss://") + url;
}

QString KorvoSocketRequestContext::stateName(int state)
{
    switch (state) {
    case Connecting: return QStringLiteral("Connecting");
    case Connected: return QStringLiteral("Connected");
    case Disconnected: return QStringLiteral("Disconnected");
    case SessionOpened: return QStringLiteral("Session Opened");
    case SessionClosed: return QStringLiteral("Session Closed");
    case SessionError: return QStringLiteral("Session Error");
    default: return QStringLiteral("Unknown");
    }
}

QString KorvoSocketRequestContext::logPrefix() const
{
    return typeName() + QStringLiteral(": ");
}

void KorvoSocketRequestContext::markSessionActivity()
{
    activitySeen = true;
    pingOutstanding = false;
}

void KorvoSocketRequestContext::setUpSocket()
{
    if (socket) {
        socket->disconnect(this);
        socket->deleteLater();
    }
    socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    if (EnvironmentMgr *env = environment())
        env->applyPinnedCaCertificatesToSocket(QStringLiteral("SocketRequestContext"), socket,
                                               useSystemCaCertificates);
    // Direct, so that accepted errors can still be ignored inside the handshake.
    connect(socket, &QWebSocket::sslErrors, this, &KorvoSocketRequestContext::slotSslErrors,
            Qt::DirectConnection);
    connect(socket, &QWebSocket::connected, this, &KorvoSocketRequestContext::slotConnected);
    connect(socket, &QWebSocket::disconnected, this, &KorvoSocketRequestContext::slotDisconnected);
    connect(socket, &QWebSocket::pong, this, &KorvoSocketRequestContext::slotReceivedPongMsg);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &KorvoSocketRequestContext::slotReceivedMsg);
    if (!inactivityTimer) {
        inactivityTimer = new QTimer;
        inactivityTimer->moveToThread(thread());
        inactivityTimer->setTimerType(Qt::PreciseTimer);
        inactivityTimer->setInterval(inactivityIntervalMs);
        connect(inactivityTimer, &QTimer::timeout, this, &KorvoSocketRequestContext::slotCheckStatus);
    }
    needsSetup = false;
}

void KorvoSocketRequestContext::slotOpenSession()
{
    if (needsSetup)
        setUpSocket();
    switch (sessionState) {
    case New:
    case Disconnected:
    case SessionClosed:
        connectSocket();
        break;
    case SessionOpened:
        qDebug().noquote() << "TASK THREAD: Session is already open, please check connection logic.";
        break;
    default:
        break;
    }
}

void KorvoSocketRequestContext::connectSocket()
{
    sendSessionRequest();
    sessionState = Connecting;
    qDebug().noquote() << logPrefix() + stateName(Connecting);
    socket->open(upgradeRequest);
    qDebug().noquote() << logPrefix() + QStringLiteral("Connecting to ")
                              + upgradeRequest.url().toDisplayString();
    if (reconnectsLeft > 0)
        --reconnectsLeft;
}

void KorvoSocketRequestContext::slotConnected()
{
    EnvironmentMgr *env = environment();
    const QList<QSslCertificate> chain = socket->sslConfiguration().peerCertificateChain();
    if (env && !env->isPeerChainPinned(chain, useSystemCaCertificates)) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Peer Validation Failed"));
        return;
    }
    inactivityTimer->start(inactivityIntervalMs);
    sessionState = Connected;
    qDebug().noquote() << logPrefix() + stateName(Connected) + QStringLiteral(".");
}

void KorvoSocketRequestContext::slotCheckStatus()
{
    if (KorvoSocketHostQueries::installed()->hostSuspended() || sessionState != SessionOpened)
        return;
    if (activitySeen) {
        activitySeen = false;
        pingOutstanding = false;
        return;
    }
    if (pingOutstanding) {
        activitySeen = false;
        pingOutstanding = false;
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Inactivity Timeout"));
        return;
    }
    socket->ping(QByteArray());
    pingOutstanding = true;
}

void KorvoSocketRequestContext::slotReceivedPongMsg(quint64, const QByteArray &)
{
    activitySeen = false;
    pingOutstanding = false;
}

void KorvoSocketRequestContext::slotDisconnected()
{
    if (inactivityTimer)
        inactivityTimer->stop();
    const int closeCode = socket ? int(socket->closeCode()) : 0;
    const QString closeReason = socket ? socket->closeReason() : QString();
    if (sessionState == SessionClosed) {
        qDebug().noquote() << logPrefix() + stateName(SessionClosed) + QStringLiteral(". Session closed by client.");
        return;
    }
    const int previous = sessionState;
    sessionState = Disconnected;
    if (previous == Connecting)
        qDebug().noquote() << logPrefix() + stateName(Disconnected)
                                  + QStringLiteral(". Connection attempt failed, ") + closeReason;
    else
        qDebug().noquote() << logPrefix() + stateName(Disconnected) + QStringLiteral(". Close Code = ")
                                  + QString::number(closeCode) + QStringLiteral(", ") + closeReason;
    if (reconnectsLeft > 0 || keepReconnecting) {
        QTimer::singleShot(reconnectDelayMs, this, &KorvoSocketRequestContext::slotOpenSession);
        return;
    }
    endSession(closeReason);
}

void KorvoSocketRequestContext::endSession(const QString &closeReason)
{
    sessionState = SessionClosed;
    result = -1;
    errorText = closeReason.isEmpty()
        ? QCoreApplication::translate("KorvoSocketRequestContext",
                                      "Network error, session disconnected from server.")
        : closeReason;
    processResponse();
}

void KorvoSocketRequestContext::slotAbortSession(bool isCleanup)
{
    if (sessionState == Disconnected || sessionState == SessionClosed)
        return;
    sessionState = SessionClosed;
    if (socket)
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    if (!isCleanup)
        emit signalAbortAcknowledged();
    deleteLater();
}

void KorvoSocketRequestContext::slotSslErrors(const QList<QSslError> &errors)
{
    if (KorvoServerEndpoints::logSslErrors(errors) && !useSystemCaCertificates)
        socket->ignoreSslErrors(errors);
}

} // namespace KorvoCore
