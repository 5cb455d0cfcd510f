#include "runtime/KorvoRuntimeContacts.h"

#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoStartOptions.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "telemetry/KorvoLogger.h"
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
