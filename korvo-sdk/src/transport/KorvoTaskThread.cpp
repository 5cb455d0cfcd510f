#include "transport/KorvoTaskThread.h"

#include "process/KorvoLog.h"
#include "session/KorvoSession.h"
#include "transport/KorvoBackupQueries.h"
#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoProfileJobDispatcher.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoRequestTypes.h"
#include "transport/KorvoTaskService.h"

#include <QPointer>
#include <QTimer>
#include <QtDebug>

namespace KorvoCore {

namespace {

using GuardedContext = QPointer<KorvoRequestContext>;

QString backupName(int requestType)
{
    return requestType == KorvoRequestTypes::ContactBackup ? QStringLiteral("Contact backup")
                                                           : QStringLiteral("Conversation backup");
}

} // namespace

KorvoTaskThread::KorvoTaskThread(KorvoTaskService *service, int configuredNam)
    : KorvoTaskExecutor(QStringLiteral("TASK THREAD"), configuredNam)
    , m_service(service)
{
    connect(this, &KorvoTaskThread::signalConvoBackupValidation, this, &KorvoTaskThread::slotMakeRequest,
            Qt::QueuedConnection);
}

KorvoTaskThread::~KorvoTaskThread() = default;

QString KorvoTaskThread::backupsOffText(int requestType)
{
    return backupName(requestType) + QStringLiteral(" not sent, backups are off.");
}

QString KorvoTaskThread::backupHeldText(int requestType)
{
    return backupName(requestType) + QStringLiteral(" not sent, held until the login download ends.");
}

void KorvoTaskThread::slotMakeJob(KorvoJobContext *job)
{
    if (!job)
        return;
    if (job->delayMs > 0) {
        const int delay = job->delayMs;
        job->delayMs = 0;
        QTimer::singleShot(delay, job, &KorvoJobContext::slotProcessDeferredTask);
        return;
    }
    if (auto *profileJob = qobject_cast<KorvoProfileJobContext *>(job))
        KorvoProfileJobDispatcher::runBatch(profileJob, this);
}

bool KorvoTaskThread::dispatchByType(KorvoRequestContext *context)
{
    switch (context->requestType) {
    case KorvoRequestTypes::ConvoBackup:
        return postConvoBackup(context);
    case KorvoRequestTypes::ContactBackup:
        return postContactBackup(context);
    default:
        return KorvoTaskExecutor::dispatchByType(context);
    }
}

bool KorvoTaskThread::postContactBackup(KorvoRequestContext *backup)
{
    if (!KorvoBackupQueries::installed()->contactBackupEnabled()) {
        skipBackup(backup, backupsOffText(backup->requestType));
        return true;
    }
    if (m_contactBackupHeld) {
        skipBackup(backup, backupHeldText(backup->requestType));
        return true;
    }
    backup->elapsedTimer.start();
    return sendRequest(backup);
}

bool KorvoTaskThread::postConvoBackup(KorvoRequestContext *backup)
{
    KorvoBackupQueries *queries = KorvoBackupQueries::installed();
    if (!queries->convoBackupEnabled()) {
        skipBackup(backup, backupsOffText(backup->requestType));
        return true;
    }
    if (m_convoBackupHeld) {
        skipBackup(backup, backupHeldText(backup->requestType));
        return true;
    }
    KorvoRequestContext *validation = queries->makeConvoBackupValidation(backup);
    if (!validation) {
        backup->elapsedTimer.start();
        return sendRequest(backup);
    }
    // Guarded: the backup's creator may let it go while its users are
    // validated, and a dangling address must not be sent afterwards.
    validation->setValue(backupParameter, QVariant::fromValue(GuardedContext(backup)));
    if (!validation->connectCompletion(this, "slotConvoBackupValidationDone", Qt::DirectConnection)) {
        delete validation;
        qCritical().noquote() << logPrefix() + QStringLiteral(": convoBackupValidation has no completion.");
        completeBackup(backup, KorvoServerAPI::ApiNetworkFailure, droppedText());
        return false;
    }
    emit signalConvoBackupValidation(validation);
    return true;
}

void KorvoTaskThread::slotConvoBackupValidationDone()
{
    slotConvoBackupValidation(qobject_cast<KorvoRequestContext *>(sender()));
}

void KorvoTaskThread::slotConvoBackupValidation(KorvoRequestContext *validation)
{
    if (!validation)
        return;
    disconnect(validation, nullptr, this, nullptr);
    const GuardedContext backup = validation->value(backupParameter).value<GuardedContext>();
    validation->deleteLater();
    if (validation->apiStatus != KorvoServerAPI::ApiSuccess) {
        qWarning().noquote() << logPrefix() + QStringLiteral(": convoBackupValidation error:")
                                    + KorvoLog::userData(validation->errorText);
        if (backup)
            completeBackup(backup, validation->apiStatus, validation->errorText);
        return;
    }
    if (!backup) {
        qWarning().noquote() << logPrefix() + QStringLiteral(": convoBackupValidation: backup was destroyed.");
        return;
    }
    backup->elapsedTimer.start();
    sendRequest(backup);
}

void KorvoTaskThread::skipBackup(KorvoRequestContext *backup, const QString &why)
{
    if (backup->autoDelete) {
        backup->deleteLater();
        return;
    }
    qInfo().noquote() << backup->typeName() + QStringLiteral(": ") + why;
    completeBackup(backup, KorvoServerAPI::ApiNetworkFailure, why);
}

void KorvoTaskThread::completeBackup(KorvoRequestContext *backup, int apiStatus, const QString &why)
{
    backup->apiStatus = apiStatus;
    backup->errorText = why;
    backup->emitCompletion();
    if (backup->autoDelete)
        backup->deleteLater();
}

void KorvoTaskThread::beforeLogin()
{
    // Until the login-time download ends and clears it.
    m_convoBackupHeld = true;
}

void KorvoTaskThread::afterLogin()
{
    m_service->setState(KorvoTaskService::LoggedIn);
    KorvoSession::serviceLogin(QStringLiteral("TaskService"));
}

void KorvoTaskThread::afterLogout()
{
    m_service->setState(KorvoTaskService::LoggedOut);
    KorvoSession::serviceLogout(QStringLiteral("TaskService"));
}

} // namespace KorvoCore
