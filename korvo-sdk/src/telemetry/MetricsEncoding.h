#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

namespace proto {
class BackupEvent_RoomSizeDistribution;
}

// The value encodings of the metrics records: pure functions of their inputs.
class MetricsEncoding
{
public:
    // round(ln(n + 1) / ln(1.04)), halves away from zero; negative counts give 0.
    static quint32 encodeLogCount(qint64 n);
    // round(ln(r / 25 + 1) / ln(1.04)) for a round trip of r ms, clamped to 255
    // so that very long round trips do not wrap to small codes.
    static quint8 latencyByte(qint64 roundTripMs);
    // Fills p50, p75, p90, p99 and max; false (nothing written) for no rooms.
    static bool fillRoomSizes(QVector<quint32> sizes, proto::BackupEvent_RoomSizeDistribution *out);
    static quint32 roomSizePercentile(const QVector<quint32> &sortedSizes, double q);
    // ErrorCountBucket of a 14-day key-storage error sum.
    static int errorCountBucket(int errorCount);
    // KeyStorageErrorCode of a store error number (0 gives NONE, unknown OTHER).
    static int keyStorageErrorCode(int storeError);
    // KeyStorageBackendSource of a store choice 0 to 2; 0 (unspecified) otherwise.
    static int keyStorageBackendSource(int servedFrom);
    // Milliseconds since the epoch, floored to a whole minute.
    static quint64 minuteFloor(qint64 msSinceEpoch);
    // "major.minor.patch-build" of a packed version number.
    static QString versionText(int packedVersion);
};
