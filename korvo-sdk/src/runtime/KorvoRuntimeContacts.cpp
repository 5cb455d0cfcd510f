#include "runtime/KorvoRuntimeContacts.h"

#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoStartOptions.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "telemetry/KorvoLogger.h"
#include "userrequests/KorvoContactBackupContext.h"
#include "userrequests/KorvoContactMan.h"
#include "userrequests/KorvoContactRestoreContext.h"
#include "userrequests/KorvoUserValidationBase.h"

KorvoRuntimeContacts::KorvoRuntimeContacts()
{
    KorvoCore::KorvoContactHost::setInstalled(this);
    KorvoCore::KorvoBackupQueries::setInstalled(this);
}

KorvoRuntimeContacts::~KorvoRuntimeContacts()
{
    KorvoCore::KorvoBackupQueries::setInstalled(nullptr);
    KorvoCore::KorvoContactHost::setInstalled(nullptr);
}

std::unique_ptr<QObject> KorvoRuntimeContacts::createManager(KorvoCore::KorvoSession *session)
{
    return std::make_unique<KorvoCore::KorvoContactMan>(session);
}

void KorvoRuntimeContacts::housekeeping()
{
    if (KorvoCore::KorvoContactMan *manager = KorvoCore::KorvoContactHost::current().contactManager())
        manager->housekeeping();
}

void KorvoRuntimeContacts::follow(KorvoCore::KorvoSwitchboardService *switchboard)
{
    if (!switchboard)
        return;
    QObject::connect(switchboard, &KorvoCore::KorvoSwitchboardService::signalContactRestoreRequested, switchboard,
                     &KorvoRuntimeContacts::contactRestoreRequested, Qt::DirectConnection);
}

void KorvoRuntimeContacts::contactRestoreRequested(const QByteArray &blob)
{
    if (blob.isEmpty()) {
        if (KorvoCore::KorvoContactMan *manager = KorvoCore::KorvoContactHost::current().contactManager())
            manager->requestContactRestore();
        return;
    }
    KorvoCore::KorvoContactRestoreContext::applyContacts(KorvoCore::KorvoUserValidationBase::userSession(), blob,
                                                         nullptr);
}

void KorvoRuntimeContacts::afterSignInRestore(int serverVersion)
{
    const KorvoCore::KorvoContactHost &host = KorvoCore::KorvoContactHost::current();
    KorvoCore::KorvoContactMan *manager = host.contactManager();
    if (!manager)
        return;
    KorvoCore::KorvoAccount *record = host.account();
    const int kept = record ? record->bVersion : -1;
    // The account's version alone is not enough: a backup whose upload
    // failed stamped it, yet the server holds nothing.
    if (serverVersion == -1 || kept == -1)
        manager->markBackupNeeded();
    else
        manager->restoreContacts(kept);
}

bool KorvoRuntimeContacts::backupAfterSync()
{
    if (KorvoCore::KorvoRuntime::runtimeMode() == 2)
        return false;
    const KorvoCore::KorvoContactHost &host = KorvoCore::KorvoContactHost::current();
    KorvoCore::KorvoAccount *record = host.account();
    KorvoCore::KorvoSession *session = host.currentSession();
    if (!session || !record || !record->needsBackup())
        return false;
    if (!KorvoCore::KorvoRuntime::taskService())
        return false;
    // Auto-deleted: a task service that is not logged in lets it go itself.
    auto *backup = new KorvoCore::KorvoContactBackupContext(session, 0);
    if (!KorvoCore::KorvoRuntime::submitRequest(backup, true, 0))
        return false;
    qInfo().noquote() << QStringLiteral("CONTACT BACKUP: due after the log-on download, submitted.");
    return true;
}

void KorvoRuntimeContacts::markBackupNeeded()
{
    if (KorvoCore::KorvoContactMan *manager = KorvoCore::KorvoContactHost::current().contactManager())
        manager->markBackupNeeded();
}

void KorvoRuntimeContacts::clearBackupNeeded()
{
    if (KorvoCore::KorvoContactMan *manager = KorvoCore::KorvoContactHost::current().contactManager())
        manager->clearBackupNeeded();
}

int KorvoRuntimeContacts::backupVersion()
{
    KorvoCore::KorvoAccount *record = KorvoCore::KorvoContactHost::current().account();
    return record ? record->bVersion : -1;
}

namespace {

// A user of the signed-in account's list that its holder may mark: not a
// system user, not the holder.
KorvoCore::KorvoUser *markableContact(const QString &userId)
{
    if (userId.isEmpty() || !KorvoCore::KorvoSessionState::activeSession())
        return nullptr;
    KorvoCore::KorvoUser *user = KorvoCore::KorvoUser::cachedUserForUserId(userId);
    if (!user || user->isSystemUser || user->isSelfUser())
        return nullptr;
    return user;
}

} // namespace

bool KorvoRuntimeContacts::setStarred(const QString &userId, bool starred)
{
    KorvoCore::KorvoUser *user = markableContact(userId);
    // A user known by name only (no alias yet) cannot carry the mark.
    if (!user || user->userAlias.isEmpty())
        return false;
    user->setStarred(starred);
    return true;
}

bool KorvoRuntimeContacts::setCustomName(const QString &userId, const QString &name)
{
    KorvoCore::KorvoUser *user = markableContact(userId);
    if (!user)
        return false;
    const QString trimmed = name.trimmed();
    if (user->userCustomName == trimmed)
        return true;
    user->userCustomName = trimmed;
    user->saveAndRefresh(true);
    return true;
}

bool KorvoRuntimeContacts::marks(const QString &userId, Marks *out)
{
    KorvoCore::KorvoUser *user = markableContact(userId);
    if (!user || !out)
        return false;
    out->starred = user->isStarred;
    out->customName = user->userCustomName;
    return true;
}

KorvoCore::KorvoAccount *KorvoRuntimeContacts::account() const
{
    KorvoCore::KorvoSession *session = currentSession();
    auto *view = session ? dynamic_cast<KorvoCore::KorvoAccountSessionView *>(session->account()) : nullptr;
    return view ? view->record() : nullptr;
}

KorvoCore::KorvoSession *KorvoRuntimeContacts::currentSession() const
{
    return KorvoCore::KorvoSessionState::activeSession();
}

KorvoCore::KorvoContactMan *KorvoRuntimeContacts::contactManager() const
{
    KorvoCore::KorvoSession *session = currentSession();
    return session ? qobject_cast<KorvoCore::KorvoContactMan *>(session->contactManager()) : nullptr;
}

QString KorvoRuntimeContacts::logsDirectory() const
{
    return KorvoLogger::enabled() ? KorvoLogger::logsDirectory() : QString();
}

bool KorvoRuntimeContacts::debugContactBackup() const
{
    return KorvoStartOptions::current().debugContactBackup;
}

qint64 KorvoRuntimeContacts::applicationSeconds() const
{
    return KorvoAppClock::currentTimeOrNone();
}

bool KorvoRuntimeContacts::contactBackupEnabled() const
{
    KorvoCore::KorvoAccount *record = account();
    return record && record->needsBackup();
}
