#pragma once

#include <QString>

namespace KorvoCore {

// What the request transport asks of the floors above it while posting:
// the proxied-network (KOA) settings, the signed-in account's access token
// and the KOA vendor's state. The runtime installs the real answers; with
// none installed KOA is never requested, there is no token and no vendor.
class KorvoTransportQueries
{
public:
    virtual ~KorvoTransportQueries() = default;

    // "forceKOA" of the server-list store or "enableProxy" of the main store.
    virtual bool koaRequested() const { return false; }
    // The stored proxy configuration ("proxycfgV1"); empty when none.
    virtual QString proxyConfigV1() const { return {}; }
    // The signed-in account's access token; empty when none.
    virtual QString accessToken() const { return {}; }
    // The id of the running KOA vendor (0: none) and whether it is connected.
    virtual int koaVendorId() const { return 0; }
    virtual bool koaVendorConnected() const { return false; }

    static void setInstalled(KorvoTransportQueries *queries);
    // Never null: the fallback answers when nothing is installed.
    static KorvoTransportQueries *installed();
};

} // namespace KorvoCore
