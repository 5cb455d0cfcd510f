#pragma once

#include <QString>

class QSettings;

namespace KorvoCore {

class KorvoRequestContext;

// What the registration service asks of the client runtime that owns it.
// Handed in at construction; with none handed in the service sends nothing
// and its records are neither read nor kept.
class KoaRegistrationHost
{
public:
    virtual ~KoaRegistrationHost() = default;

    // The server-list store (records, identifiers, "envKOARegions", "forceKOA",
    // "lastSetRegIP", "lastKOAErrorCode") and the main store ("enableProxy");
    // not owned, may be null.
    virtual QSettings *serverListStore() const = 0;
    virtual QSettings *mainStore() const = 0;
    // Hands a request to the task service; false when it was not taken (the
    // caller still owns the context then).
    virtual bool submitRequest(KorvoRequestContext *context) = 0;
    // Texts of the request object.
    virtual QString platformText() const = 0;
    virtual QString clientInfo() const = 0;
    virtual QString applicationVersion() const = 0;
};

} // namespace KorvoCore
