#include "transport/KorvoJobContext.h"

#include "transport/KorvoJobSubmitter.h"

#include <QtDebug>

namespace KorvoCore {

KorvoJobContext::KorvoJobContext(int type, int id, int totalRequests)
    : QObject(nullptr)
    , type(type)
    , id(id)
    , totalRequests(totalRequests)
{
}

QString KorvoJobContext::typeName(int type)
{
    switch (type) {
    case MessageDownload: return QStringLiteral("MSG DOWNLOAD JOB");
    case ProfileDownload: return QStringLiteral("PROFILE DOWNLOAD JOB");
    default: return QStringLiteral("Unknown");
    }
}

QString KorvoJobContext::progressText() const
{
    QReadLocker locker(&lock);
    return QStringLiteral("(%1 of %2, errors = %3)").arg(completed).arg(totalRequests).arg(errors);
}

bool KorvoJobContext::handleJobError(bool)
{
    return true;
}

QString KorvoJobContext::loggedOutText()
{
    return QStringLiteral("Job could not be completed, task service is logged out.");
}

void KorvoJobContext::failLoggedOut(bool autoDeleteJob)
{
    if (autoDeleteJob) {
        deleteLater();
        return;
    }
    qCritical().noquote() << typeName() + QStringLiteral(": ") + loggedOutText();
    {
        QWriteLocker locker(&lock);
        errorText = loggedOutText();
        failed = true;
    }
    handleJobError(true);
}

void KorvoJobContext::slotProcessDeferredTask()
{
    KorvoJobSubmitter *submitter = KorvoJobSubmitter::installed();
    if (!submitter) {
        deleteLater();
        return;
    }
    submitter->submitJob(this, autoDelete, 0);
}

} // namespace KorvoCore
