#include "settings/KorvoNetworkServers.h"

#include "settings/KorvoNetworkSettings.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kProxyConfigV1 = QStringLiteral("proxycfgV1");
const QString kLastProxyModified = QStringLiteral("lastProxyModified");

// A required field is present and not an empty JSON string; a value of
// another type (a number, an object) counts as present.
bool hasField(const QJsonObject &config, const QString &name)
{
    const QJsonValue value = config.value(name);
    if (value.isUndefined() || value.isNull())
        return false;
    return !(value.isString() && value.toString().isEmpty());
}

// Empties both registration slots, the primary first.
void clearRegistrations(QSettings *store)
{
    for (const bool primary : {true, false}) {
        const QString suffix = primary ? QString() : QStringLiteral("2");
        store->setValue(QStringLiteral("regIP") + suffix, QString());
        store->setValue(QStringLiteral("regPort") + suffix, 0);
        store->setValue(QStringLiteral("regServerTTL") + suffix, qint64(0));
        store->setValue(QStringLiteral("maxUsageTime") + suffix, qint64(0));
        store->setValue(QStringLiteral("cloudToken") + suffix, QString());
        store->setValue(QStringLiteral("koaRegions") + suffix, QString());
        if (primary)
            store->setValue(QStringLiteral("hardExpiryTs"), qint64(0));
    }
    KorvoSettingsStore::syncStore(store);
}

// False when the configuration could not be protected; nothing is written then.
bool storeProxyConfig(QSettings *store, const QString &configV1)
{
    QString sealed;
    if (!KorvoSettingsSecrets::tryProtect(configV1, &sealed)) {
        qWarning() << "KOA:: KOAVendor Config could not be stored; it is not applied";
        return false;
    }
    store->setValue(kProxyConfigV1, sealed);
    KorvoSettingsStore::syncStore(store);
    return true;
}

// The invalid configuration is dropped; tell the caller what stays in use.
qint32 keepOlderConfig(QSettings *store)
{
    if (KorvoSettings::proxyConfigV1(store).isEmpty()) {
        KorvoNetworkSettings bootstrap(KorvoSettingsStore::native(QStringLiteral("bootstrap")));
        const QString fallback = KorvoSettings::proxyConfigV1(&bootstrap);
        if (!fallback.isEmpty()) {
            qInfo() << "KOA::KOAVendor Default Config available using that";
            // Unstored, the default is still read from the bootstrap store.
            storeProxyConfig(store, fallback);
            return 1;
        }
        qInfo() << "KOA::KOAVendor no previous or default Config available";
        return 2;
    }
    qInfo() << "KOA::KOAVendor previous Config available";
    return 1;
}

} // namespace

KorvoNetworkServers::KorvoNetworkServers(QObject *parent)
    : KorvoNetworkServers(forName(QStringLiteral("servers"), QStringLiteral("servers")), parent)
{
}

KorvoNetworkServers::KorvoNetworkServers(const Location &where, QObject *parent)
    : KorvoSettingsStore(where, parent)
{
    if (!where.ini)
        remove(QStringLiteral("proxycfg"));
    KorvoSettingsSecrets::protectStoredSecrets(this);
}

bool KorvoNetworkServers::updateKOAProxyConfig(QSettings *store, qint32 modifiedTime,
                                               const QString &configV1, qint32 expectedKoaVendorId,
                                               qint32 *status)
{
    if (!store)
        return false;
    KorvoSettingsStore::Locker lock(store);
    qInfo() << "KOA:: updateKOAProxyConfig: modifiedTime: " << modifiedTime
            << "configV1.size(): " << configV1.size() << "expectedKoaVendorId: " << expectedKoaVendorId;
    if (qint32(KorvoSettings::lastProxyModified(store)) == modifiedTime)
        return false;

    bool changed = false;
    qint32 outcome = status ? *status : 0;
    if (configV1 == KorvoSettings::proxyConfigV1(store)) {
        // already in use
    } else if (parseKOAProxyConfig(store, configV1)) {
        qInfo().noquote() << "KorvoNetworkServers::updateKOAProxyConfig" << "KOAVendor Config is valid and changed.";
        // Unstored, the configuration is not applied and its time is not
        // recorded, so the next network configuration brings it again.
        if (!storeProxyConfig(store, configV1))
            return false;
        clearRegistrations(store);
        changed = true;
    } else {
        qInfo() << "KOAVendor Config is inValid";
        outcome = keepOlderConfig(store);
    }
    store->setValue(kLastProxyModified, qint64(modifiedTime));
    KorvoSettingsStore::syncStore(store);

    const std::optional<bool> koaEnabled = KorvoSettings::mainQueries().koaPolicyEnabled();
    if (koaEnabled.has_value() && !*koaEnabled)
        outcome = 0;
    if (status)
        *status = outcome;
    if (changed)
        qInfo() << "KOA:: PROXY UPDATE: Proxy config modified, restart may be required.";
    return changed;
}

bool parseKOAProxyConfig(QSettings *store, const QString &configV1)
{
    Q_UNUSED(store);
    const QJsonObject config = QJsonDocument::fromJson(configV1.toUtf8()).object();
    if (config.isEmpty()) {
        qWarning() << "KOA:: KOAVendor KOA PROXY UPDATE: Warning KOA configuration is EMPTY.";
        return false;
    }
    bool ok = true;
    const struct
    {
        const char *field;
        const char *warning;
    } required[] = {
        {"bucketName", "KOA:: ERROR: ProxyConfig No BN available"},
        {"bucketRegion", "KOA:: ERROR: ProxyConfig No BR available"},
        {"accessKeyId", "KOA:: ERROR: ProxyConfig No AKI available"},
        {"secretAccessKey", "KOA:: ERROR: ProxyConfig No SAK available"},
        {"objectName", "KOA:: ERROR: ProxyConfig No ON (object name) available"},
    };
    for (const auto &check : required) {
        if (!hasField(config, QString::fromLatin1(check.field))) {
            qWarning() << check.warning;
            ok = false;
        }
    }
    if (!hasField(config, QStringLiteral("groupKey")))
        qInfo() << "KOA:: ProxyConfig No GK available. Might be optional will be checked in subsequent calls to z4.";
    if (!config.contains(QStringLiteral("bootstrapMethod")))
        qInfo() << "KOA:: BootstrapMethod not mentioned. Default value will be assigned";
    const int bootstrapMethod = config.value(QStringLiteral("bootstrapMethod")).toInt(0);
    if (bootstrapMethod == 1 && !hasField(config, QStringLiteral("customerId"))) {
        qWarning() << "KOA:: ERROR: ProxyConfig No CID available";
        ok = false;
    }
    return ok;
}
