#pragma once

#include <QString>

class QSettings;
class KorvoClientSettings;

namespace KorvoCore {
class KorvoRequestContext;
}

// What the server list and the network monitor ask of the client SDK that
// owns them. Handed in at construction; with none handed in the objects do
// nothing that needs the SDK.
class KorvoServerHost
{
public:
    // Whether the application lets a server check run now.
    enum class CheckGate { Open, SessionClosing, Quitting };

    virtual ~KorvoServerHost() = default;

    // The bootstrap store (current base URL and pinned certificates) and the
    // server-list store; not owned, may be null.
    virtual QSettings *bootstrapStore() const = 0;
    virtual QSettings *serverListStore() const = 0;
    // The preferences object (the KOA proxy switch); not owned, may be null.
    virtual KorvoClientSettings *preferences() const = 0;
    virtual CheckGate checkGate() const = 0;
    virtual bool hasKoaVendor() const = 0;
    virtual bool koaProxyReady() const = 0;
    // The request transport's current service base URL.
    virtual QString serviceBaseUrl() const = 0;
    // Hands a request to the task service; false when it was not taken (the
    // caller still owns the context then).
    virtual bool submitRequest(KorvoCore::KorvoRequestContext *context) = 0;
};
