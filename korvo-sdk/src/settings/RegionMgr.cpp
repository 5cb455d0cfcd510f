#include "settings/RegionMgr.h"

#include "process/KorvoStartValues.h"
#include "settings/KorvoServiceHosts.h"
#include "settings/KorvoSettings.h"

const QString RegionMgr::kDisplayName = QStringLiteral("displayName");
const QString RegionMgr::kEndpoint = QStringLiteral("endpoint");
const QString RegionMgr::kIdentifier = QStringLiteral("identifier");
const QString RegionMgr::kDisabled = QStringLiteral("disabled");

RegionMgr::RegionMgr(QObject *parent)
    : QObject(parent)
{
    const auto regions = KorvoServiceHosts::regions(KorvoStartValues::environment());
    for (const KorvoServiceHosts::Region &region : regions) {
        QVariantMap record{{kDisplayName, region.displayName},
                           {kEndpoint, region.endpoint},
                           {kIdentifier, region.identifier}};
        if (region.disabled)
            record.insert(kDisabled, QStringLiteral("true"));
        m_regions << record;
    }
}

QVariantList RegionMgr::allRegions() const
{
    QVariantList list;
    for (const QVariantMap &region : m_regions)
        list << region;
    return list;
}

// The first region of the environment's list, which is never a disabled one.
QVariantMap RegionMgr::defaultRegion() const
{
    const KorvoServiceHosts::Region first =
        KorvoServiceHosts::regions(KorvoStartValues::environment()).constFirst();
    return {{kDisplayName, first.displayName}, {kEndpoint, first.endpoint}, {kIdentifier, first.identifier}};
}

void RegionMgr::selectRegionDisplayName(const QString &regionDisplayName)
{
    KorvoSettings::setRegionDisplayName(KorvoSettings::instance(), regionDisplayName);
}

QString RegionMgr::getSelectedRegionDisplayName() const
{
    return KorvoSettings::regionDisplayName(KorvoSettings::instance());
}

std::optional<QVariantMap> RegionMgr::findRegionByIdentifier(const QString &identifier) const
{
    for (const QVariantMap &region : m_regions) {
        if (region.contains(kIdentifier) && region.value(kIdentifier) == QVariant(identifier))
            return region;
    }
    return std::nullopt;
}

void RegionMgr::selectRegion(const QString &displayName)
{
    selectRegionDisplayName(displayName);
}
