#include "runtime/KorvoRuntimeServerHost.h"

#include "koa/KorvoKOAVendor.h"
#include "runtime/KorvoApplicationState.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoRuntime.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "transport/KorvoServerEndpoints.h"

KorvoRuntimeServerHost::KorvoRuntimeServerHost(KorvoClientSdkPrivate *owner) : QObject(owner), m_owner(owner) {}

QSettings *KorvoRuntimeServerHost::bootstrapStore() const { return m_owner->bootstrapSettings(); }

QSettings *KorvoRuntimeServerHost::serverListStore() const { return m_owner->serversSettings(); }

KorvoClientSettings *KorvoRuntimeServerHost::preferences() const { return KorvoClientSettings::instance(); }

KorvoServerHost::CheckGate KorvoRuntimeServerHost::checkGate() const
{
    switch (m_owner->applicationState()) {
    case KorvoApplicationState::LOGOUT:
        return CheckGate::SessionClosing;
    case KorvoApplicationState::QUIT:
        return CheckGate::Quitting;
    default:
        return CheckGate::Open;
    }
}

bool KorvoRuntimeServerHost::hasKoaVendor() const { return KorvoCore::KorvoRuntime::koaVendor() != nullptr; }

bool KorvoRuntimeServerHost::koaProxyReady() const
{
    KorvoCore::KorvoKOAVendor *vendor = KorvoCore::KorvoRuntime::koaVendor();
    return vendor && vendor->isProxyReady();
}

QString KorvoRuntimeServerHost::serviceBaseUrl() const { return KorvoCore::KorvoServerEndpoints::effectiveBaseUrl(); }

bool KorvoRuntimeServerHost::submitRequest(KorvoCore::KorvoRequestContext *context)
{
    return KorvoCore::KorvoRuntime::submitRequest(context, false, 0);
}
