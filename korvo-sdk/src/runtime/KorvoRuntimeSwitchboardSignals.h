#pragma once

#include <QtGlobal>

class EnvironmentMgr;
namespace KorvoCore {
class KorvoSwitchboardService;
}

// Receivers of the switchboard's commands that are not the message
// service's: a gap in the send confirmations with no send pending becomes the
// database service's gap job, and the server's call for compliance
// information asks for a new network configuration through the environment
// manager's refresh request.
class KorvoRuntimeSwitchboardSignals
{
public:
    // Both connections end with either object; a null one connects nothing.
    static void wire(KorvoCore::KorvoSwitchboardService *switchboard, EnvironmentMgr *environment);
    // Queues the job that fails the stored outbox messages of client MSNs
    // begin .. end on the runtime's database service. The context deletes
    // itself once it completes (also when a logged-out service refuses it);
    // without a database service it is dropped at once.
    static void submitGapFailJob(qint64 begin, qint64 end);
};
