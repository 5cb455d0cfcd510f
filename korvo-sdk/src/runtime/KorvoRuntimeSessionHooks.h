#pragma once

#include "session/KorvoSessionHooks.h"

// What the session asks of the services above it, answered by the runtime:
// the device manager of a new session, the services the close logs out (each
// through the runtime's forwarding, which does nothing for a service not
// there), the network policy's re-authentication switch and its reset after
// a close, and its contact manager. The conversation backup keeps the
// session's fallback until its layer exists.
class KorvoRuntimeSessionHooks : public KorvoCore::KorvoSessionHooks
{
public:
    std::unique_ptr<QObject> createDeviceManager(KorvoCore::KorvoSession *session) override;
    std::unique_ptr<QObject> createContactManager(KorvoCore::KorvoSession *session) override;
    void logoutFrontServices(KorvoCore::KorvoSession *session) override;
    void logoutBackServices(KorvoCore::KorvoSession *session) override;
    void resetPolicyAfterClose() override;
    bool alwaysReauthenticate() const override;
};
