#include "runtime/KorvoRuntimeMessagePipeline.h"

#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageResendMgr.h"
#include "messageservice/KorvoMessageSendThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoConvo.h"
#include "database/KorvoDBAdapter.h"
#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeRoomRecoveryReplay.h"
#include "runtime/KorvoRuntimeSendCompletions.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoTaskSubmitter.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace KorvoCore {

KorvoRuntimeMessagePipeline::KorvoRuntimeMessagePipeline(KorvoMessageService *service, int runtimeMode,
                                                         bool editsDisabled)
    : m_service(service)
    , m_oneToOneMgr(std::make_unique<KorvoOneToOneMgr>(this, this, this))
    , m_editMgr(std::make_unique<KorvoEditMgr>(this, this, editsDisabled))
    , m_completions(std::make_unique<KorvoRuntimeSendCompletions>(service, m_editMgr.get()))
    , m_recoveryReplay(std::make_unique<KorvoRuntimeRoomRecoveryReplay>(service))
{
    m_oneToOneMgr->setRecoveryReplay(m_recoveryReplay.get());
    m_editMgr->setTranslationStore(this);
    m_completions->setOneToOneMgr(m_oneToOneMgr.get());
    if (service)
        QObject::connect(m_oneToOneMgr.get(), &KorvoOneToOneMgr::signalChatCreateDm, service,
                         &KorvoMessageService::signalChatCreateDm);
    KorvoMsgSubscriberMgr::Managers managers;
    managers.oneToOne = m_oneToOneMgr.get();
    managers.edit = m_editMgr.get();
    KorvoMsgSubscriberMgr::instance()->registerManagers(managers, runtimeMode);
    KorvoMsgSubscriberMgr::instance()->connectRecoveryQueue(service);
    if (KorvoMessageCommitThread *commit = service ? service->commitWorker() : nullptr)
        commit->sendConfirmCommit().setCompletions(m_completions.get());
}

KorvoRuntimeMessagePipeline::~KorvoRuntimeMessagePipeline()
{
    if (KorvoMessageCommitThread *commit = m_service ? m_service->commitWorker() : nullptr)
        commit->sendConfirmCommit().setCompletions(nullptr);
    m_oneToOneMgr->setRecoveryReplay(nullptr);
    // The registry must not offer messages to a manager that is gone.
    KorvoMsgSubscriberMgr::instance()->remove(m_editMgr.get());
    KorvoMsgSubscriberMgr::instance()->remove(m_oneToOneMgr.get());
}

KorvoSendCompletions *KorvoRuntimeMessagePipeline::sendCompletions() const
{
    return m_completions.get();
}

void KorvoRuntimeMessagePipeline::followResendSetting(KorvoClientSettings *settings)
{
    KorvoMessageSendThread *worker = m_service ? m_service->sendWorker() : nullptr;
    if (!settings || !worker)
        return;
    QObject::connect(settings, &KorvoClientSettings::signalResendManagerRequested, worker,
                     [worker](bool start) {
                         if (KorvoMessageResendMgr *resends = worker->resendManager())
                             resends->resendManagerControl(start);
                     },
                     Qt::QueuedConnection);
}

KorvoSession *KorvoRuntimeMessagePipeline::sessionFor(const KorvoConvo *convo) const
{
    // One account is signed in at a time; every conversation belongs to it.
    return convo ? KorvoSessionState::activeSession() : nullptr;
}

const KorvoMessageSession *KorvoRuntimeMessagePipeline::messageSessionFor(const KorvoConvo *convo) const
{
    return convo ? KorvoConvo::messageSession() : nullptr;
}

void KorvoRuntimeMessagePipeline::submitSendContext(KorvoSendContext *context, int flag)
{
    if (!context)
        return;
    if (m_service && m_service->messageSend(context, flag != 0))
        return;
    qCritical().noquote() << "KorvoRuntime::submitSendContext - refused, no message service.";
    context->deleteLater();
}

void KorvoRuntimeMessagePipeline::scheduleConvoBackup(const KorvoUserSession *)
{
    qInfo().noquote() << "KorvoRuntime::scheduleConvoBackup - no backup service, backup not scheduled.";
}

bool KorvoRuntimeMessagePipeline::mlsServiceEnabled() const
{
    const std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    return environment && environment->mlsServiceEnabled();
}

bool KorvoRuntimeMessagePipeline::mlsProtocolEnabled() const
{
    const std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    return environment && environment->mlsProtocolEnabled();
}

bool KorvoRuntimeMessagePipeline::submitRequest(KorvoRequestContext *context)
{
    KorvoTaskSubmitter *tasks = KorvoTaskSubmitter::installed();
    if (!context || !tasks)
        return false;
    context->retriesLeft = 0;
    return tasks->submitRequest(context, false, 0);
}

KorvoMessageResendMgr *KorvoRuntimeMessagePipeline::resendManager() const
{
    KorvoMessageSendThread *worker = m_service ? m_service->sendWorker() : nullptr;
    return worker ? worker->resendManager() : nullptr;
}

bool KorvoRuntimeMessagePipeline::deleteTranslation(qint32 messageRowId)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("DELETE FROM Korvo_Message_Translation WHERE cid = ?"));
    query.addBindValue(messageRowId);
    if (query.exec())
        return true;
    qWarning().noquote() << "EDIT MESSAGE: could not delete the stored translation:" << query.lastError().text();
    return false;
}

} // namespace KorvoCore
