#pragma once

#include <memory>

namespace KorvoCore {
class KorvoSession;
}

// Runtime mode 0's in-process switchboard server unseals the client's frames
// with the session it is given, and the client seals them with the same
// process-wide session key. The session the runtime makes for it therefore
// starts as a signed-in session would: active, with a fresh session key.
class KorvoRuntimeMockSwitchboard
{
public:
    KorvoRuntimeMockSwitchboard() = delete;

    // A new offline session, made the active one, with a new session key.
    static std::unique_ptr<KorvoCore::KorvoSession> makeSession(int clientType);
};
