#include "userrequests/KorvoContactRestoreContext.h"

#include "messaging/KorvoAccount.h"
#include "process/KorvoLog.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestForms.h"
#include "transport/KorvoStatusTexts.h"
#include "userrequests/KorvoContactBackup.h"
#include "userrequests/KorvoContactHost.h"
#include "userrequests/KorvoContactMan.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QtDebug>

namespace KorvoCore {

namespace {

const QString restorePath = QStringLiteral("/getContacts.php");
const QString noSessionText = QStringLiteral("Error getting contacts from backup, invalid korvo session.");

} // namespace

KorvoContactRestoreContext::KorvoContactRestoreContext(KorvoSession *session)
    : KorvoRequestContext(restoreRequestType, 0, session, 0)
{
}

KorvoContactRestoreContext::~KorvoContactRestoreContext() = default;

KorvoHttpRequest *KorvoContactRestoreContext::createRequest()
{
    KorvoHttpRequest *request = KorvoRequestForms::multipartInSession(*this, restorePath);
    // The body is the identity header alone (no credentials); it names the
    // user, so it is written only while user data may be logged.
    if (request && KorvoLog::extendedLogging() && !KorvoLog::redactUserData())
        qDebug().noquote() << typeName() + QStringLiteral(": Sending to ") + request->url.toString()
                                  + QStringLiteral(": ") + requestJson;
    return request;
}

int KorvoContactRestoreContext::applyContacts(const KorvoUserSession *session, const QByteArray &body, int *updated)
{
    int status = 0;
    int count = 0;
    std::unique_ptr<DecodedContactBackup> decoded = KorvoContactMan::decodeBackup(session, body, &status);
    if (!decoded || status != 0) {
        qDebug() << "CONTACT RESTORE: Finished and empty contact backup restore";
    } else {
        qDebug().noquote() << QStringLiteral("CONTACT RESTORE: Adding users from backup (contains %1 users)")
                                  .arg(decoded->users.size());
        count = applyRestoredUsers(session, *decoded);
        qDebug().noquote() << QStringLiteral("CONTACT RESTORE: %1 users updated.").arg(count);
    }
    if (status == 0) {
        KorvoContactHost &host = KorvoContactHost::current();
        if (KorvoAccount *account = host.account()) {
            account->wasSynced = false;
            account->dirty = true;
            account->save();
        }
        if (KorvoContactMan *manager = host.contactManager())
            manager->clearBackupNeeded();
    }
    if (updated)
        *updated = count;
    return status;
}

bool KorvoContactRestoreContext::processResponse()
{
    bool ok = false;
    if (!session()) {
        qWarning().noquote() << typeName() + QStringLiteral(": ") + noSessionText;
        errorText = noSessionText;
    } else {
        int updated = 0;
        apiStatus = applyContacts(KorvoUserValidationBase::userSession(), replyBody, &updated);
        if (apiStatus != ApiSuccess) {
            errorText = KorvoStatusTexts::lookup(apiStatus);
            qWarning().noquote() << typeName() + QStringLiteral(": Restore failed. Error = ") + errorText;
        } else {
            qInfo().noquote() << typeName() + QStringLiteral(": Restore Succeeded.");
            if (updated == 0)
                emit signalEmptyContactBackupRestored();
            ok = true;
        }
    }
    emitCompletion();
    return ok;
}

bool KorvoContactRestoreContext::handleNetworkError(bool)
{
    return KorvoRequestForms::completeOnError(*this);
}

} // namespace KorvoCore
