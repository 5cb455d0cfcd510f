#include "runtime/KorvoDeviceAddWiring.h"

#include "runtime/KorvoClientSDKAbstractUI.h"
#include "switchboard/KorvoSwitchboardService.h"

void KorvoDeviceAddWiring::connectUi(KorvoCore::KorvoSwitchboardService *switchboard, KorvoClientSDKAbstractUI *ui)
{
    if (!switchboard || !ui)
        return;
    // Queued even when emitted on the interface's thread: the interface never
    // runs inside the switchboard's frame handling.
    QObject::connect(switchboard, &KorvoCore::KorvoSwitchboardService::signalDeviceAddRequest, ui,
                     &KorvoClientSDKAbstractUI::slotDeviceAddRequest,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}
