#pragma once

#include "runtime/KorvoRuntimeEnvironmentSource.h"
#include "userrequests/KorvoUserStatusHost.h"

// The runtime's answer to what the user status requests ask: the
// application clock, the policy's refresh interval and MLS service state,
// the presence setting and the active session. The edit, message and
// database services are not there yet: their commands keep the fallbacks.
class KorvoRuntimeUserStatusHost : public KorvoCore::KorvoUserStatusHost
{
public:
    explicit KorvoRuntimeUserStatusHost(KorvoRuntimeEnvironmentSource source = runtimeEnvironmentSource());

    qint64 applicationSeconds() const override;
    qint64 statusRefreshInterval() const override;
    bool presenceOn() const override;
    int mlsServiceState() const override;
    KorvoCore::KorvoSession *currentSession() const override;

private:
    KorvoRuntimeEnvironmentSource m_source;
};
