#include "transport/KorvoTransportFacts.h"

#include "transport/KorvoServerEndpoints.h"

namespace KorvoCore {

QString KorvoTransportFacts::configuredBaseUrl() const
{
    return KorvoServerEndpoints::configuredBaseUrl();
}

QString KorvoTransportFacts::defaultBaseUrl() const
{
    return KorvoServerEndpoints::defaultBaseUrl();
}

int KorvoTransportFacts::serverApiVersion() const
{
    // Before sign-in reports one the server speaks version 1.
    const int version = KorvoServerEndpoints::apiVersion();
    return version > 0 ? version : 1;
}

} // namespace KorvoCore
