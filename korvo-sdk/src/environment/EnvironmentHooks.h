#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QSettings;

// What the environment manager needs of subsystems built elsewhere: the
// application clock, the request transport, the task and message services,
// the read-receipt, typing and client-metrics managers, the data-retention
// bot user, the KOA vendor and the map-tiles requests. Each is a plain
// callable its owner installs; an empty one answers the fallback given here.
struct EnvironmentHooks
{
    // Application clock: current time in seconds; fallback -1 (no clock).
    std::function<qint64()> clockSeconds;
    // Wall clock in seconds since the epoch; fallback the system clock.
    std::function<qint64()> epochSeconds;

    // Runtime: the default user-name pattern; fallback empty.
    std::function<QString()> defaultUserNamePattern;
    // Log redaction in force (production or emulated production); fallback
    // true, so nothing leaks when nobody says otherwise.
    std::function<bool()> logRedaction;
    // The shared e-mail address check; fallback a plain address pattern.
    std::function<bool(const QString &)> isValidEmail;
    // The server-list store; fallback none.
    std::function<QSettings *()> serverListStore;

    // Request transport: configured base URL (not forced), the default base
    // URL with its companion, the server registration keys, the API version.
    std::function<void(const QString &)> setConfiguredBaseUrl;
    std::function<QString()> configuredBaseUrl;
    std::function<void(const QString &)> setDefaultBaseUrl;
    std::function<QString()> defaultBaseUrl;
    std::function<void(const QStringList &)> setServerKeys;
    std::function<int()> serverApiVersion; // fallback 1

    // Reconnects after new pins: the task service (when signed in) and the
    // message service (when ready).
    std::function<void()> requestNetworkReset;
    std::function<void()> resetMessageNetwork;

    // Message service: MLS switch and the data-retention forward.
    std::function<void()> enableMlsService;
    std::function<void(int)> disableMlsService;
    std::function<bool()> hasMessageService;
    std::function<void(bool)> forwardDataRetentionUpdate;

    // Read-receipt manager: -1 refuses the configuration; empty = no manager.
    std::function<int(const QJsonObject &, const QString &)> applyReadReceiptConfig;
    std::function<std::optional<bool>()> readReceiptInterfaceEnabled;
    // Typing-indicator manager: both remote switches; nullopt = no manager.
    std::function<std::optional<bool>()> typingAllowedRemotely;
    std::function<void(std::function<void()>)> connectTypingConfigurationChanged;

    // Client metrics manager.
    std::function<void(bool, const QJsonObject &)> applyClientMetricsConfig;

    // Data-retention bot user and its attestation.
    std::function<void(const QString &name, const QString &key, const QString &uname)>
        ensureDataRetentionBotUser;
    std::function<void()> releaseDataRetentionBotUser;
    std::function<void(const QString &uname, const QString &key)> requestComplianceAttestation;

    // KOA vendor: stop its proxy.
    std::function<void()> stopKoaProxy;

    // Map-tiles session request; the completion carries the token ("invalid"
    // after a failure), its expiry (epoch seconds) and whether the requests
    // have given up.
    using MapSessionDone = std::function<void(const QString &token, qint64 expiry, bool gaveUp)>;
    std::function<void(const QString &key, const QString &mapType, MapSessionDone)> requestMapSession;
};
