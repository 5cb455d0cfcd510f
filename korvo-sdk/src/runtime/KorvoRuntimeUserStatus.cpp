#include "runtime/KorvoRuntimeUserStatus.h"

#include "transport/KorvoProfileRequestFactory.h"
#include "userrequests/KorvoUserProfileRequestFactory.h"
#include "userrequests/KorvoUserStatusRefreshMgr.h"

KorvoRuntimeUserStatus::KorvoRuntimeUserStatus() = default;

KorvoRuntimeUserStatus::~KorvoRuntimeUserStatus()
{
    stop();
}

void KorvoRuntimeUserStatus::start()
{
    if (m_manager)
        return;
    KorvoCore::KorvoUserStatusHost::setInstalled(&m_host);
    m_manager = std::make_unique<KorvoCore::KorvoUserStatusRefreshMgr>();
    KorvoCore::KorvoUserStatusRefreshMgr::setInstalled(m_manager.get());
    // Profile requests take the active session when they are made.
    m_profiles = std::make_unique<KorvoCore::KorvoUserProfileRequestFactory>();
    KorvoCore::KorvoProfileRequestFactory::setInstalled(m_profiles.get());
}

void KorvoRuntimeUserStatus::stop()
{
    if (!m_manager)
        return;
    KorvoCore::KorvoProfileRequestFactory::setInstalled(nullptr);
    KorvoCore::KorvoUserStatusRefreshMgr::setInstalled(nullptr);
    m_manager.reset();
    m_profiles.reset();
    KorvoCore::KorvoUserStatusHost::setInstalled(nullptr);
}
