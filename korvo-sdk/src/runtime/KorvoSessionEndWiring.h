#pragma once

class KorvoClientSdkPrivate;

// Connects what ends or renews a session to the private part: the
// switchboard's service states, kicks, device suspension and settings-update
// notices, the network policy's session expiry, and the facade's
// re-authentication result. Each arrives on the GUI thread (queued when the
// sender lives elsewhere). A service that does not exist is skipped.
class KorvoSessionEndWiring
{
public:
    KorvoSessionEndWiring() = delete;

    static void connectPrivatePart(KorvoClientSdkPrivate *privatePart);
};
