#pragma once

#include "messageservice/KorvoSendThreadHost.h"

class EnvironmentMgr;

namespace KorvoCore {
class KorvoMessageService;
}

// What the send worker asks of the runtime: the commit worker's state (a
// send goes out only once the log-on backlog is in), the task service for
// the recipients' validation, the application clock and the environment's
// compliance settings. Without it every send failed as "not online".
//
// The host's sleep is not watched yet (never asleep), and sends are not
// measured. A data-retention bot cannot be made here yet: with compliance
// configured, the log-in reports the compliance failure instead of sending
// without the bot.
class KorvoRuntimeSendThreadHost : public KorvoCore::KorvoSendThreadHost
{
public:
    // Neither is owned; a null environment: compliance off; a null service:
    // never online.
    KorvoRuntimeSendThreadHost(const EnvironmentMgr *environment, const KorvoCore::KorvoMessageService *service);

    int commitSyncState() const override;
    bool hostGoingToSleep() const override { return false; }
    void submitRequest(KorvoCore::KorvoRequestContext *context) override;
    void recordSendEvent(const KorvoCore::KorvoSendContext *) override {}
    Compliance compliance() const override;
    bool ensureComplianceBot(KorvoCore::KorvoSession *session, const Compliance &compliance) override;
    qint64 appClockSeconds() const override;

private:
    const EnvironmentMgr *m_environment = nullptr;
    const KorvoCore::KorvoMessageService *m_service = nullptr;
};
