#pragma once

#include "settings/KorvoSettingsStore.h"

// A bootstrap store ("bootstrap" or "bootstrap.default"): the server base
// URL and the pinned certificates of the bootstrap configuration. Their keys
// are reached through the static accessors of KorvoSettings.
class KorvoNetworkSettings : public KorvoSettingsStore
{
    Q_OBJECT
public:
    // The named store: an INI file under the data-location option, else the
    // native store, from which the retired "proxycfg" is removed at once.
    explicit KorvoNetworkSettings(const QString &name, QObject *parent = nullptr);
    explicit KorvoNetworkSettings(const Location &where, QObject *parent = nullptr);
};
