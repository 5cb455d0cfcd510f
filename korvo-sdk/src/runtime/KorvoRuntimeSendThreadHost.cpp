#include "runtime/KorvoRuntimeSendThreadHost.h"

#include "environment/EnvironmentMgr.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceTypes.h"
#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoRuntime.h"
#include "transport/KorvoRequestContext.h"

#include <QDebug>

KorvoRuntimeSendThreadHost::KorvoRuntimeSendThreadHost(const EnvironmentMgr *environment,
                                                       const KorvoCore::KorvoMessageService *service)
    : m_environment(environment)
    , m_service(service)
{
}

int KorvoRuntimeSendThreadHost::commitSyncState() const
{
    return m_service ? m_service->commitSyncState() : KorvoCore::KorvoMessageServiceTypes::NotAvailable;
}

void KorvoRuntimeSendThreadHost::submitRequest(KorvoCore::KorvoRequestContext *context)
{
    if (!context)
        return;
    if (KorvoCore::KorvoRuntime::submitRequest(context, false, 0))
        return;
    // Nobody else will answer it: the send fails instead of waiting forever.
    qCritical().noquote() << "MESSAGE SEND: the task service did not take the request.";
    context->apiStatus = 2002;
    context->emitCompletion();
}

KorvoCore::KorvoSendThreadHost::Compliance KorvoRuntimeSendThreadHost::compliance() const
{
    Compliance values;
    if (!m_environment || !m_environment->isComplianceConfigValid())
        return values;
    values.present = true;
    values.botName = m_environment->complianceBotName();
    values.botPublicKey = m_environment->complianceBotKey();
    values.botUserName = m_environment->complianceBotUserId();
    return values;
}

bool KorvoRuntimeSendThreadHost::ensureComplianceBot(KorvoCore::KorvoSession *, const Compliance &)
{
    qCritical().noquote() << "MESSAGE SEND: compliance is configured but no data-retention bot can be made.";
    return false;
}

qint64 KorvoRuntimeSendThreadHost::appClockSeconds() const
{
    return KorvoAppClock::currentTimeOrNone();
}
