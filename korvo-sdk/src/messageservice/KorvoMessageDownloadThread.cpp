#include "messageservice/KorvoMessageDownloadThread.h"

#include "messageservice/KorvoDownloadJobContext.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceHost.h"
#include "messageservice/KorvoMsgDownloadContext.h"

#include "environment/CertificatePins.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoNAM.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTlsTrust.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QDebug>
#include <QNetworkReply>
#include <QSet>

namespace KorvoCore {

using namespace KorvoMessageServiceTypes;

namespace {

constexpr int kTransferTimeoutMs = 25000;
constexpr int kMessageDownload = 3;

} // namespace

KorvoMessageDownloadThread::KorvoMessageDownloadThread(KorvoMessageService *service)
    : m_service(service)
    , m_template(freshTemplate())
{
}

KorvoMessageDownloadThread::~KorvoMessageDownloadThread()
{
    releaseNetwork();
    qInfo().noquote() << logPrefix() + QStringLiteral("Worker Destroyed.");
}

QNetworkRequest KorvoMessageDownloadThread::freshTemplate() const
{
    QNetworkRequest request;
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

void KorvoMessageDownloadThread::slotLogin(KorvoSession *)
{
    QWriteLocker locker(&m_lock);
    if (m_state == ThreadLoggedIn)
        return;
    slotResetNetwork();
    m_state = ThreadLoggedIn;
    qInfo().noquote() << logPrefix() + threadStateName(ThreadLoggedIn);
    m_service->workerStateChanged(1, ReasonLogout);
}

void KorvoMessageDownloadThread::slotLogout(KorvoSession *, KorvoStatusReason reason)
{
    if (isMlsOnlyReason(reason))
        return;
    QWriteLocker locker(&m_lock);
    if (m_state != ThreadLoggedIn)
        return;
    m_service->clearPendingDownloads();
    m_state = ThreadLoggedOut;
    m_service->workerStateChanged(2, reason);
}

void KorvoMessageDownloadThread::releaseNetwork()
{
    m_template = freshTemplate();
    if (!m_network)
        return;
    disconnect(m_network, &QNetworkAccessManager::finished, this,
               &KorvoMessageDownloadThread::slotMessageDownloadResponse);
    m_network->deleteLater();
    m_network = nullptr;
}

void KorvoMessageDownloadThread::slotResetNetwork()
{
    releaseNetwork();
    m_network = new KorvoNAM(this);
    connect(m_network, &QNetworkAccessManager::sslErrors, this, &KorvoMessageDownloadThread::slotSslErrors);
    m_template.setSslConfiguration(CertificatePins::defaultSslConfiguration());
    m_template.setUrl(QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/downloadMessage.php"))));
    connect(m_network, &QNetworkAccessManager::finished, this,
            &KorvoMessageDownloadThread::slotMessageDownloadResponse, Qt::QueuedConnection);
}

void KorvoMessageDownloadThread::slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    KorvoTlsTrust::judgeSslErrors(reply, errors);
}

// ---- jobs ----

void KorvoMessageDownloadThread::slotMessageDownloadRequest(KorvoSession *session, KorvoApplicationState appContext)
{
    if (m_state != ThreadLoggedIn) {
        qInfo().noquote() << QStringLiteral("MESSAGE DOWNLOAD (") + appStateName(appContext)
                + QStringLiteral("): could not complete request. Message Download not logged in.");
        return;
    }
    const JobPtr job = m_service->takeDownloadJob(session, appContext);
    if (!job)
        return;
    if (!checkSenders(job))
        startJob(job);
}

// True when the job waits for a sender validation.
bool KorvoMessageDownloadThread::checkSenders(const JobPtr &job)
{
    QList<KorvoUser *> users;
    QSet<KorvoUser *> seen;
    for (const QPointer<KorvoInbox> &message : std::as_const(job->messages)) {
        if (!message || message->senderApp)
            continue;
        auto *sender = qobject_cast<KorvoUser *>(message->senderUser.data());
        if (!sender || sender->userId().isEmpty()) {
            qWarning().noquote() << logPrefix() + QStringLiteral("No senderUser information!");
            continue;
        }
        qDebug().noquote() << QStringLiteral("MESSAGE DOWNLOAD THREAD: Validation pending, User = ")
                + KorvoLog::userData(sender->userId()) + QStringLiteral(", AppID = ")
                + KorvoLog::userData(message->senderAppID);
        if (!seen.contains(sender)) {
            seen.insert(sender);
            users.append(sender);
        }
    }
    if (users.isEmpty())
        return false;
    qInfo().noquote() << logPrefix() + QStringLiteral("Job#%1 pending user validation.").arg(job->id);
    auto *request = new KorvoUserValidateUpdate(job->session, users, true, true, 0);
    connect(request, &KorvoUserValidateUpdate::signalRequestCompleted, this,
            &KorvoMessageDownloadThread::slotCheckJobComplete);
    m_validations.insert(request, job);
    if (!m_service->host().submitRequest(request)) {
        // Nothing can check the senders: the job runs unchecked.
        m_validations.remove(request);
        delete request;
        return false;
    }
    return true;
}

void KorvoMessageDownloadThread::slotCheckJobComplete(KorvoUserValidateUpdate *context)
{
    if (!context)
        return;
    const JobPtr job = m_validations.take(context);
    context->deleteLater();
    if (!job)
        return;
    if (context->apiStatus != 0 || context->result != 1) {
        // The server answered for no sender: nothing is known to be wrong
        // with the messages, so they wait for the next download.
        qCritical().noquote() << logPrefix()
                + QStringLiteral("Job#%1 failed user validation, error = ").arg(job->id) + context->errorText;
        giveBack(job.data());
        return;
    }
    QList<QPointer<KorvoInbox>> kept;
    for (const QPointer<KorvoInbox> &message : std::as_const(job->messages)) {
        if (!message)
            continue;
        if (!message->senderApp && !message->senderUserID.isEmpty()) {
            message->setSender(message->senderUserID, message->senderAppID, true);
            if (!message->senderApp) {
                message->markDeleted();
                continue;
            }
        }
        kept.append(message);
    }
    job->messages = kept;
    job->totalRequests = int(kept.size());
    if (!kept.isEmpty())
        startJob(job);
}

void KorvoMessageDownloadThread::startJob(const JobPtr &job)
{
    if (m_state != ThreadLoggedIn || !m_network)
        return;
    KorvoDownloadJobContext::enqueue(job);
    for (int i = 0; i < job->messageCount(); ++i) {
        auto *context = new KorvoMsgDownloadContext(i, job, job->messages.at(i));
        KorvoHttpRequest *request = context->createRequest();
        if (!request) {
            qCritical().noquote() << logPrefix() + QStringLiteral("Could not allocate http request.");
            delete context;
            continue;
        }
        QNetworkRequest networkRequest = m_template;
        networkRequest.setOriginatingObject(context);
        networkRequest.setUrl(request->url);
        QNetworkReply *reply = m_network->post(networkRequest, request);
        connect(reply, &QNetworkReply::encrypted, reply, [reply] {
            if (!KorvoTlsTrust::checkPinnedCertificate(reply)) {
                qCritical().noquote() << logPrefix()
                        + QStringLiteral("SSL ERROR, request is not pinned to default cert.");
                reply->abort();
            }
        }, Qt::DirectConnection);
        context->setReply(reply);
        context->parentRequestToReply();
    }
}

void KorvoMessageDownloadThread::giveBack(KorvoDownloadJobContext *job)
{
    m_service->returnPendingDownloads(job->unstoredMessages());
}

void KorvoMessageDownloadThread::slotMessageDownloadResponse(QNetworkReply *reply)
{
    if (!reply) {
        qWarning().noquote() << logPrefix() + QStringLiteral("Error, Invalid network reply.");
        return;
    }
    reply->deleteLater();
    if (m_state != ThreadLoggedIn)
        return;
    auto *context = qobject_cast<KorvoMsgDownloadContext *>(reply->request().originatingObject());
    if (!context || context->requestType != kMessageDownload)
        return;
    context->reply = nullptr;
    KorvoDownloadJobContext *job = context->job.data();
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        const bool timeout = error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
        if (timeout) {
            qWarning().noquote() << logPrefix()
                    + QStringLiteral("Timeout for job#%1, request(%2)").arg(job->id).arg(context->requestId);
        } else {
            qWarning().noquote() << logPrefix()
                    + QStringLiteral("Error for job#%1, request(%2), ERROR=").arg(job->id).arg(context->requestId)
                    + reply->errorString();
            emit m_service->signalNetworkStatus(false);
        }
        if (!job->hasFailed()) {
            if (!timeout)
                slotResetNetwork();
            // The messages are not lost: they wait for the next download
            // (given back first, so they are never out of sight).
            giveBack(job);
            job->abort();
        }
        context->deleteLater();
        return;
    }
    if (job->hasFailed()) {
        context->deleteLater();
        return;
    }
    context->replySucceeded = 1;
    context->traceReplyHeader(reply, QByteArrayLiteral("x-request-id"), true);
    context->replyBody = reply->readAll();
    job->messageDownloaded(context->message);
    emit signalMessageCommit(context);
    emit m_service->signalNetworkStatus(true);
}

} // namespace KorvoCore
