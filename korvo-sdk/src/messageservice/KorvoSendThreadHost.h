#pragma once

#include <QString>

namespace KorvoCore {

class KorvoRequestContext;

// What the send worker asks of the rest of the system, answered by the
// message service or the runtime. With none installed the client counts as
// not online (every send fails with 2002), the host as awake, requests are
// not submitted and compliance is off.
class KorvoSendThreadHost
{
public:
    // The environment's compliance (data-retention bot) configuration.
    struct Compliance
    {
        bool present = false;
        QString botName;
        QString botPublicKey;
        QString botUserName;
    };

    virtual ~KorvoSendThreadHost() = default;

    // The commit worker's application state (10 when there is none).
    virtual int commitSyncState() const = 0;
    // The operating system announced a suspend and not yet the resume.
    virtual bool hostGoingToSleep() const = 0;
    // Hands a request to the task service.
    virtual void submitRequest(KorvoRequestContext *context) = 0;
    virtual Compliance compliance() const = 0;
    // True for logging as in production (user values redacted).
    virtual bool redactLogs() const = 0;
};

} // namespace KorvoCore
