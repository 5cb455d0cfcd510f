#include "transport/KorvoRequestManager.h"

#include "transport/KorvoRequestContext.h"
#include "transport/KorvoRequestExecutor.h"
#include "transport/KorvoRequestTypes.h"

#include <QMetaMethod>
#include <QtDebug>

namespace KorvoCore {

namespace {

bool isCountedType(int type)
{
    return type == KorvoRequestTypes::UserValidationUpdate || type == KorvoRequestTypes::UserProfileGet
           || type == KorvoRequestTypes::GetUserStatus;
}

// A request that moves on to a later step (a send after its validation)
// declares a completion signal in each class of the chain. The counted step
// ends with the first of them: a send's validation ends with the update's
// own signal, and the send's signal may never come for a send that leaves
// over the switchboard.
QList<QMetaObject::Connection> connectEveryCompletion(KorvoRequestContext *context, QObject *receiver)
{
    QList<QMetaObject::Connection> connections;
    const QMetaObject *meta = context->metaObject();
    const int slot = receiver->metaObject()->indexOfMethod("slotProcessRequestCompletion()");
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || method.name() != "signalRequestCompleted")
            continue;
        connections.append(QObject::connect(context, method, receiver, receiver->metaObject()->method(slot),
                                            Qt::QueuedConnection));
    }
    return connections;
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
        m_counted.insert(context, connectEveryCompletion(context, this));
        ++m_pendingRequests;
    }
    qInfo().noquote() << QStringLiteral("PENDING REQUESTS (add, ") + context->typeName()
                             + QStringLiteral("): total ") + QString::number(m_pendingRequests)
                             + QStringLiteral(" requests remaining.");
    return false;
}

void KorvoRequestManager::slotProcessRequestCompletion()
{
    // Each counted start holds one place, freed by the first completion of
    // its chain; a later step's completion finds nothing left to free.
    const auto it = m_counted.find(sender());
    if (it == m_counted.end())
        return;
    for (const QMetaObject::Connection &connection : std::as_const(*it))
        QObject::disconnect(connection);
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
    for (const QList<QMetaObject::Connection> &connections : std::as_const(m_counted)) {
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
    }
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
