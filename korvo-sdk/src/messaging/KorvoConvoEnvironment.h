#pragma once

#include <QtGlobal>

namespace KorvoCore {

// What a conversation needs of the network policy, the runtime and the
// signed-in account. The runtime answers it; tests hand in their own.
class KorvoConvoEnvironment
{
public:
    virtual ~KorvoConvoEnvironment() = default;

    // The network policy's longest message expiration and burn-on-read, in seconds.
    virtual qint64 maxMessageTTL() const = 0;
    virtual qint64 maxMessageBOR() const = 0;
    // The production environment: redacted logs, no local unread marks.
    virtual bool isProduction() const { return false; }
    // The application clock in seconds; -1 without a clock.
    virtual qint64 applicationSeconds() const { return -1; }
    // The signed-in account's row id.
    virtual int accountId() const { return 1; }
    // The network policy's MLS service is not disabled.
    virtual bool mlsServiceEnabled() const { return true; }
    // Seconds between refreshes of the members' user status.
    virtual qint64 memberStatusRefreshInterval() const { return 0; }
    // The setting that switches the automatic resend on.
    virtual bool autoResendEnabled() const { return false; }
    // The process-wide runtime mode (2: nothing is stored, no backups).
    virtual int runtimeMode() const { return 1; }
};

} // namespace KorvoCore
