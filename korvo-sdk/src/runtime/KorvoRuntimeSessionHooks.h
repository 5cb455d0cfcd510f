#pragma once

#include "session/KorvoSessionHooks.h"

// What the session asks of the services above it, answered by the runtime:
// the device manager of a new session, the services the close logs out (each
// through the runtime's forwarding, which does nothing for a service not
// there), the network policy's re-authentication switch and its reset after
// a close, the conversation backup the session uploads (every listed
// conversation, settings only) and its contact manager.
class KorvoRuntimeSessionHooks : public KorvoCore::KorvoSessionHooks
{
public:
    std::unique_ptr<QObject> createDeviceManager(KorvoCore::KorvoSession *session) override;
    std::unique_ptr<QObject> createContactManager(KorvoCore::KorvoSession *session) override;
    void logoutFrontServices(KorvoCore::KorvoSession *session) override;
    void logoutBackServices(KorvoCore::KorvoSession *session) override;
    void resetPolicyAfterClose() override;
    bool alwaysReauthenticate() const override;
    bool backupConvos(ConvoBackup *backup, int flagA, int flagB, qint64 stamp) override;
};
