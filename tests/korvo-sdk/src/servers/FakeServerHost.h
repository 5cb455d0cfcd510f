#pragma once

#include "servers/KorvoServerHost.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoNetworkSettings.h"
#include "transport/KorvoRequestContext.h"

#include <QList>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The client SDK as the server list and the monitor see it: two INI stores in
// a temporary folder, switches for the check gates, and a submit step that
// either keeps the contexts (for the test to answer) or hands them on.
class FakeServerHost : public KorvoServerHost
{
public:
    FakeServerHost()
        : bootstrap(std::make_unique<KorvoNetworkSettings>(
              KorvoSettingsStore::iniFile(dir.filePath(QStringLiteral("bootstrap.ini")))))
        , servers(std::make_unique<KorvoNetworkServers>(
              KorvoSettingsStore::iniFile(dir.filePath(QStringLiteral("servers.ini")))))
    {
    }

    QSettings *bootstrapStore() const override { return bootstrap.get(); }
    QSettings *serverListStore() const override { return servers.get(); }
    KorvoClientSettings *preferences() const override { return prefs; }
    CheckGate checkGate() const override { return gate; }
    bool hasKoaVendor() const override { return vendor; }
    bool koaProxyReady() const override { return proxyReady; }
    QString serviceBaseUrl() const override { return baseUrl; }
    bool submitRequest(KorvoCore::KorvoRequestContext *context) override
    {
        ++submitted;
        if (forward)
            return forward(context);
        kept.append(context);
        return true;
    }

    QTemporaryDir dir;
    std::unique_ptr<KorvoNetworkSettings> bootstrap;
    std::unique_ptr<KorvoNetworkServers> servers;
    KorvoClientSettings *prefs = nullptr;
    CheckGate gate = CheckGate::Open;
    bool vendor = false;
    bool proxyReady = false;
    QString baseUrl;
    int submitted = 0;
    QList<QPointer<KorvoCore::KorvoRequestContext>> kept;
    std::function<bool(KorvoCore::KorvoRequestContext *)> forward;
};
