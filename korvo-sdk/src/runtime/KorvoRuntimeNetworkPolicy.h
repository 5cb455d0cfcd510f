#pragma once

#include "settings/KorvoNetworkPolicy.h"

#include <QPointer>

class EnvironmentMgr;

// The runtime's answer to the settings' policy questions: the environment
// manager of the signed-in network, while it exists. Once it is gone (or
// before it is handed in) every question gets the settings' own fallback.
class KorvoRuntimeNetworkPolicy : public KorvoNetworkPolicy
{
public:
    void setEnvironment(EnvironmentMgr *environment) { m_environment = environment; }

    QObject *changeNotifier() const override;
    bool enabled2FA() const override;
    bool active2FA() const override;
    bool forceTcpCall() const override;
    bool mlsServiceEnabled() const override;
    bool mlsProtocolEnabled() const override;
    bool locationEnabled() const override;
    bool locationAllowMaps() const override;
    bool enableFileManagement() const override;
    bool presenceAllowed() const override;
    bool alwaysReauthenticate() const override;
    bool koaEnabled() const override;

private:
    QPointer<EnvironmentMgr> m_environment;
};
