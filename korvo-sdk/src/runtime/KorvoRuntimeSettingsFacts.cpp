#include "runtime/KorvoRuntimeSettingsFacts.h"

#include "runtime/KorvoRuntime.h"
#include "settings/KorvoNetworkServers.h"

QString KorvoRuntimeSettingsFacts::transportBaseUrl() const
{
    return KorvoCore::KorvoRuntime::defaultBaseUrl();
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
