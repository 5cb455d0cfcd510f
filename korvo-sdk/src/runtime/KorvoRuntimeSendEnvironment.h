#pragma once

#include "messageservice/KorvoSendEnvironment.h"

class EnvironmentMgr;

namespace KorvoCore {

class KorvoMessageService;

// The running client's answers to a send context: the environment manager's
// expiry limits, the data-retention bot outside the plain messenger client,
// the settings' automatic resend and the send worker's resend manager, the
// cached users and the application clock. This client has no MLS handler, so
// every send takes the legacy path and no conversation is upgraded. Sends
// are not measured.
class KorvoRuntimeSendEnvironment : public KorvoSendEnvironment
{
public:
    // Neither is owned; a null environment: no expiry limits; a null
    // service: no resend manager.
    KorvoRuntimeSendEnvironment(const EnvironmentMgr *environment, const KorvoMessageService *service);

    qint64 maxTtl() const override;
    qint64 maxBor() const override;
    bool plainMessengerClient() const override;
    KorvoUser *complianceBot() const override;
    bool forceLegacyPath() const override { return true; }
    bool mlsUpgradesDisabled() const override { return true; }
    void requestMlsUpgrade(KorvoConvo *convo) const override;
    bool autoResendEnabled() const override;
    bool resendManagerExists() const override;
    bool resendScheduleEmpty() const override;
    void clearOldestResendInProgress() const override;
    void resendRefused(KorvoMessage *message) const override;
    void queueSendCompletedMetric(const KorvoSendContext *) const override {}
    KorvoUser *userByName(const QString &name) const override;
    qint64 appClockSeconds() const override;

private:
    const EnvironmentMgr *m_environment = nullptr;  // not owned
    const KorvoMessageService *m_service = nullptr; // not owned
};

} // namespace KorvoCore
