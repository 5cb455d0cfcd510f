#include "runtime/KorvoRuntimeSwitchboardSignals.h"

#include "dbservice/KorvoDatabaseGapFailContext.h"
#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoRuntime.h"
#include "session/KorvoSessionState.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QDebug>

using KorvoCore::KorvoSwitchboardService;

void KorvoRuntimeSwitchboardSignals::wire(KorvoSwitchboardService *switchboard, EnvironmentMgr *environment)
{
    if (!switchboard)
        return;
    // The switchboard emits on its worker thread; the job is made on the
    // service's thread, which outlives every database request.
    QObject::connect(switchboard, &KorvoSwitchboardService::signalSendGapFailJob, switchboard,
                     &KorvoRuntimeSwitchboardSignals::submitGapFailJob, Qt::QueuedConnection);
    if (environment)
        QObject::connect(switchboard, &KorvoSwitchboardService::signalMessageSendMissingComplianceBot, environment,
                         &EnvironmentMgr::signalRefreshNetworkConfig, Qt::QueuedConnection);
}

void KorvoRuntimeSwitchboardSignals::submitGapFailJob(qint64 begin, qint64 end)
{
    using KorvoCore::KorvoDatabaseGapFailContext;
    if (!KorvoCore::KorvoRuntime::databaseService()) {
        qCritical().noquote() << QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED: no database service, "
                                                "gap fail job dropped, beginGapMSN = %1, endGapMSN = %2")
                                     .arg(begin)
                                     .arg(end);
        return;
    }
    auto *context = new KorvoDatabaseGapFailContext(KorvoCore::KorvoSessionState::activeSession());
    context->beginGapMSN = begin;
    context->endGapMSN = end;
    QObject::connect(context, &KorvoDatabaseGapFailContext::signalRequestCompleted, context, &QObject::deleteLater);
    // A refusal completes the context too, which deletes it.
    KorvoCore::KorvoRuntime::databaseRequest(context, false);
}
