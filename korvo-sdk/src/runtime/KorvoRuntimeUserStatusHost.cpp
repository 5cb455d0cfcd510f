#include "runtime/KorvoRuntimeUserStatusHost.h"

#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoAppClock.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoClientSettings.h"

KorvoRuntimeUserStatusHost::KorvoRuntimeUserStatusHost(KorvoRuntimeEnvironmentSource source)
    : m_source(std::move(source))
{
}

qint64 KorvoRuntimeUserStatusHost::applicationSeconds() const
{
    return KorvoAppClock::currentTimeOrNone();
}

qint64 KorvoRuntimeUserStatusHost::statusRefreshInterval() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source ? m_source() : nullptr;
    return environment ? environment->memberStatusRefreshInterval() : KorvoUserStatusHost::statusRefreshInterval();
}

bool KorvoRuntimeUserStatusHost::presenceOn() const
{
    KorvoClientSettings *settings = KorvoClientSettings::instance();
    return settings && settings->isPresenceEnabled();
}

int KorvoRuntimeUserStatusHost::mlsServiceState() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source ? m_source() : nullptr;
    return environment ? environment->mlsServiceState() : 0;
}

KorvoCore::KorvoSession *KorvoRuntimeUserStatusHost::currentSession() const
{
    return KorvoCore::KorvoSessionState::activeSession();
}
