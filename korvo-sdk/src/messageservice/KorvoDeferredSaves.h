#pragma once

namespace KorvoCore {

// Record saves that the commit worker gathers while the log-on backlog
// arrives: each routed message would otherwise write its records (the
// sender's last-active time) in a transaction of its own. The records are
// written once per block save instead, so the stored result is the same and
// a crash loses nothing the refetched backlog does not write again.
// Used on the commit thread only.
class KorvoDeferredSaves
{
public:
    virtual ~KorvoDeferredSaves() = default;

    // On: saves are gathered; off: what was gathered is written first.
    virtual void setSavesDeferred(bool deferred) = 0;
    // Writes what was gathered (each record once); deferral stays as it is.
    virtual void saveDeferred() = 0;
};

} // namespace KorvoCore
