#include "runtime/KorvoRuntimeNetworkPolicy.h"

#include "environment/EnvironmentMgr.h"

QObject *KorvoRuntimeNetworkPolicy::changeNotifier() const { return m_environment.data(); }
bool KorvoRuntimeNetworkPolicy::enabled2FA() const { return m_environment && m_environment->enabled2FA(); }
bool KorvoRuntimeNetworkPolicy::active2FA() const { return m_environment && m_environment->active2FA(); }
bool KorvoRuntimeNetworkPolicy::forceTcpCall() const { return m_environment && m_environment->forceTcpCall(); }

bool KorvoRuntimeNetworkPolicy::mlsServiceEnabled() const
{
    return m_environment && m_environment->mlsServiceEnabled();
}

bool KorvoRuntimeNetworkPolicy::mlsProtocolEnabled() const
{
    return m_environment && m_environment->mlsProtocolEnabled();
}

bool KorvoRuntimeNetworkPolicy::locationEnabled() const
{
    return m_environment && m_environment->locationEnabled();
}

bool KorvoRuntimeNetworkPolicy::locationAllowMaps() const
{
    return m_environment && m_environment->locationAllowMaps();
}

bool KorvoRuntimeNetworkPolicy::enableFileManagement() const
{
    return m_environment && m_environment->enableFileManagement();
}

bool KorvoRuntimeNetworkPolicy::presenceAllowed() const
{
    return !m_environment || m_environment->presenceAllowed();
}

bool KorvoRuntimeNetworkPolicy::alwaysReauthenticate() const
{
    return m_environment && m_environment->alwaysReauthenticate();
}

bool KorvoRuntimeNetworkPolicy::koaEnabled() const { return m_environment && m_environment->enableKOA(); }
