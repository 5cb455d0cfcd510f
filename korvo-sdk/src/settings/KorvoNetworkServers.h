#pragma once

#include "settings/KorvoSettingsStore.h"

// The server-list store ("servers"): servers, voice/video proxies, pinned
// certificates, network-configuration time stamps and the KOA configuration
// with its two registration slots. Its keys are reached through the static
// accessors of KorvoSettings.
class KorvoNetworkServers : public KorvoSettingsStore
{
    Q_OBJECT
public:
    // "servers": an INI file under the data-location option, else the native
    // store, from which the retired "proxycfg" is removed at once.
    explicit KorvoNetworkServers(QObject *parent = nullptr);
    explicit KorvoNetworkServers(const Location &where, QObject *parent = nullptr);

    // Takes a KOA proxy configuration from the network configuration. The
    // caller presets *status to 0; afterwards 1 means the received one was
    // invalid and a previous or default one stays in use, 2 that it was
    // invalid and none is available. True when the stored one changed.
    // False, with the time not recorded, when a valid one could not be
    // stored (its protection failed): it is not applied.
    static bool updateKOAProxyConfig(QSettings *store, qint32 modifiedTime, const QString &configV1,
                                     qint32 expectedKoaVendorId, qint32 *status);

    // The voice/video proxy chosen last; not persisted.
    QString selectedVoiceVideoServer;
};
