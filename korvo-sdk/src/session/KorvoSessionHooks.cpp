#include "session/KorvoSessionHooks.h"

namespace KorvoCore {

std::unique_ptr<QObject> KorvoSessionHooks::createDeviceManager(KorvoSession *)
{
    return nullptr;
}

std::unique_ptr<QObject> KorvoSessionHooks::createContactManager(KorvoSession *)
{
    return nullptr;
}

void KorvoSessionHooks::logoutFrontServices(KorvoSession *) {}

void KorvoSessionHooks::logoutBackServices(KorvoSession *) {}

void KorvoSessionHooks::resetPolicyAfterClose() {}

bool KorvoSessionHooks::alwaysReauthenticate() const
{
    return false;
}

bool KorvoSessionHooks::backupConvos(ConvoBackup *, int, int, qint64)
{
    return false;
}

} // namespace KorvoCore
