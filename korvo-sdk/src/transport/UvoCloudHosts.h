#pragma once

#include <QString>

namespace KorvoCore {

// The hosts of the cloud services that signed requests go to. They are
// deployment configuration: the defaults name no real service and a
// deployment replaces them with setCurrent() before the first request.
struct UvoCloudHosts
{
    // The data stream's regional host; "%1" is the region.
    QString dataStreamTemplate = QStringLiteral("ulvaran.%1.uvocloud.example");
    // Appended to "<service>." or "<service>-fips." and the region.
    QString cloudDomain = QStringLiteral(".uvocloud.example");
    QString objectStoreHost = QStringLiteral("z4.uvocloud.example");
    QString objectStoreFipsHost = QStringLiteral("z4-fips.uvocloud.example");
    // The log-upload service of non-production builds (scheme and host).
    QString logUploadOrigin = QStringLiteral("https://logs.uvocloud.example");

    static UvoCloudHosts current();
    static void setCurrent(const UvoCloudHosts &hosts);
};

} // namespace KorvoCore
