#pragma once

#include <QString>
#include <QtGlobal>

namespace KorvoCore {

class KorvoSession;
class KorvoUserSession;

// What the database thread asks of the running client. Called on the
// database thread, so an implementation answers from thread-safe state.
// With no host the service answers: attachments are never cleaned, the
// attachments folder of the data directory, runtime mode 1, the system clock,
// and no user session for the expiry pass.
class KorvoDatabaseServiceHost
{
public:
    virtual ~KorvoDatabaseServiceHost() = default;

    // The network policy's switch for removing unreferenced attachments;
    // false while there is no policy.
    virtual bool cleanAttachmentsEnabled() const = 0;
    virtual QString attachmentsDirectory() const = 0;
    virtual int runtimeMode() const = 0;
    // Milliseconds since the epoch.
    virtual qint64 currentTimeMs() const = 0;
    // The conversations' view of a signed-in session for their expiry pass.
    virtual const KorvoUserSession *userSessionFor(KorvoSession *session) const = 0;
};

} // namespace KorvoCore
