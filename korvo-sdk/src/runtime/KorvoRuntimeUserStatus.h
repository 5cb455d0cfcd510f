#pragma once

#include "runtime/KorvoRuntimeUserStatusHost.h"

#include <memory>

namespace KorvoCore {
class KorvoUserProfileRequestFactory;
class KorvoUserStatusRefreshMgr;
}

// The user status family in the running client: the refresh manager the
// status requests hand their replies to, its host, and the factory that
// makes the real profile requests of profile jobs. Started with the task
// service and stopped before it.
class KorvoRuntimeUserStatus
{
public:
    KorvoRuntimeUserStatus();
    ~KorvoRuntimeUserStatus();

    void start();
    void stop();
    KorvoCore::KorvoUserStatusRefreshMgr *manager() const { return m_manager.get(); }

private:
    KorvoRuntimeUserStatusHost m_host;
    std::unique_ptr<KorvoCore::KorvoUserStatusRefreshMgr> m_manager;
    std::unique_ptr<KorvoCore::KorvoUserProfileRequestFactory> m_profiles;
};
