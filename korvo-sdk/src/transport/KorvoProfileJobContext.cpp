#include "transport/KorvoProfileJobContext.h"

#include "process/KorvoLog.h"
#include "transport/KorvoProfileSubject.h"

#include <QtDebug>

namespace KorvoCore {

namespace {

void logFiltered(const KorvoProfileSubject *user)
{
    qWarning().noquote() << QStringLiteral("USER PROFILE JOB: Filtered from job on criteria, user = ")
                                + KorvoLog::userData(user ? user->userId() : QString());
}

} // namespace

KorvoProfileJobContext::KorvoProfileJobContext(const QList<KorvoProfileSubject *> &list, bool needsBackup)
    : KorvoJobContext(ProfileDownload, 0, 0)
    , needsBackup(needsBackup)
{
    batchSize = listBatchSize;
    for (KorvoProfileSubject *user : list) {
        if (qualifies(user))
            users.append(user);
        else
            logFiltered(user);
    }
    totalRequests = int(users.size());
    prepared();
}

KorvoProfileJobContext::KorvoProfileJobContext(KorvoProfileSubject *user, bool needsBackup)
    : KorvoJobContext(ProfileDownload, 0, 1)
    , needsBackup(needsBackup)
{
    batchSize = 1;
    if (!qualifies(user)) {
        logFiltered(user);
        return;
    }
    users.append(user);
    prepared();
}

bool KorvoProfileJobContext::qualifies(const KorvoProfileSubject *user)
{
    return user && !user->isMarkedDeleted() && user->isActive() && !user->isBlocked() && user->hasSigningKey();
}

void KorvoProfileJobContext::prepared()
{
    qInfo().noquote() << QStringLiteral("USER PROFILE JOB: Prepared get user profile batch, total requests = ")
                             + QString::number(totalRequests);
    timer.start();
}

bool KorvoProfileJobContext::handleJobError(bool)
{
    emit signalJobCompleted(this);
    return true;
}

QVariant KorvoProfileJobContext::argument(int argumentId) const
{
    const auto it = m_arguments.find(argumentId);
    if (it == m_arguments.end()) {
        qDebug().noquote() << QStringLiteral("ERROR: Argument does not exist ( id = ") + QString::number(argumentId)
                                  + QStringLiteral(" ).");
        return {};
    }
    return it.value();
}

void KorvoProfileJobContext::setArgument(int argumentId, const QVariant &value)
{
    m_arguments.insert(argumentId, value);
}

void KorvoProfileJobContext::fail(const QString &why)
{
    failed = true;
    errorText = why;
    emit signalJobCompleted(this);
}

void KorvoProfileJobContext::requestEnded(bool error)
{
    ++completed;
    if (error)
        ++errors;
    if (completed != totalRequests)
        return;
    qInfo().noquote() << QStringLiteral("USER PROFILE JOB: Completed get user profile batch, ") + progressText()
                             + QStringLiteral(", Elapsed = ") + QString::number(timer.elapsed());
    emit signalJobCompleted(this);
    if (autoDelete && !m_arguments.contains(keepAliveArgument))
        deleteLater();
}

} // namespace KorvoCore
