#include "runtime/KorvoRuntimeSettingsFacts.h"

#include "runtime/KorvoRuntime.h"
#include "settings/KorvoNetworkServers.h"
#include "transport/KorvoServerEndpoints.h"

QString KorvoRuntimeSettingsFacts::transportBaseUrl() const
{
    // The transport's base URL in force once it has one.
    const QString inForce = KorvoCore::KorvoServerEndpoints::effectiveBaseUrl();
    return inForce.isEmpty() ? KorvoCore::KorvoRuntime::defaultBaseUrl() : inForce;
}

bool KorvoRuntimeSettingsFacts::hasKoaVendor() const
{
    return KorvoCore::KorvoRuntime::koaVendor() != nullptr;
}

QSettings *KorvoRuntimeSettingsFacts::serverListStore() const
{
    return m_serverListStore.data();
}

QSettings *KorvoRuntimeSettingsFacts::runtimeServerListStore() const
{
    return KorvoCore::KorvoRuntime::networkServers();
}

bool KorvoRuntimeSettingsFacts::closeCrashReporter()
{
    return true;
}
