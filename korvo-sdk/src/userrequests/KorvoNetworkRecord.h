#pragma once

#include <QString>
#include <QStringList>

namespace KorvoCore {

// A network the account belongs to or is invited to, as the network
// requests describe it.
struct KorvoNetworkRecord
{
    QString id;
    QString name;
    uint version = 0;
    QStringList admins;
};

} // namespace KorvoCore
