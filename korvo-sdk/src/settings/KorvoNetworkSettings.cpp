#include "settings/KorvoNetworkSettings.h"

KorvoNetworkSettings::KorvoNetworkSettings(const QString &name, QObject *parent)
    : KorvoNetworkSettings(forName(name, name), parent)
{
}

KorvoNetworkSettings::KorvoNetworkSettings(const Location &where, QObject *parent)
    : KorvoSettingsStore(where, parent)
{
    if (!where.ini)
        remove(QStringLiteral("proxycfg"));
}
