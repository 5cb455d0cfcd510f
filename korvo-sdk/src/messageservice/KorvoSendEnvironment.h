#pragma once

#include <QString>

namespace KorvoCore {

class KorvoConvo;
class KorvoMessage;
class KorvoSendContext;
class KorvoUser;

// What a send context asks of policy, the runtime and the resend manager,
// installed once by the runtime (KorvoSendContext::setEnvironment). With none
// installed: no expiry limits, the plain messenger client (no compliance
// bot), MLS upgrades off, automatic resend off and no resend manager, no
// metrics, no users found by name, no application clock.
class KorvoSendEnvironment
{
public:
    virtual ~KorvoSendEnvironment() = default;

    // The policy's maximum time-to-live and burn-on-read (seconds).
    virtual qint64 maxTtl() const = 0;
    virtual qint64 maxBor() const = 0;
    virtual bool plainMessengerClient() const = 0;
    // The network's compliance bot, or null.
    virtual KorvoUser *complianceBot() const = 0;
    virtual bool forceLegacyPath() const = 0;
    virtual bool mlsUpgradesDisabled() const = 0;
    // Asks the message service to upgrade the conversation to MLS.
    virtual void requestMlsUpgrade(KorvoConvo *convo) const = 0;
    virtual bool autoResendEnabled() const = 0;
    virtual bool resendManagerExists() const = 0;
    virtual bool resendScheduleEmpty() const = 0;
    // Clears the in-progress mark of the oldest scheduled resend.
    virtual void clearOldestResendInProgress() const = 0;
    // A resend failed for a reason a resend cannot mend; the resend manager
    // takes it out of its schedule.
    virtual void resendRefused(KorvoMessage *message) const = 0;
    virtual void queueSendCompletedMetric(const KorvoSendContext *context) const = 0;
    // The user with this user name (a bot mentioned in a command), or null.
    virtual KorvoUser *userByName(const QString &name) const = 0;
    // Unix seconds of the application clock, -1 without one.
    virtual qint64 appClockSeconds() const = 0;
};

} // namespace KorvoCore
