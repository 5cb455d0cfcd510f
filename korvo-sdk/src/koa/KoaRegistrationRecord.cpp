#include "koa/KoaRegistrationRecord.h"

#include "settings/KorvoSettings.h"

namespace KorvoCore {

KoaRegistrationRecord KoaRegistrationRecord::load(QSettings *store, bool primary)
{
    KoaRegistrationRecord record;
    if (!store)
        return record;
    record.regIP = KorvoSettings::regIP(store, primary);
    record.regPort = KorvoSettings::regPort(store, primary);
    record.regServerTTL = KorvoSettings::regServerTTL(store, primary);
    record.maxUsageTime = KorvoSettings::maxUsageTime(store, primary);
    record.cloudToken = KorvoSettings::cloudToken(store, primary);
    record.koaRegions = KorvoSettings::koaRegions(store, primary);
    if (primary)
        record.hardExpiry = KorvoSettings::hardExpiryTs(store);
    return record;
}

void KoaRegistrationRecord::save(QSettings *store, bool primary) const
{
    KorvoSettings::setRegIP(store, regIP, primary);
    KorvoSettings::setRegPort(store, regPort, primary);
    KorvoSettings::setRegServerTTL(store, regServerTTL, primary);
    KorvoSettings::setMaxUsageTime(store, maxUsageTime, primary);
    KorvoSettings::setCloudToken(store, cloudToken, primary);
    KorvoSettings::setKOARegions(store, koaRegions, primary);
}

bool KoaRegistrationRecord::isUsable(const QString &envRegions, qint64 nowSeconds) const
{
    if (regIP.isEmpty() || regPort == 0)
        return false;
    if (hardExpiry == 0 && regServerTTL != 0 && regServerTTL < nowSeconds)
        return false;
    if (hardExpiry != 0 && hardExpiry < nowSeconds)
        return false;
    return koaRegions == envRegions;
}

} // namespace KorvoCore
