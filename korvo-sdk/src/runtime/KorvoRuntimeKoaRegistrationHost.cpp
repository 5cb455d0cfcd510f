#include "runtime/KorvoRuntimeKoaRegistrationHost.h"

#include "runtime/KorvoRuntime.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"

using KorvoCore::KorvoRuntime;

QSettings *KorvoRuntimeKoaRegistrationHost::serverListStore() const
{
    return KorvoRuntime::networkServers();
}

QSettings *KorvoRuntimeKoaRegistrationHost::mainStore() const
{
    return KorvoSettings::instance();
}

bool KorvoRuntimeKoaRegistrationHost::submitRequest(KorvoCore::KorvoRequestContext *context)
{
    return KorvoRuntime::submitRequest(context, false, 0);
}

QString KorvoRuntimeKoaRegistrationHost::platformText() const
{
    return KorvoRuntime::platformText();
}

QString KorvoRuntimeKoaRegistrationHost::clientInfo() const
{
    return QString();
}

QString KorvoRuntimeKoaRegistrationHost::applicationVersion() const
{
    return KorvoRuntime::versionText();
}
