#pragma once

#include <QString>

// What the request transport answers about itself. Handed to the
// environment manager through EnvironmentMgr::setTransport(); while none is
// handed in, the manager answers the fallback named at each function.
// Changing the transport is a command: the manager's signals
// signalSetConfiguredBaseUrl, signalSetDefaultBaseUrl and signalSetServerKeys.
class EnvironmentTransport
{
public:
    virtual ~EnvironmentTransport() = default;

    // The configured (not forced) base URL in force. Fallback: empty.
    virtual QString configuredBaseUrl() const = 0;
    // The default base URL in force. Fallback: empty.
    virtual QString defaultBaseUrl() const = 0;
    // The server's API version. Fallback: 1.
    virtual int serverApiVersion() const = 0;
};
