#include "dbservice/KorvoDatabaseThread.h"

#include "database/KorvoDBCleanup.h"
#include "database/KorvoDBIntegrity.h"
#include "dbservice/KorvoDatabaseServiceHost.h"
#include "messageservice/KorvoMessageServiceTypes.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoLog.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoRequestContext.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QReadLocker>
#include <QSet>
#include <QThread>
#include <QWriteLocker>

namespace KorvoCore {

KorvoDatabaseThread::KorvoDatabaseThread(QThread *thread, KorvoDatabaseService *service,
                                         KorvoDatabaseServiceHost *host)
    : m_service(service)
    , m_host(host)
{
    thread->setObjectName(QStringLiteral("KorvoDatabaseThread"));
    moveToThread(thread);
    connect(service, &KorvoDatabaseService::signalLogin, this, &KorvoDatabaseThread::slotLogin,
            Qt::QueuedConnection);
    connect(service, &KorvoDatabaseService::signalLogout, this, &KorvoDatabaseThread::slotLogout,
            Qt::QueuedConnection);
    connect(service, &KorvoDatabaseService::signalMarkReadMsgs, this, &KorvoDatabaseThread::slotMarkReadMsgs,
            Qt::QueuedConnection);
    connect(service, &KorvoDatabaseService::signalDbCorruptionDetected, this,
            &KorvoDatabaseThread::slotDbCorruptionDetected, Qt::QueuedConnection);
    connect(service, &KorvoDatabaseService::signalMakeRequest, this, &KorvoDatabaseThread::slotMakeRequest,
            Qt::QueuedConnection);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
}

KorvoDatabaseThread::~KorvoDatabaseThread()
{
    qInfo().noquote() << "DATABASE THREAD: Worker Destroyed.";
}

int KorvoDatabaseThread::state() const
{
    QReadLocker lock(&m_lock);
    return m_state;
}

void KorvoDatabaseThread::setState(int state)
{
    QWriteLocker lock(&m_lock);
    m_state = state;
}

void KorvoDatabaseThread::logState() const
{
    qInfo().noquote() << QStringLiteral("DATABASE THREAD: ")
                             + KorvoMessageServiceTypes::threadStateName(state()) + QStringLiteral(".");
}

void KorvoDatabaseThread::announceState()
{
    if (KorvoSessionState::activeSession() && !KorvoSessionState::sessionClosingInProgress())
        emit m_service->signalState(KorvoServiceState(m_service->state()));
}

void KorvoDatabaseThread::slotLogin()
{
    if (state() == ThreadLoggedIn)
        return;
    setState(ThreadLoggedIn);
    logState();
    m_service->setState(ServiceOnline);
    KorvoSession::serviceLogin(QString::fromLatin1(KorvoDatabaseService::registryName));
    announceState();
}

void KorvoDatabaseThread::slotLogout()
{
    if (state() != ThreadLoggedIn)
        return;
    const auto logCount = [](int count, const char *what) {
        if (count > 0)
            qInfo().noquote() << QStringLiteral("DATABASE THREAD: deleted ") + QString::number(count)
                                     + QString::fromLatin1(what);
    };
    logCount(KorvoDBCleanup::queryDeleteDeleteInvalidMessageTypes(), " invalid message types.");
    logCount(KorvoDBCleanup::queryDeleteDuplicateMessages(), " duplicate messages.");
    logCount(KorvoDBCleanup::deleteInboxMessageStubs(), " undownloaded messages.");
    setState(ThreadLoggedOut);
    logState();
    m_service->setState(ServiceOffline);
    KorvoSession::serviceLogout(QString::fromLatin1(KorvoDatabaseService::registryName));
    announceState();
}

void KorvoDatabaseThread::slotMakeRequest(KorvoRequestContext *context)
{
    if (!context)
        return;
    if (state() != ThreadLoggedIn) {
        // Queued just before a logout: its creator still hears of the end.
        if (context->autoDelete)
            context->deleteLater();
        else
            KorvoDatabaseService::failLoggedOut(context);
        return;
    }
    if (context->isLocal)
        context->runLocalTask();
    if (context->autoDelete)
        context->deleteLater();
}

void KorvoDatabaseThread::slotMarkReadMsgs(QPointer<KorvoConvo> convo, bool isLocal)
{
    if (!convo || state() != ThreadLoggedIn)
        return;
    KorvoConvo::deviceSyncMarkMessages(convo.data(), isLocal);
    if (isLocal) {
        emit m_service->signalReportDeviceSync(convo->vGroupID, convo->lastViewTimestamp.load(),
                                               convo->lastReadTimestamp.load(), KorvoConvo::totalUnreadMessages(),
                                               convo->lastReadSyncSender, convo->lastReadSyncTtl,
                                               QStringLiteral("READ-SYNC UPDATE"));
    }
    // The flag is only ever set outside production; setLocalFlag refuses in it.
    if (convo->markedAsUnread && !convo->hasUnreadMessages())
        convo->setLocalFlag(false);
}

bool KorvoDatabaseThread::slotDbCorruptionDetected()
{
    qCritical().noquote() << "DATABASE CORRUPTION DETECTED: triggering integrity check.";
    KorvoDBIntegrity::integrityCheck();
    qCritical().noquote() << "DATABASE CORRUPTION DETECTED: notifying application.";
    // Reports made while the check ran are answered by this notice.
    m_service->corruptionCheckDone();
    emit m_service->signalDbCorruptionNotify();
    return true;
}

void KorvoDatabaseThread::slotProcessExpirations(qint64 currentTime)
{
    if (state() != ThreadLoggedIn)
        return;
    cleanAttachments();
    if ((m_host ? m_host->runtimeMode() : 1) == 2)
        return;
    expireConvos(currentTime);
}

void KorvoDatabaseThread::expireConvos(qint64 currentTime)
{
    for (KorvoSession *session : KorvoSessionState::registeredSessions())
        KorvoConvo::processCacheExpirations(m_host ? m_host->userSessionFor(session) : nullptr, currentTime,
                                            dbExpiryInterval);
}

QString KorvoDatabaseThread::attachmentsDirectory() const
{
    return m_host ? m_host->attachmentsDirectory() : KorvoAppContext::attachmentsDir().path();
}

void KorvoDatabaseThread::cleanAttachments()
{
    if (!m_host || !m_host->cleanAttachmentsEnabled())
        return;
    const qint64 now = m_host->currentTimeMs();
    if (now - m_lastAttachmentCheck <= attachmentCheckGapMs)
        return;
    m_lastAttachmentCheck = now;
    qInfo().noquote() << "Checking for unused message attachments:";
    const QDir dir(attachmentsDirectory());
    const QStringList names = unreferencedCandidates(dir);
    if (names.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("There are ") + QString::number(names.size())
                             + QStringLiteral(" attachment files");
    QString failure;
    const QStringList referenced = KorvoDBCleanup::selectValue(&failure);
    if (!failure.isEmpty()) {
        // An incomplete list would take referenced files for orphans.
        qWarning().noquote() << QStringLiteral("Kept every attachment file, the referenced attachments are "
                                               "unknown: ")
                                    + failure;
        return;
    }
    const QSet<QString> keep(referenced.cbegin(), referenced.cend());
    for (const QString &name : names) {
        if (!keep.contains(name))
            removeAttachment(dir, name);
    }
}

QStringList KorvoDatabaseThread::unreferencedCandidates(const QDir &dir) const
{
    QStringList kept;
    const QStringList all = dir.entryList({QStringLiteral("*")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : all) {
        if (!name.endsWith(QLatin1String("_tmp"), Qt::CaseSensitive))
            kept << name;
    }
    return kept;
}

void KorvoDatabaseThread::removeAttachment(const QDir &dir, const QString &name)
{
    emit m_service->signalFileTransferCommand(4, name);
    const QString shown = KorvoLog::userData(name);
    if (QFile::remove(dir.absoluteFilePath(name)))
        qInfo().noquote() << "Removed attachment with which has no associated message:" << shown;
    else
        qWarning().noquote() << "Failed to remove attachment with which has no associated message:" << shown;
}

} // namespace KorvoCore
