#pragma once

class KorvoClientSDKAbstractUI;
namespace KorvoCore {
class KorvoSwitchboardService;
}

// Hands the switchboard's device-add notices (a new device of the account
// waits for its keys, or a request shown earlier is to be hidden) to the user
// interface. The switchboard's worker emits them on its own thread; the
// interface receives them queued on its thread, with the three values as
// they arrived. Nothing is connected when either side is missing.
class KorvoDeviceAddWiring
{
public:
    KorvoDeviceAddWiring() = delete;

    static void connectUi(KorvoCore::KorvoSwitchboardService *switchboard, KorvoClientSDKAbstractUI *ui);
};
