#include "telemetry/MetricsEncoding.h"

#include "BackupEvent.pb.h"
#include "KeyStorageDeviceHealthEvent.pb.h"
#include "KeyStorageEvent.pb.h"

#include <algorithm>
#include <cmath>

namespace {

const double kLogStep = std::log(1.04);

} // namespace

quint32 MetricsEncoding::encodeLogCount(qint64 n)
{
    if (n <= 0)
        return 0;
    return quint32(std::round(std::log(double(n) + 1.0) / kLogStep));
}

quint8 MetricsEncoding::latencyByte(qint64 roundTripMs)
{
    if (roundTripMs <= 0)
        return 0;
    const double code = std::round(std::log(double(roundTripMs) / 25.0 + 1.0) / kLogStep);
    return code >= 255.0 ? quint8(255) : quint8(code);
}

quint32 MetricsEncoding::roomSizePercentile(const QVector<quint32> &sorted, double q)
{
    const double p = double(sorted.size() - 1) * q;
    const auto lo = qsizetype(std::floor(p));
    const auto hi = qsizetype(std::ceil(p));
    const double f = p - double(lo);
    return quint32(std::round(double(sorted[hi]) * f + double(sorted[lo]) * (1.0 - f)));
}

bool MetricsEncoding::fillRoomSizes(QVector<quint32> sizes, proto::BackupEvent_RoomSizeDistribution *out)
{
    if (sizes.isEmpty())
        return false;
    std::sort(sizes.begin(), sizes.end());
    out->set_p50(roomSizePercentile(sizes, 0.5));
    out->set_p75(roomSizePercentile(sizes, 0.75));
    out->set_p90(roomSizePercentile(sizes, 0.9));
    out->set_p99(roomSizePercentile(sizes, 0.99));
    out->set_max(sizes.last());
    return true;
}

int MetricsEncoding::errorCountBucket(int errorCount)
{
    if (errorCount <= 0)
        return proto::KeyStorageDeviceHealthEvent::ERROR_COUNT_BUCKET_ZERO;
    if (errorCount <= 2)
        return proto::KeyStorageDeviceHealthEvent::ERROR_COUNT_BUCKET_LOW;
    if (errorCount <= 9)
        return proto::KeyStorageDeviceHealthEvent::ERROR_COUNT_BUCKET_MEDIUM;
    return proto::KeyStorageDeviceHealthEvent::ERROR_COUNT_BUCKET_HIGH;
}

int MetricsEncoding::keyStorageErrorCode(int storeError)
{
    switch (storeError) {
    case 0: return proto::KeyStorageEvent::KEY_STORAGE_ERROR_CODE_NONE;
    case 1: return proto::KeyStorageEvent::KEY_STORAGE_ERROR_CODE_ENTRY_NOT_FOUND;
    case 2: return proto::KeyStorageEvent::KEY_STORAGE_ERROR_CODE_ACCESS_DENIED_BY_USER;
    case 3: return proto::KeyStorageEvent::KEY_STORAGE_ERROR_CODE_ACCESS_DENIED;
    case 4: return proto::KeyStorageEvent::KEY_STORAGE_ERROR_CODE_NO_BACKEND_AVAILABLE;
    default: return proto::KeyStorageEvent::KEY_STORAGE_ERROR_CODE_OTHER;
    }
}

int MetricsEncoding::keyStorageBackendSource(int servedFrom)
{
    switch (servedFrom) {
    case 0: return proto::KeyStorageEvent::KEY_STORAGE_BACKEND_SOURCE_KEYCHAIN;
    case 1: return proto::KeyStorageEvent::KEY_STORAGE_BACKEND_SOURCE_LEGACY;
    case 2: return proto::KeyStorageEvent::KEY_STORAGE_BACKEND_SOURCE_NONE;
    default: return proto::KeyStorageEvent::KEY_STORAGE_BACKEND_SOURCE_UNSPECIFIED;
    }
}

quint64 MetricsEncoding::minuteFloor(qint64 msSinceEpoch)
{
    return quint64(msSinceEpoch / 60000 * 60000);
}

QString MetricsEncoding::versionText(int v)
{
    return QStringLiteral("%1.%2.%3-%4")
        .arg(v / 10000000).arg((v % 10000000) / 10000).arg((v % 10000) / 100).arg(v % 100);
}
