#pragma once

#include <QString>
#include <QtGlobal>

class QSettings;

namespace KorvoCore {

// One registration record of the proxied network: where the tunnel registers,
// with which group key, and until when. Two are kept, a primary and a
// secondary one, each in its own slot of the server-list store.
struct KoaRegistrationRecord
{
    QString regIP;
    int regPort = 0;
    qint64 regServerTTL = 0; // seconds since the epoch; 0 = none
    qint64 maxUsageTime = 0; // seconds a first successful use may last
    qint64 hardExpiry = 0;   // primary only; seconds since the epoch, 0 = not fixed yet
    QString cloudToken;
    QString koaRegions;

    // Reads the slot; the secondary slot has no stored hard expiry.
    static KoaRegistrationRecord load(QSettings *store, bool primary);
    // Writes the slot's six keys (the hard expiry is written where it is fixed).
    void save(QSettings *store, bool primary) const;
    // Usable now for the regions the environment asks for.
    bool isUsable(const QString &envRegions, qint64 nowSeconds) const;
};

} // namespace KorvoCore
