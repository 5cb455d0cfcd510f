#include "runtime/KorvoDataRetentionReset.h"

#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoRuntime.h"

namespace KorvoCore {

bool clearDataRetentionBot()
{
    const std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    return clearDataRetentionBot(environment.get());
}

bool clearDataRetentionBot(EnvironmentMgr *environment)
{
    // Logs "bot clear." and hands a live bot to the reaper under the bot's lock.
    KorvoUser::clearDataRetentionBot();
    if (environment)
        environment->clearComplianceBot();
    // Every later lookup loads the user afresh under the next session.
    KorvoUser::clearCache();
    return true;
}

} // namespace KorvoCore
