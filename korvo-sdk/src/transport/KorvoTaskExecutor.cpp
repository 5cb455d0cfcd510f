#include "transport/KorvoTaskExecutor.h"

#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoLoginFlow.h"
#include "transport/KorvoNAM.h"
#include "transport/KorvoRegistrationChain.h"
#include "transport/KorvoSocketRequestContext.h"
#include "transport/KorvoTlsTrust.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoRequestManager.h"
#include "transport/KorvoRequestTypes.h"
#include "transport/KorvoTaskSubmitter.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTransportQueries.h"
#include "transport/KorvoHttpErrorEvents.h"
#include "environment/CertificatePins.h"
#include "environment/EnvironmentMgr.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QtDebug>

#include <utility>

namespace KorvoCore {

namespace {

constexpr int uvoZ4Type = 95;
constexpr int getNetworkConfigType = 66;

// The pin check runs inside the encrypted signal, before any data is read.
QNetworkReply *watched(QNetworkReply *reply)
{
    if (reply)
        QObject::connect(reply, &QNetworkReply::encrypted, reply,
                         [reply] { KorvoTlsTrust::checkPinnedCertificate(reply); }, Qt::DirectConnection);
    return reply;
}

QString networkErrorName(int error)
{
    QString text;
    QDebug(&text).nospace() << QNetworkReply::NetworkError(error);
    return text;
}

} // namespace

KorvoTaskExecutor::KorvoTaskExecutor(const QString &prefix, int configuredNam, QObject *parent)
    : QObject(parent)
    , m_prefix(prefix)
    , m_isMaster(prefix == QLatin1String("TASK MASTER"))
    , m_configuredNam(configuredNam)
    , m_requestManager(new KorvoRequestManager(this, this, configuredNam,
                                               KorvoRequestManager::defaultRequestsPerNam))
    , m_registrationChain(new KorvoRegistrationChain(
          [this](KorvoRequestContext *context) { return sendRequest(context); }, this))
    , m_templates(m_isMaster ? QStringLiteral("TaskMaster") : QStringLiteral("TaskSvc"))
{
}

KorvoTaskExecutor::~KorvoTaskExecutor()
{
    m_requestManager->abortPendingRequests();
    endRequestsInFlight();
    clearNetworkManagers();
    qInfo().noquote() << m_prefix + QStringLiteral(": Worker Destroyed.");
}

QString KorvoTaskExecutor::loginStateName(int state)
{
    switch (state) {
    case Uninitialized: return QStringLiteral("Uninitialized");
    case LoggedIn: return QStringLiteral("Logged In");
    case LoggedOut: return QStringLiteral("Logged Out");
    default: return QStringLiteral("Unknown");
    }
}

QString KorvoTaskExecutor::droppedText()
{
    return QStringLiteral("Request could not be sent.");
}

bool KorvoTaskExecutor::isLoggedIn() const
{
    return m_loginState == LoggedIn;
}

int KorvoTaskExecutor::loginState() const
{
    return m_loginState;
}

void KorvoTaskExecutor::requestNetworkReset()
{
    m_networkResetPending = true;
}

void KorvoTaskExecutor::slotLogin()
{
    beforeLogin();
    if (m_loginState == LoggedIn)
        return;
    resetNetworkManagers();
    m_loginState = LoggedIn;
    qInfo().noquote() << m_prefix + QStringLiteral(": ") + loginStateName(m_loginState.load()) + QStringLiteral(".");
    afterLogin();
}

void KorvoTaskExecutor::slotLogout()
{
    if (m_loginState != LoggedIn)
        return;
    m_loginState = LoggedOut;
    // Logged out first, so the ended requests finish instead of retrying.
    m_requestManager->abortPendingRequests();
    endRequestsInFlight();
    clearNetworkManagers();
    qInfo().noquote() << m_prefix + QStringLiteral(": ") + loginStateName(m_loginState.load()) + QStringLiteral(".");
    afterLogout();
}

void KorvoTaskExecutor::resetNetworkManagers()
{
    m_requestManager->abortPendingRequests();
    endRequestsInFlight();
    clearNetworkManagers();
    createNetworkManagers();
    m_templates.rebuild();
}

void KorvoTaskExecutor::clearNetworkManagers()
{
    for (QNetworkAccessManager *manager : std::as_const(m_networkManagers)) {
        disconnect(manager, nullptr, this, nullptr);
        manager->deleteLater();
    }
    m_networkManagers.clear();
}

void KorvoTaskExecutor::createNetworkManagers()
{
    for (int i = 0; i < m_configuredNam; ++i) {
        auto *manager = new KorvoNAM(this);
        connect(manager, &QNetworkAccessManager::finished, this, &KorvoTaskExecutor::slotTaskResponse,
                Qt::QueuedConnection);
        connect(manager, &QNetworkAccessManager::sslErrors, this, &KorvoTaskExecutor::slotSslErrors);
        connect(manager, &KorvoNAM::signalProxyAuthenticationFailed, this,
                &KorvoTaskExecutor::signalProxyAuthenticationFailed);
        m_networkManagers.append(manager);
    }
}

void KorvoTaskExecutor::endRequestsInFlight()
{
    // The managers about to go would take these replies with them and the
    // creators would wait for ever: each ends through its own error step.
    const auto inFlight = std::exchange(m_inFlight, {});
    for (auto it = inFlight.begin(); it != inFlight.end(); ++it) {
        QNetworkReply *reply = it.key();
        disconnect(reply, nullptr, this, nullptr);
        if (KorvoRequestContext *context = it.value().data()) {
            if (context->reply == reply)
                context->reply = nullptr;
            abortRequest(context, KorvoRequestManager::abortText(), nullptr, false);
        }
        reply->abort();
        reply->deleteLater();
    }
}

bool KorvoTaskExecutor::slotMakeRequest(KorvoRequestContext *context)
{
    if (!context)
        return sendRequest(context);
    if (m_requestManager->addRequest(context))
        return true;
    if (context->delayMs != 0) {
        const int delay = context->delayMs;
        context->delayMs = 0;
        QPointer<KorvoRequestContext> weak(context);
        QTimer::singleShot(delay, this, [this, weak] {
            if (!weak) {
                qWarning().noquote() << m_prefix + QStringLiteral(": Context was destroyed during backoff period");
                return;
            }
            resubmitAfterBackoff(weak.data());
        });
        return false;
    }
    if (context->isSocket) {
        // A socket keeps its own connection; the managers are not involved.
        static_cast<KorvoSocketRequestContext *>(context)->slotOpenSession();
        return true;
    }
    if (m_networkResetPending) {
        qInfo().noquote() << m_prefix + QStringLiteral(": resetting network communications.");
        resetNetworkManagers();
        m_networkResetPending = false;
    }
    if (context->isLocal) {
        context->runLocalTask();
        return true;
    }
    return dispatchByType(context);
}

bool KorvoTaskExecutor::dispatchByType(KorvoRequestContext *context)
{
    if (context->requestType == KorvoRequestTypes::UserLogin)
        return postLoginRequest(context);
    if (KorvoRegistrationChain::isStage(context->requestType))
        return m_registrationChain->start(context);
    return sendRequest(context);
}

bool KorvoTaskExecutor::postLoginRequest(KorvoRequestContext *context)
{
    auto *flow = dynamic_cast<KorvoLoginFlow *>(context);
    if (!flow)
        return sendRequest(context);
    const auto log = [](const char *text) { qInfo().noquote() << QLatin1String(text); };
    switch (flow->loginKind()) {
    case KorvoLoginFlow::Init:
        switch (flow->prepareLogin()) {
        case KorvoLoginFlow::PrepareRegister:
            log("USER LOGIN (INIT): Entering change password registration.");
            flow->startChangePasswordRegistration();
            return true;
        case KorvoLoginFlow::PreparePost:
            log("USER LOGIN (INIT): Posting login request.");
            return sendRequest(context);
        default:
            log("USER LOGIN (INIT): Entering error return.");
            context->emitCompletion();
            return true;
        }
    case KorvoLoginFlow::ChangePasswordRegister:
        log("USER LOGIN (CHANGE PASSWORD REGISTER): Entering change password registration.");
        flow->startChangePasswordRegistration();
        return true;
    case KorvoLoginFlow::ChangePasswordLogin:
        log("USER LOGIN (CHANGE PASSWORD LOGIN): Posting login request.");
        return sendRequest(context);
    case KorvoLoginFlow::Login:
        log("USER LOGIN (LOGIN): Posting login request.");
        return sendRequest(context);
    default:
        // A kind nobody handles would leave the creator waiting for ever.
        abortRequest(context, droppedText(), nullptr, true);
        return false;
    }
}

void KorvoTaskExecutor::resubmitAfterBackoff(KorvoRequestContext *context)
{
    KorvoTaskSubmitter *service = KorvoTaskSubmitter::installed();
    if (!service) {
        context->deleteLater();
        return;
    }
    service->submitRequest(context, context->autoDelete, 0);
}

bool KorvoTaskExecutor::sendRequest(KorvoRequestContext *context)
{
    if (!context) {
        qCritical().noquote() << m_prefix + QStringLiteral(": Request Context is invalid.");
        return false;
    }
    if (!context->checkPreconditions()) {
        qCritical().noquote() << context->typeName() + QStringLiteral(": Failed request preconditions, ")
                                     + context->errorText;
        preemptRequest(context, context->errorText);
        return false;
    }
    context->httpRequest = context->createRequest();
    if (!context->httpRequest && context->requestBody.isEmpty()) {
        qCritical().noquote() << context->typeName() + QStringLiteral(": Could not create http request.");
        preemptRequest(context, QStringLiteral("Failure to create http request."));
        return false;
    }
    QNetworkReply *reply = postRequest(context);
    if (!reply) {
        // Dropped before the network: end it rather than leave its creator waiting.
        delete context->httpRequest;
        context->httpRequest = nullptr;
        abortRequest(context, droppedText(), nullptr, true);
        return false;
    }
    m_inFlight.insert(reply, context);
    connect(reply, &QNetworkReply::uploadProgress, context, [context](qint64 sent, qint64 total) {
        if (total != 0 && sent == total)
            context->bytesUploaded = total;
    });
    context->setReply(reply);
    context->parentRequestToReply();
    return true;
}

QNetworkRequest KorvoTaskExecutor::templateFor(KorvoRequestContext *context, const QUrl &url, bool rawBody)
{
    QNetworkRequest request = m_templates.at(m_templates.select(context, rawBody));
    request.setUrl(url);
    request.setOriginatingObject(context);
    return request;
}

void KorvoTaskExecutor::slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    KorvoTlsTrust::judgeSslErrors(reply, errors);
}

bool KorvoTaskExecutor::koaAllows(const KorvoRequestContext *context) const
{
    if (context->requestType == uvoZ4Type)
        return true;
    if (m_isMaster && KorvoStartValues::clientType() != KorvoStartValues::Enterprise)
        return true;
    if (QNetworkProxy::applicationProxy().type() != QNetworkProxy::NoProxy)
        return true;
    KorvoTransportQueries *queries = KorvoTransportQueries::installed();
    if (!queries->koaRequested())
        return true;
    if (context->requestType == getNetworkConfigType && (!m_isMaster || queries->proxyConfigV1().isEmpty())) {
        qDebug().noquote() << QStringLiteral("Allow packet as config is not available hence will need to make "
                                             "call to getNetworkConfig endpoint to get.");
        return true;
    }
    qDebug().noquote() << QStringLiteral("Packet trying to sneak outside KOA for request type: ")
                              + context->typeName();
    return false;
}

QNetworkReply *KorvoTaskExecutor::postRequest(KorvoRequestContext *context)
{
    if (!koaAllows(context))
        return nullptr;
    if (!m_isMaster && context->requestType == uvoZ4Type && m_networkManagers.isEmpty()) {
        clearNetworkManagers();
        createNetworkManagers();
    }
    if (m_loginState != LoggedIn && (m_isMaster || context->requestType != uvoZ4Type)) {
        qInfo().noquote() << m_prefix
                + (m_isMaster ? QStringLiteral(": Not ready to send network requst")
                              : QStringLiteral(": Not logged in. Not ready to send network request"));
        return nullptr;
    }
    if (m_networkManagers.isEmpty()) {
        qInfo().noquote() << m_prefix
                + (m_isMaster ? QStringLiteral(": Unable to send network requst")
                              : QStringLiteral(": Unable to send network request because NM are empty"));
        return nullptr;
    }
    const int index = m_nextManager;
    m_nextManager = (m_nextManager + 1) % int(m_networkManagers.size());
    m_lastManagerIndex = index;
    QNetworkAccessManager *manager = m_networkManagers.at(index);
    context->elapsedTimer.start();
    if (context->preconnect)
        preconnect(manager);

    KorvoHttpRequest *http = context->httpRequest;
    if (context->isTdfRequest && !m_isMaster)
        return postTdfRequest(manager, context);
    if (context->isServiceRequest && !m_isMaster)
        return postServiceRequest(manager, context);
    if (!http) {
        if (context->requestBody.isEmpty()) {
            qCritical().noquote() << m_prefix + QStringLiteral(": invalid alternative HTTP body. (should not be here)");
            return nullptr;
        }
        QNetworkRequest request = templateFor(context, context->url, true);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        return watched(manager->post(request, context->requestBody));
    }
    QNetworkRequest request = templateFor(context, http->url, false);
    for (auto it = http->rawHeaders.begin(); it != http->rawHeaders.end(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    if (QNetworkReply *reply = sendByKind(manager, request, http, true))
        return reply;
    qCritical().noquote() << m_prefix
            + (m_isMaster ? QStringLiteral(": invalid HTTP request type.") : QStringLiteral(": invalid  HTTP request type."));
    return nullptr;
}

QNetworkReply *KorvoTaskExecutor::sendByKind(QNetworkAccessManager *manager, QNetworkRequest &request,
                                             KorvoHttpRequest *http, bool jsonContentType)
{
    switch (http->kind) {
    case KorvoHttpRequest::PostForm:
        return watched(manager->post(request, http));
    case KorvoHttpRequest::PostJson:
        if (jsonContentType)
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        return watched(manager->post(request, http->body));
    case KorvoHttpRequest::Get:
        return watched(manager->get(request));
    default:
        return nullptr;
    }
}

void KorvoTaskExecutor::preconnectManagers()
{
    for (QNetworkAccessManager *manager : std::as_const(m_networkManagers))
        preconnect(manager);
}

void KorvoTaskExecutor::preconnect(QNetworkAccessManager *manager)
{
    const QString host = KorvoServerEndpoints::serverHost();
    if (host.isEmpty())
        return;
    manager->connectToHostEncrypted(host, quint16(KorvoServerEndpoints::serverPort()),
                                    CertificatePins::defaultSslConfiguration());
}

QNetworkReply *KorvoTaskExecutor::postTdfRequest(QNetworkAccessManager *manager, KorvoRequestContext *context)
{
    KorvoHttpRequest *http = context->httpRequest;
    if (!http) {
        qCritical().noquote() << m_prefix + QStringLiteral(": invalid TDF HTTP request.");
        return nullptr;
    }
    QNetworkRequest request = templateFor(context, http->url, false);
    const QString token = KorvoTransportQueries::installed()->accessToken();
    if (context->isRetry && !token.isEmpty())
        http->rawHeaders.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    copyHeaders(request, http->rawHeaders, QStringLiteral("TDF Request rawHeader:: "));
    if (QNetworkReply *reply = sendByKind(manager, request, http, false))
        return reply;
    qCritical().noquote() << m_prefix + QStringLiteral(": invalid HTTP request type.");
    return nullptr;
}

QNetworkReply *KorvoTaskExecutor::postServiceRequest(QNetworkAccessManager *manager, KorvoRequestContext *context)
{
    KorvoHttpRequest *http = context->httpRequest;
    QNetworkRequest request(context->url);
    EnvironmentMgr *env = KorvoRequestContext::environment();
    if (env && env->isPinningActive())
        request.setSslConfiguration(CertificatePins::defaultSslConfiguration());
    request.setOriginatingObject(context);
    if (http)
        copyHeaders(request, http->rawHeaders, QStringLiteral("UvoService rawHeader:: "));
    switch (http ? http->kind : -1) {
    case KorvoHttpRequest::SignedPost:
        return watched(manager->post(request, context->requestBody));
    case KorvoHttpRequest::SignedGet:
        return watched(manager->get(request));
    case KorvoHttpRequest::SignedPut:
        return watched(manager->put(request, context->requestBody));
    default:
        qCritical().noquote() << m_prefix + QStringLiteral(": invalid  HTTP request type for UvoServiceRequest.");
        return nullptr;
    }
}

void KorvoTaskExecutor::copyHeaders(QNetworkRequest &request, const QMap<QString, QString> &headers,
                                    const QString &logLabel) const
{
    const bool debugMode = KorvoLog::extendedLogging();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        if (debugMode)
            qDebug().noquote() << logLabel + it.key() + QStringLiteral(" : ") + loggableHeaderValue(it.key(), it.value());
    }
}

QString KorvoTaskExecutor::loggableHeaderValue(const QString &name, const QString &value)
{
    // Tokens, session tokens and signatures never reach the log.
    static const QStringList secret{QStringLiteral("authorization"), QStringLiteral("x-qrv-security-token"),
                                    QStringLiteral("cookie")};
    return secret.contains(name.toLower()) ? QStringLiteral("<redacted>") : value;
}

void KorvoTaskExecutor::slotTaskResponse(QNetworkReply *reply)
{
    if (!reply) {
        qCritical().noquote() << m_prefix + QStringLiteral(": Error, Invalid network reply.");
        return;
    }
    // A reply that is no longer ours was ended (and let go) by a reset or
    // logout; its queued signal may outlive it, so it is not touched.
    if (!m_inFlight.contains(reply))
        return;
    const QPointer<KorvoRequestContext> context = m_inFlight.take(reply);
    reply->deleteLater();
    if (!context)
        return;
    context->httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!isLoggedIn() && context->requestType != uvoZ4Type) {
        abortRequest(context, QStringLiteral("Response could not be processed, task service is logged out."),
                     reply, false);
        return;
    }
    if (reply->error() == QNetworkReply::NoError) {
        context->traceReplyHeader(reply, "x-request-id", false);
        context->readReplyBody();
        const bool autoDelete = context->autoDelete;
        if (context->replyBody.size() <= 2 && context->requestType != KorvoRequestTypes::UserLogin
            && context->checkSessionExpired(KorvoRequestContext::shortBodyApiCode(context->replyBody), 1)) {
            abortRequest(context, QStringLiteral("Session Timeout."), nullptr, true);
            return;
        }
        context->replySucceeded = 1;
        context->processResponse();
        emit signalNetworkStatus(true);
        if (autoDelete && context)
            context->deleteLater();
        return;
    }
    const int error = reply->error();
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
        abortRequest(context, QStringLiteral("Server Timeout Encountered."), reply, false);
        return;
    }
    context->traceReplyHeader(reply, "x-request-id", false);
    if (context->httpStatus >= 400)
        reportHttpError(reply);
    context->readReplyBody();
    abortRequest(context, QStringLiteral("Network Error Encountered."), reply, false);
    emit signalNetworkStatus(false);
}

void KorvoTaskExecutor::abortRequest(KorvoRequestContext *context, const QString &message,
                                     QNetworkReply *reply, bool noRetry)
{
    if (!context) {
        qCritical().noquote() << m_prefix + QStringLiteral(": Invalid request context passed to abort handler.");
        return;
    }
    context->networkError = reply ? int(reply->error()) : 0;
    if (context->apiStatus == 0)
        context->apiStatus = !m_isMaster && context->networkError == QNetworkReply::ContentConflictError
                                 ? int(KorvoServerAPI::ApiConflict)
                                 : int(KorvoServerAPI::ApiNetworkFailure);
    if (context->errorText.isEmpty())
        context->errorText = message;
    const bool autoDelete = context->autoDelete;
    const int networkError = context->networkError;
    const QString name = context->typeName();
    const qint64 id = context->requestId;
    if (!context->handleNetworkError(noRetry))
        return;
    if (networkError != 0)
        qInfo().noquote() << m_prefix + QStringLiteral(" (") + name
                                 + QStringLiteral("): Processing abort of Task Request (Id:")
                                 + QString::number(id) + QStringLiteral("), ") + message
                                 + QStringLiteral(", ERROR = ") + networkErrorName(networkError);
    if (networkError == QNetworkReply::ProxyConnectionClosedError && !m_isMaster) {
        KorvoTransportQueries *queries = KorvoTransportQueries::installed();
        if (queries->koaVendorId() == 1)
            qWarning().noquote() << QStringLiteral("ProxyConnectionClosedError:: KOAVendor status: ")
                                        + (queries->koaVendorConnected() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    if (networkError == QNetworkReply::UnknownNetworkError) {
        if (!m_isMaster && context)
            context->apiStatus = KorvoServerAPI::ApiNetworkFailure;
        m_networkResetPending = true;
    }
    if (networkError == QNetworkReply::SslHandshakeFailedError && reply && !m_isMaster)
        KorvoTlsTrust::logHandshakeDiagnostics(reply);
    if (autoDelete)
        context->deleteLater();
}

void KorvoTaskExecutor::reportHttpError(QNetworkReply *reply) const
{
    KorvoHttpErrorEvents::Event event;
    event.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    event.path = reply->url().path(QUrl::FullyDecoded);
    event.host = reply->url().host(QUrl::FullyDecoded);
    event.requestId = QString::fromUtf8(reply->rawHeader("x-request-id"));
    event.errorCode = QString::fromUtf8(reply->rawHeader("X-Korvo-Error-Code"));
    KorvoHttpErrorEvents::installed()->reportHttpError(event);
}

void KorvoTaskExecutor::preemptRequest(KorvoRequestContext *context, const QString &message)
{
    qInfo().noquote() << m_prefix + QStringLiteral(" (") + context->typeName()
                             + QStringLiteral("): Processing premption of Task Request(")
                             + QString::number(context->requestId) + QStringLiteral("), ") + message;
    abortRequest(context, message, nullptr, false);
}

void KorvoTaskExecutor::slotTaskMockResponse(KorvoRequestContext *context)
{
    if (!context) {
        qCritical().noquote() << m_prefix + QStringLiteral(": Error, Invalid request context.");
        return;
    }
    context->processResponse();
    if (context->autoDelete)
        context->deleteLater();
}

} // namespace KorvoCore
