#include "transport/KorvoRequestManager.h"

#include "transport/KorvoRequestContext.h"
#include "transport/KorvoRequestExecutor.h"
#include "transport/KorvoRequestTypes.h"

#include <QtDebug>

namespace KorvoCore {

namespace {

bool isCountedType(int type)
{
    return type == KorvoRequestTypes::UserValidationUpdate || type == KorvoRequestTypes::UserProfileGet
           || type == KorvoRequestTypes::GetUserStatus;
}

} // namespace

KorvoRequestManager::KorvoRequestManager(QObject *owner, KorvoRequestExecutor *executor,
                                         int configuredNam, int maxRequestsPerNam)
    : QObject(owner)
    , m_executor(executor)
    , m_configuredNam(configuredNam)
    , m_maxRequestsPerNam(maxRequestsPerNam)
    , m_maxConcurrentRequest(configuredNam * maxRequestsPerNam)
{
    qInfo() << "PENDING REQUESTS (cfg): ConfiguredNAM = " << m_configuredNam
            << ", MaxRequestsPerNAM = " << m_maxRequestsPerNam
            << ", MaxConcurrentRequest = " << m_maxConcurrentRequest;
}

KorvoRequestManager::~KorvoRequestManager() = default;

QString KorvoRequestManager::abortText()
{
    return QStringLiteral("Request aborted due to network reset/shutdown.");
}

bool KorvoRequestManager::addRequest(KorvoRequestContext *context)
{
    if (!context || !context->countsAgainstLimit || context->isRetry)
        return false;
    if (m_pendingRequests >= m_maxConcurrentRequest) {
        m_requestQueue.append(context);
        qInfo().noquote() << QStringLiteral("PENDING REQUESTS (queued, ") + context->typeName()
                                 + QStringLiteral("): queued request, total ")
                                 + QString::number(m_requestQueue.size())
                                 + QStringLiteral(" requests queued.");
        return true;
    }
    if (isCountedType(context->requestType)) {
        m_counted.insert(context, context->connectCompletion(this, "slotProcessRequestCompletion",
                                                             Qt::QueuedConnection));
        ++m_pendingRequests;
    }
    qInfo().noquote() << QStringLiteral("PENDING REQUESTS (add, ") + context->typeName()
                             + QStringLiteral("): total ") + QString::number(m_pendingRequests)
                             + QStringLiteral(" requests remaining.");
    return false;
}

void KorvoRequestManager::slotProcessRequestCompletion()
{
    const auto it = m_counted.find(sender());
    if (it != m_counted.end())
        m_counted.erase(it);
    --m_pendingRequests;
    qInfo().noquote() << QStringLiteral("PENDING REQUESTS (update): total ")
                             + QString::number(m_pendingRequests)
                             + QStringLiteral(" requests remaining.");
    int free = m_maxConcurrentRequest - m_pendingRequests;
    while (free > 0 && !m_requestQueue.isEmpty()) {
        KorvoRequestContext *next = m_requestQueue.takeFirst();
        if (m_executor)
            m_executor->executeRequest(next);
        --free;
    }
}

void KorvoRequestManager::abortPendingRequests()
{
    m_pendingRequests = 0;
    for (const QMetaObject::Connection &connection : std::as_const(m_counted))
        QObject::disconnect(connection);
    m_counted.clear();
    while (!m_requestQueue.isEmpty()) {
        KorvoRequestContext *context = m_requestQueue.takeFirst();
        if (context->requestType == KorvoRequestTypes::UserValidationUpdate)
            context->takeNextRequestType();
        context->networkError = 0;
        context->apiStatus = KorvoServerAPI::ApiNetworkFailure;
        context->errorText = abortText();
        context->handleNetworkError(true);
    }
}

} // namespace KorvoCore
