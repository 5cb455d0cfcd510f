#pragma once

#include "settings/KorvoNetworkPolicy.h"
#include "settings/KorvoSessionCodec.h"
#include "settings/KorvoSettingsRuntime.h"

#include <QSettings>

#include <functional>

// Stand-ins for the layers above the settings: plain answers a test sets and
// changes as it goes.
struct FakeNetworkPolicy : KorvoNetworkPolicy
{
    QObject *notifier = nullptr;
    bool enabled = false;
    bool active = false;
    bool forceTcp = false;
    bool mlsService = false;
    bool mlsProtocol = false;
    bool location = false;
    bool allowMaps = false;
    bool fileManagement = false;
    bool presence = true;
    bool reauthenticate = false;
    bool koa = false;

    QObject *changeNotifier() const override { return notifier; }
    bool enabled2FA() const override { return enabled; }
    bool active2FA() const override { return active; }
    bool forceTcpCall() const override { return forceTcp; }
    bool mlsServiceEnabled() const override { return mlsService; }
    bool mlsProtocolEnabled() const override { return mlsProtocol; }
    bool locationEnabled() const override { return location; }
    bool locationAllowMaps() const override { return allowMaps; }
    bool enableFileManagement() const override { return fileManagement; }
    bool presenceAllowed() const override { return presence; }
    bool alwaysReauthenticate() const override { return reauthenticate; }
    bool koaEnabled() const override { return koa; }
};

struct FakeSessionCodec : KorvoSessionCodec
{
    std::function<QByteArray(const QString &)> encrypt;
    std::function<QString(const QByteArray &, bool *)> decrypt;
    std::function<std::optional<QString>(const QByteArray &, const QByteArray &)> legacy;
    bool dbKeyCached = false;

    QByteArray encryptLocalString(const QString &text) const override
    {
        return encrypt ? encrypt(text) : QByteArray();
    }
    QString decryptLocalString(const QByteArray &bytes, bool *ok) const override
    {
        *ok = false;
        return decrypt ? decrypt(bytes, ok) : QString();
    }
    bool cachedDBKeyExists() const override { return dbKeyCached; }
    std::optional<QString> legacyPasswordFromPair(const QByteArray &cacheKey,
                                                  const QByteArray &wrapped) const override
    {
        return legacy ? legacy(cacheKey, wrapped) : std::nullopt;
    }
};

struct FakeSettingsRuntime : KorvoSettingsRuntime
{
    QString baseUrl;
    bool vendor = false;
    QSettings *servers = nullptr;
    QSettings *runtimeServers = nullptr;
    bool crashReporterClosesCleanly = true;
    int crashReporterClosed = 0;

    QString transportBaseUrl() const override { return baseUrl; }
    bool hasKoaVendor() const override { return vendor; }
    QSettings *serverListStore() const override { return servers; }
    QSettings *runtimeServerListStore() const override { return runtimeServers; }
    bool closeCrashReporter() override
    {
        ++crashReporterClosed;
        return crashReporterClosesCleanly;
    }
};
