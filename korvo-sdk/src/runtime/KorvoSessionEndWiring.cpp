#include "runtime/KorvoSessionEndWiring.h"

#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoClientSdk.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoRuntime.h"
#include "switchboard/KorvoSwitchboardService.h"

using KorvoCore::KorvoRuntime;

void KorvoSessionEndWiring::connectPrivatePart(KorvoClientSdkPrivate *p)
{
    if (!p)
        return;
    if (KorvoCore::KorvoSwitchboardService *switchboard = KorvoRuntime::switchboardService()) {
        QObject::connect(switchboard, &KorvoCore::KorvoSwitchboardService::signalState, p,
                         [p](int state, int sessionStatus, const QString &text, quint64 flowCtlSeqNum) {
                             p->appSwitchboardServiceState(KorvoCore::KorvoServiceState(state),
                                                           KorvoCore::SBSessionStatus(sessionStatus), text,
                                                           qlonglong(flowCtlSeqNum));
                         });
        QObject::connect(switchboard, &KorvoCore::KorvoSwitchboardService::signalAdminUserSuspend, p,
                         [p](int code, const QString &reason) {
                             p->appAdminUserSuspend(KorvoCore::SBSessionError(code), reason);
                         });
        QObject::connect(switchboard, &KorvoCore::KorvoSwitchboardService::signalAdminDeviceSuspend, p,
                         &KorvoClientSdkPrivate::appAdminDeviceSuspend);
        QObject::connect(switchboard, &KorvoCore::KorvoSwitchboardService::signalAdminSettingsUpdate, p,
                         [p](quint32 delay) { p->appAdminSettingsUpdate(uint(delay)); });
    }
    if (std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr()) {
        QObject::connect(environment.get(), &EnvironmentMgr::signalSessionExpired, p,
                         [p] { p->onSessionExpired(); });
    }
    if (KorvoClientSdk *sdk = KorvoClientSdk::instance()) {
        QObject::connect(sdk, &KorvoClientSdk::signalReauthCompleted, p, [p] { p->onReauthCompleted(); });
    }
}
