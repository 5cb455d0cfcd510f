#include "runtime/KorvoRuntimeMockSwitchboard.h"

#include "crypto/CryptoInterface.h"
#include "crypto/SecretBytes.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"

std::unique_ptr<KorvoCore::KorvoSession> KorvoRuntimeMockSwitchboard::makeSession(int clientType)
{
    auto session = std::make_unique<KorvoCore::KorvoSession>(clientType);
    // Without a session key the link's first sealed frame (the presence
    // after log-on) fails with "no refresh key"; a log-in would make one.
    QByteArray key = generateCipherKey();
    KorvoCore::KorvoSessionState::setActiveSessionKey(key);
    SecretBytes::wipe(key);
    return session;
}
