#include "runtime/KorvoRuntimeSessionHooks.h"

#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoDeviceMan.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeContacts.h"
#include "runtime/KorvoRuntimeMessageSession.h"
#include "userrequests/KorvoUserStatusRefreshMgr.h"

#include <QPointer>
#include <QThread>

using KorvoCore::KorvoRuntime;

namespace {

// The logout mode of the switchboard when a session closes.
constexpr int kSwitchboardCloseLogout = 2;

} // namespace

std::unique_ptr<QObject> KorvoRuntimeSessionHooks::createDeviceManager(KorvoCore::KorvoSession *session)
{
    return std::make_unique<KorvoCore::KorvoDeviceMan>(session);
}

std::unique_ptr<QObject> KorvoRuntimeSessionHooks::createContactManager(KorvoCore::KorvoSession *session)
{
    // The manager reads the account's stored users at once, and each keeps
    // the user session it is read with: the session (active, with its crypto
    // context, by now) must be open first, or after a restart every stored
    // user stays sealed and nothing from them decodes.
    KorvoRuntimeMessageSession::instance().open();
    return KorvoRuntimeContacts::createManager(session);
}

void KorvoRuntimeSessionHooks::logoutFrontServices(KorvoCore::KorvoSession *session)
{
    // From here on messages see no session; the workers still running may
    // keep the crypto context they took until the services have stopped.
    KorvoRuntimeMessageSession::instance().close();
    KorvoRuntime::switchboardLogout(kSwitchboardCloseLogout);
    KorvoRuntime::messageServiceLogout(session, 0);
    // The validation bots belong to this account. The data-retention bot is
    // dropped by the logout's own last step, once on every road out.
    KorvoCore::KorvoUser::reapSystemUsers();
    KorvoRuntime::taskServiceLogout();
    KorvoRuntime::fileTransferServiceLogout();
    KorvoRuntime::stopShredder();
    // Pending user actions belong to the account that is leaving.
    if (KorvoCore::KorvoUserStatusRefreshMgr *statusMgr = KorvoRuntime::userStatusRefreshMgr())
        statusMgr->clearPendingRequests();
}

void KorvoRuntimeSessionHooks::logoutBackServices(KorvoCore::KorvoSession *)
{
    KorvoRuntime::databaseServiceLogout();
    KorvoRuntime::dirSearchServiceLogout();
    KorvoRuntime::metricServiceLogout();
}

void KorvoRuntimeSessionHooks::resetPolicyAfterClose()
{
    KorvoRuntimeMessageSession::instance().release();
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    if (!environment)
        return;
    // The next login applies its settings and the consent notice afresh.
    auto reset = [](EnvironmentMgr *target) {
        target->setLastPermmod(0);
        target->setConsentPopupAcknowledged(false);
    };
    if (QThread::currentThread() == environment->thread()) {
        reset(environment.get());
        return;
    }
    QPointer<EnvironmentMgr> target(environment.get());
    QMetaObject::invokeMethod(
        environment.get(), [target, reset] { if (target) reset(target.data()); }, Qt::QueuedConnection);
}

bool KorvoRuntimeSessionHooks::alwaysReauthenticate() const
{
    std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    return environment && environment->alwaysReauthenticate();
}

// The session's flags are the backup's metadata-only and include-messages
// switches; its stamp (-1 without a clock: all bits set) the backup's version.
bool KorvoRuntimeSessionHooks::backupConvos(ConvoBackup *backup, int flagA, int flagB, qint64 stamp)
{
    if (!backup)
        return false;
    KorvoCore::KorvoConvoBackupResult result;
    return KorvoCore::KorvoConvo::backupConvos(backup, flagA != 0, quint64(stamp), flagB != 0, result);
}
