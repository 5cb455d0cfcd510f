#include "switchboard/KorvoSwitchboardThread.h"

#include "environment/EnvironmentMgr.h"
#include "process/KorvoLog.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionCrypto.h"
#include "session/KorvoSessionState.h"
#include "switchboard/KorvoLatencySink.h"
#include "switchboard/KorvoReadPositions.h"
#include "switchboard/KorvoSenderDirectory.h"
#include "switchboard/KorvoSwitchboardHost.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoSocket.h"
#include "transport/KorvoSocketHostQueries.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QTimer>

namespace KorvoCore {

namespace {

const QString kPrefix = QStringLiteral("SWITCHBOARD THREAD: ");
const char *const kServiceName = "SwitchboardService";

KorvoSwitchboardHost &fallbackHost()
{
    static KorvoSwitchboardHost host;
    return host;
}

KorvoSenderDirectory &fallbackDirectory()
{
    static KorvoSenderDirectory directory;
    return directory;
}

KorvoReadPositions &fallbackReadPositions()
{
    static KorvoReadPositions positions;
    return positions;
}

KorvoLatencySink &fallbackSink()
{
    static KorvoLatencyLogSink sink;
    return sink;
}

bool hostSuspended()
{
    return KorvoSocketHostQueries::installed()->hostSuspended();
}

QString watchdogLine(int intervalMs, int attempts)
{
    return QStringLiteral("SWITCHBOARD THREAD: configure watchdog, interval = %1ms (%2 attempts)")
        .arg(intervalMs)
        .arg(attempts);
}

} // namespace

KorvoSwitchboardThread::KorvoSwitchboardThread(QThread *thread, KorvoSwitchboardService *service,
                                               const KorvoSwitchboardOptions &options)
    : m_service(service),
      m_options(options),
      m_host(options.host ? options.host : &fallbackHost()),
      m_latencySink(options.latencySink ? options.latencySink : &fallbackSink()),
      m_directory(options.senderDirectory ? options.senderDirectory : &fallbackDirectory()),
      m_readPositions(options.readPositions ? options.readPositions : &fallbackReadPositions())
{
    m_pingAttemptsLeft = m_options.heartbeatPings;
    thread->setObjectName(QStringLiteral("KorvoSwitchboardThread"));
    moveToThread(thread);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    m_linkState = SBConstructed;
}

KorvoSwitchboardThread::~KorvoSwitchboardThread()
{
    delete m_loginTimer;
    delete m_watchdogTimer;
    if (m_socket) {
        // The session close has logged the link out before; only the object goes.
        m_socket->disconnect(this);
        delete m_socket;
    }
    qInfo().noquote() << "SWITCHBOARD THREAD: Worker Destroyed.";
}

int KorvoSwitchboardThread::linkState() const
{
    QReadLocker locker(&lock);
    return m_linkState;
}

QString KorvoSwitchboardThread::syncReport() const
{
    QReadLocker locker(&lock);
    return m_syncReport;
}

QString KorvoSwitchboardThread::connectUrlText() const
{
    QReadLocker locker(&lock);
    return m_connectUrlText;
}

QNetworkRequest KorvoSwitchboardThread::upgradeRequest() const
{
    QReadLocker locker(&lock);
    return m_upgradeRequest;
}

void KorvoSwitchboardThread::setLinkState(int state)
{
    QWriteLocker locker(&lock);
    m_linkState = state;
}

QString KorvoSwitchboardThread::statePrefix() const
{
    return kPrefix + KorvoSwitchboardTypes::linkStateName(m_linkState);
}

// --- state report -------------------------------------------------------

void KorvoSwitchboardThread::reportLinkState(int status, const QString &text, bool silent, quint64 flowCtlSeqNum)
{
    switch (m_linkState) {
    case SBLoggedIn:
        m_service->setServiceState(ServiceOnline);
        KorvoSession::serviceLogin(QString::fromLatin1(kServiceName));
        break;
    case SBDisconnected:
        m_service->setServiceState(ServiceOffline);
        KorvoSession::serviceLogout(QString::fromLatin1(kServiceName));
        if (KorvoSessionState::sessionClosingInProgress() || !KorvoSessionState::activeSession() || silent)
            return;
        break;
    case SBSyncWait:
        m_service->setServiceState(ServiceOffline);
        break;
    case SBSyncResume:
        m_service->setServiceState(ServiceOnline);
        break;
    default:
        return;
    }
    emit m_service->signalState(m_service->serviceState(), status, text, flowCtlSeqNum);
}

void KorvoSwitchboardThread::reportLoginTimeout(const QString &text)
{
    m_service->setServiceState(ServiceOffline);
    KorvoSession::serviceLogout(QString::fromLatin1(kServiceName));
    if (KorvoSessionState::sessionClosingInProgress() || !KorvoSessionState::activeSession())
        return;
    emit m_service->signalState(m_service->serviceState(), SBLoginTimeout, text, 0);
}

// --- log-on ---------------------------------------------------------------

void KorvoSwitchboardThread::makeTimers(KorvoSession *session)
{
    m_timerSession = session;
    m_loginTimer = new QTimer;
    m_loginTimer->setTimerType(Qt::PreciseTimer);
    m_loginTimer->setSingleShot(true);
    m_loginTimer->setInterval(m_options.logonTimeoutMs);
    connect(m_loginTimer, &QTimer::timeout, this, [this] { slotLoginTimeout(m_timerSession.data()); });
    m_watchdogTimer = new QTimer;
    m_watchdogTimer->setTimerType(Qt::PreciseTimer);
    m_watchdogTimer->setInterval(m_options.heartbeatMs);
    connect(m_watchdogTimer, &QTimer::timeout, this, &KorvoSwitchboardThread::slotCheckStatus);
    qInfo().noquote() << watchdogLine(m_options.heartbeatMs, m_options.heartbeatPings);
    m_firstLogin = false;
}

void KorvoSwitchboardThread::slotLogin(KorvoSession *session, const QString &userIdHash, const QString &appIdHash,
                                       const QString &authToken, const QString &networkId, bool enablePresence)
{
    QWriteLocker locker(&lock);
    if (!session) {
        qWarning().noquote() << "SWITCHBOARD THREAD: slotLogin failed, no active session.";
        return;
    }
    m_presenceEnabled = enablePresence;
    const QString url = m_host->switchboardUrl();
    if (m_firstLogin)
        makeTimers(session);
    const QString lastMsgId = QString::number(m_host->lastServerMSN());
    switch (m_linkState) {
    case SBConstructed:
    case SBLoggedOut:
    case SBDisconnected:
        createSocket(session);
        prepareConnection(url, userIdHash, appIdHash, authToken, networkId, lastMsgId);
        m_linkState = SBLoggingIn;
        m_deferDeviceSync = true;
        clearPendingValidations();
        qInfo().noquote() << statePrefix() + QStringLiteral(".");
        m_syncPhase = SyncOnLogin;
        m_socket->open(m_upgradeRequest);
        m_connectUrlText = m_upgradeRequest.url().toDisplayString();
        qInfo().noquote() << kPrefix + QStringLiteral("Connecting to ") + KorvoLog::userData(m_connectUrlText);
        m_loginTimer->start(m_options.connectTimeoutMs);
        break;
    case SBLoggedIn:
        prepareConnection(url, userIdHash, appIdHash, authToken, networkId, lastMsgId);
        qInfo().noquote() << "SWITCHBOARD THREAD: Updated login credentials.";
        break;
    default:
        break;
    }
}

void KorvoSwitchboardThread::prepareConnection(const QString &baseUrl, const QString &userIdHash,
                                               const QString &appIdHash, const QString &authToken,
                                               const QString &networkId, const QString &lastMsgId)
{
    m_loginAppId = appIdHash;
    if (m_options.mockMode) {
        m_upgradeRequest.setUrl(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_options.mockPort)));
        return;
    }
    m_upgradeRequest.setUrl(QUrl(KorvoSwitchboardTypes::webSocketUrl(baseUrl)));
    auto set = [this](const char *name, const QString &value) {
        m_upgradeRequest.setRawHeader(name, value.toLocal8Bit());
    };
    set("korvo-user", userIdHash);
    set("korvo-appid", appIdHash);
    set("korvo-auth-token", authToken);
    set("korvo-platform", QStringLiteral("Win"));
    set("korvo-network-id", networkId);
    set("korvo-api-version", QString::number(KorvoSwitchboardService::clientApiVersion));
    set("korvo-last-msg-id", lastMsgId);
    set("legacy-download", QStringLiteral("false"));
    set("korvo-correlation-id", KorvoSession::correlationId());
    set("korvo-enable-socket-diagnostics",
        m_host->socketDiagnostics() ? QStringLiteral("true") : QStringLiteral("false"));
}

void KorvoSwitchboardThread::blankHeaders()
{
    if (m_options.mockMode)
        return;
    const char *const names[] = {"korvo-user", "korvo-appid", "korvo-auth-token", "korvo-platform",
                                 "korvo-network-id", "korvo-api-version", "korvo-last-msg-id",
                                 "legacy-download", "korvo-correlation-id", "korvo-enable-socket-diagnostics"};
    for (const char *name : names) {
        QByteArray value;
        if (qstrcmp(name, "korvo-platform") == 0)
            value = "Unknown";
        else if (qstrcmp(name, "legacy-download") == 0 || qstrcmp(name, "korvo-enable-socket-diagnostics") == 0)
            value = "false";
        m_upgradeRequest.setRawHeader(name, value);
    }
}

void KorvoSwitchboardThread::dropSocket()
{
    if (!m_socket)
        return;
    // The socket may be the sender of the signal being handled: never
    // deleted under its own feet.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void KorvoSwitchboardThread::createSocket(KorvoSession *session)
{
    dropSocket();
    m_socket = new KorvoSocket(QString(), QWebSocketProtocol::Version13);
    if (EnvironmentMgr *env = KorvoRequestContext::environment())
        env->applyPinnedCaCertificatesToSocket(QStringLiteral("SwitchboardSvc"), m_socket, false);
    QPointer<KorvoSession> guarded(session);
    connect(m_socket, &QWebSocket::sslErrors, this, &KorvoSwitchboardThread::slotSslErrors, Qt::DirectConnection);
    connect(m_socket, &QWebSocket::connected, this, &KorvoSwitchboardThread::slotConnected);
    connect(m_socket, &QWebSocket::disconnected, this, [this, guarded] { slotDisconnected(guarded.data()); });
    connect(m_socket, &QWebSocket::pong, this, &KorvoSwitchboardThread::slotReceivedPongMsg);
    if (m_options.mockMode) {
        connect(m_socket, &QWebSocket::binaryMessageReceived, this,
                [this, guarded](const QByteArray &frame) { slotReceivedProtobufMsg(guarded.data(), frame); });
    } else {
        connect(m_socket, &QWebSocket::binaryMessageReceived, this,
                [this, guarded](const QByteArray &frame) { slotReceiveAndDecrypt(guarded.data(), frame); });
    }
}

void KorvoSwitchboardThread::slotSslErrors(const QList<QSslError> &errors)
{
    // The transport's rule: chain and host-name errors are tolerable only
    // while pinning is active, and the pin check of slotConnected decides.
    if (KorvoServerEndpoints::logSslErrors(errors) && m_socket)
        m_socket->ignoreSslErrors(errors);
}

void KorvoSwitchboardThread::slotConnected()
{
    QWriteLocker locker(&lock);
    if (!m_socket)
        return;
    if (EnvironmentMgr *env = KorvoRequestContext::environment()) {
        const QList<QSslCertificate> chain = m_socket->sslConfiguration().peerCertificateChain();
        const QString host = m_socket->requestUrl().host();
        const bool encrypted = m_socket->requestUrl().scheme() == QLatin1String("wss");
        if (encrypted && !env->isPeerChainPinned(chain, false, host)) {
            qInfo().noquote() << "SWITCHBOARD THREAD: Socket closed, peer Validation Failed.";
            m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Peer Validation Failed"));
            return;
        }
    }
    m_linkState = SBConnected;
    qInfo().noquote() << statePrefix() + QStringLiteral(".");
    m_loginTimer->start(m_options.logonTimeoutMs);
}

void KorvoSwitchboardThread::slotLoginTimeout(KorvoSession *session)
{
    QWriteLocker locker(&lock);
    const QString text = m_linkState == SBConnected
        ? QCoreApplication::translate("KorvoSwitchboardThread",
                                      "Login timeout. Did not received login response within wait interval.")
        : QCoreApplication::translate("KorvoSwitchboardThread",
                                      "Connect timeout. Could not establish connection within wait interval.");
    qInfo().noquote() << kPrefix + text;
    reportLoginTimeout(text);
    m_loginTimer->stop();
    configureWatchdog();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Login Timeout"));
    }
    disconnectedByReason(session, QStringLiteral("Login Timeout"), QWebSocketProtocol::CloseCodeNormal);
}

void KorvoSwitchboardThread::slotDisconnected(KorvoSession *session)
{
    QWriteLocker locker(&lock);
    QString reason;
    int closeCode = QWebSocketProtocol::CloseCodeNormal;
    if (m_socket) {
        reason = m_socket->closeReason().isNull() ? m_socket->errorString() : m_socket->closeReason();
        closeCode = m_socket->closeCode();
        m_socket->disconnect(this);
    }
    disconnectedByReason(session, reason, closeCode);
}

void KorvoSwitchboardThread::disconnectedByReason(KorvoSession *session, const QString &reason, int closeCode)
{
    const bool silentFound = reason.contains(QLatin1String("silent"));
    const bool noflushFound = reason.contains(QLatin1String("noflush"));
    if (m_loginTimer)
        m_loginTimer->stop();
    m_sessionStamp = 0;
    const QString codeText = QStringLiteral(", Close Code = %1").arg(closeCode);
    switch (m_linkState) {
    case SBLoggingIn:
        m_linkState = SBDisconnected;
        qInfo().noquote() << statePrefix() + QStringLiteral(". Disconnected, ") + reason + codeText;
        slotDownloadFlushComplete(session);
        return;
    case SBLoginFailure:
        qInfo().noquote() << statePrefix() + QStringLiteral(". Disconnected, login failed.");
        m_linkState = SBDisconnected;
        reportLinkState(SBLoginAuthFailed, QString(), false, 0);
        return;
    case SBLoggedOut:
        qInfo().noquote() << statePrefix()
                + QStringLiteral(". Disconnected, user logout, silent = %1, noFlush = %2")
                      .arg(silentFound ? "true" : "false", noflushFound ? "true" : "false");
        if (noflushFound) {
            m_linkState = SBDisconnected;
            reportLinkState(SBLogoutUser, QString(), m_silentLogout, 0);
            m_silentLogout = false;
        } else {
            if (silentFound)
                m_silentLogout = true;
            forceSocketClose(session, SyncOnFlushWithAck, false, QString());
        }
        return;
    case SBSyncWait:
        m_syncReport = downloadRateText(QStringLiteral("SWITCHBOARD SYNC_WAIT"));
        qInfo().noquote() << QStringLiteral("SWITCHBOARD SYNC_WAIT: Disconnecting, throttle limit reached "
                                            "(flowCtlSeqNum = %1),")
                                     .arg(m_receiveSeqNum.load())
                + m_syncReport;
        reportLinkState(SBSessionSyncWait, QString(), false, m_receiveSeqNum);
        forceSocketClose(session, SyncOnFlushNoAck, false, QString());
        return;
    default:
        break;
    }
    if (reason == QLatin1String("Login Timeout")) {
        qInfo().noquote() << statePrefix() + QStringLiteral(". Disconnected, login timeout.");
        m_linkState = SBDisconnected;
        slotDownloadFlushComplete(session);
    } else if (reason == QLatin1String("Validation Failure")) {
        qInfo().noquote() << statePrefix() + QStringLiteral(". Disconnected, sender validation failure.");
        m_linkState = SBDisconnected;
        reportLinkState(SBSenderValidationError, QString(), false, 0);
        forceSocketClose(session, SyncOnFlushNoAck, false, QString());
    } else {
        qInfo().noquote() << statePrefix() + QStringLiteral(". Disconnected, ") + reason + codeText;
        m_linkState = SBDisconnected;
        if (closeCode == QWebSocketProtocol::CloseCodePolicyViolated)
            reportLinkState(SBLoginTimeout,
                            QCoreApplication::translate(
                                "KorvoSwitchboardThread",
                                "Switchboard server restart detected, you are being logged out."),
                            false, 0);
        else
            reportLinkState(SBNetworkError, reason, false, 0);
        m_initialRetry = true;
        forceSocketClose(session, SyncOnFlushWithAck, false, QString());
    }
}

void KorvoSwitchboardThread::forceSocketClose(KorvoSession *session, int trigger, bool closeSocket,
                                              const QString &reason)
{
    qInfo().noquote() << "SWITCHBOARD THREAD: Signaling message service to perform message flush.";
    clearPendingValidations();
    emit m_service->signalCommitMlsFlush(trigger);
    emit m_service->signalCommitFlush(trigger);
    if (closeSocket) {
        qWarning().noquote() << "SWITCHBOARD THREAD: Performing forced socket close from error = " + reason;
        if (m_socket)
            m_socket->close(QWebSocketProtocol::CloseCodeNormal, reason);
        configureWatchdog();
    }
    if (m_options.mockMode && trigger == SyncOnFlushWithAck)
        slotDownloadFlushComplete(session);
}

void KorvoSwitchboardThread::slotLogout(int options)
{
    QWriteLocker locker(&lock);
    if (m_linkState == SBLoggedOut)
        return;
    qInfo().noquote() << "SWITCHBOARD THREAD: Logging out, closing switchboard socket.";
    m_linkState = SBLoggedOut;
    clearPendingSends();
    blankHeaders();
    const QString reason = KorvoSwitchboardTypes::logoutReason(options);
    if (m_socket && m_socket->isValid())
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, reason);
    else
        qInfo().noquote() << statePrefix() + QStringLiteral(".");
    if (m_loginTimer)
        m_loginTimer->stop();
    if (m_watchdogTimer)
        m_watchdogTimer->stop();
}

void KorvoSwitchboardThread::slotLoginRecover(KorvoSession *session)
{
    QWriteLocker locker(&lock);
    if (!session) {
        qWarning().noquote() << "SWITCHBOARD THREAD: slotLoginRecover failed, no active session.";
        return;
    }
    if (m_options.mockMode) {
        m_service->setServiceState(ServiceOnline);
        KorvoSession::serviceLogin(QString::fromLatin1(kServiceName));
        emit m_service->signalState(m_service->serviceState(), SBSessionOpened, QString(), 0);
        return;
    }
    if (hostSuspended()) {
        m_linkState = SBLoggedOut;
        return;
    }
    if (m_linkState != SBDisconnected && m_linkState != SBConstructed)
        return;
    if (m_upgradeRequest.rawHeader("korvo-user").isEmpty() || m_upgradeRequest.rawHeader("korvo-appid").isEmpty()
        || m_upgradeRequest.rawHeader("korvo-auth-token").isEmpty()) {
        qWarning().noquote() << "SWITCHBOARD THREAD: Network request not configured.";
        return;
    }
    m_linkState = SBLoggingIn;
    m_deferDeviceSync = true;
    m_syncPhase = SyncOnRecovery;
    qInfo().noquote() << statePrefix() + QStringLiteral(".");
    createSocket(session);
    m_upgradeRequest.setRawHeader("korvo-last-msg-id", QByteArray::number(m_host->lastServerMSN()));
    m_socket->open(m_upgradeRequest);
    qInfo().noquote() << kPrefix + QStringLiteral("Reconnecting to")
            + KorvoLog::userData(m_upgradeRequest.url().toDisplayString());
    m_loginTimer->start(m_options.connectTimeoutMs);
}

// --- watchdog and recovery ----------------------------------------------

void KorvoSwitchboardThread::configureWatchdog()
{
    m_watchdogActivity = false;
    m_pingAttemptsLeft = m_options.heartbeatPings;
    if (m_watchdogTimer && m_watchdogTimer->interval() == m_options.probeMs) {
        qInfo().noquote() << watchdogLine(m_options.heartbeatMs, m_options.heartbeatPings);
        m_watchdogTimer->start(m_options.heartbeatMs);
    }
}

void KorvoSwitchboardThread::startHeartbeat()
{
    qInfo().noquote() << watchdogLine(m_options.heartbeatMs, m_options.heartbeatPings);
    m_pingAttemptsLeft = m_options.heartbeatPings;
    if (m_watchdogTimer)
        m_watchdogTimer->start(m_options.heartbeatMs);
}

void KorvoSwitchboardThread::slotCheckStatus()
{
    QWriteLocker locker(&lock);
    if (hostSuspended() || m_linkState != SBLoggedIn || !m_socket)
        return;
    if (m_watchdogActivity)
        configureWatchdog();
    if (m_pingAttemptsLeft > 0) {
        m_socket->ping(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
        --m_pingAttemptsLeft;
        return;
    }
    qInfo().noquote() << "SWITCHBOARD THREAD: Socket closing, heartbeat inactivity timeout.";
    m_watchdogTimer->stop();
    configureWatchdog();
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Inactivity Timeout"));
}

void KorvoSwitchboardThread::slotTriggerNetworkConnectivityDetect()
{
    if (!m_watchdogTimer || m_watchdogTimer->interval() == m_options.probeMs)
        return;
    qInfo().noquote() << watchdogLine(m_options.probeMs, m_options.probePings);
    m_watchdogActivity = false;
    m_watchdogTimer->start(m_options.probeMs);
    m_pingAttemptsLeft = m_options.probePings;
}

void KorvoSwitchboardThread::slotReceivedPongMsg(quint64, const QByteArray &payload)
{
    if (m_host->clientMetricsEnabled()) {
        bool ok = false;
        const quint64 sent = payload.toULongLong(&ok);
        const qint32 latency = qint32(quint32(QDateTime::currentMSecsSinceEpoch()) - quint32(sent));
        if (ok && latency >= 0) {
            m_latencySink->reportLatency(sent, latency);
            if (m_host->latencyDebug())
                qDebug().noquote() << "[Network Latency Metric] ping - pong latency: " << latency;
        } else if (m_host->latencyDebug()) {
            qWarning().noquote() << "[Network Latency Metric] Latency in negative: " << latency;
        }
    }
    configureWatchdog();
}

void KorvoSwitchboardThread::slotDownloadFlushComplete(KorvoSession *session)
{
    QWriteLocker locker(&lock);
    if (m_linkState == SBLoggedOut) {
        m_linkState = SBDisconnected;
        reportLinkState(SBLogoutUser, QString(), m_silentLogout, 0);
        m_silentLogout = false;
        return;
    }
    if (m_initialRetry) {
        qInfo().noquote() << "SWITCHBOARD THREAD: Recovery backoff delay 0secs. (initial retry from loss)";
        m_initialRetry = false;
        slotLoginRecover(session);
        return;
    }
    if (m_retryCount < 2)
        ++m_retryCount;
    const quint32 delay = KorvoSwitchboardTypes::backoffDelay(m_retryCount, m_host->random32());
    qInfo().noquote() << QStringLiteral("SWITCHBOARD THREAD: Recovery backoff delay %1secs.").arg(delay);
    QPointer<KorvoSession> guarded(session);
    QTimer::singleShot(int(delay) * m_options.backoffUnitMs, Qt::PreciseTimer, this,
                       [this, guarded] { slotLoginRecover(guarded.data()); });
}

void KorvoSwitchboardThread::slotSyncDownloadLimit(qint64 max)
{
    qInfo().noquote() << statePrefix() + QStringLiteral(". Setting Sync Download Limit = %1 messages.").arg(max);
    m_syncDownloadLimit = max;
}

void KorvoSwitchboardThread::slotSyncDownloadResume(KorvoSession *session)
{
    QWriteLocker locker(&lock);
    if (m_linkState != SBSyncWait)
        return;
    m_linkState = SBSyncResume;
    qInfo().noquote() << QStringLiteral("SWITCHBOARD SYNC_RESUME: Reconnecting, (flowCtlSeqNum = %1)")
                             .arg(m_receiveSeqNum.load());
    reportLinkState(SBSessionSyncResume, QString(), false, 0);
    m_linkState = SBDisconnected;
    QPointer<KorvoSession> guarded(session);
    QTimer::singleShot(m_options.resumeDelayMs, this, [this, guarded] { slotLoginRecover(guarded.data()); });
}

} // namespace KorvoCore
