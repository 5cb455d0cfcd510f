#pragma once

#include <QString>

namespace KorvoCore {

class KorvoMessage;
class KorvoRequestContext;
class KorvoSendContext;
class KorvoSession;

// What the send worker asks of the rest of the system, answered by the
// message service or the runtime. With none installed the client counts as
// not online (every send fails with 2002), the host as awake, requests are
// not submitted, compliance is off and nothing is measured.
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

        bool enabled() const
        {
            return present && !botName.isEmpty() && !botPublicKey.isEmpty() && !botUserName.isEmpty();
        }
    };

    virtual ~KorvoSendThreadHost() = default;

    // The commit worker's application state (10 when there is none).
    virtual int commitSyncState() const = 0;
    // The operating system announced a suspend and not yet the resume.
    virtual bool hostGoingToSleep() const = 0;
    // Hands a request to the task service.
    virtual void submitRequest(KorvoRequestContext *context) = 0;
    // The message-send metric event of an accepted send.
    virtual void recordSendEvent(const KorvoSendContext *context) = 0;
    virtual Compliance compliance() const = 0;
    // When no data-retention bot exists yet: stores the compliance values on
    // the session's account and makes the bot user. False when no bot user
    // could be made.
    virtual bool ensureComplianceBot(KorvoSession *session, const Compliance &compliance) = 0;
    // Unix seconds of the application clock, -1 without one.
    virtual qint64 appClockSeconds() const = 0;
};

} // namespace KorvoCore
