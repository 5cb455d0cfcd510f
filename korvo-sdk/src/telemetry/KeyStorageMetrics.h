#pragma once

struct KeyStorageEventReport;

// What the key storage needs of the metrics manager: queue one event per
// key-store operation, and the daily device health heartbeat. The metrics
// manager implements it; until it exists a logging sink stands in.
class KeyStorageMetrics
{
public:
    virtual ~KeyStorageMetrics();

    // 0 when metrics are off or the event was queued, -1 when it could not be.
    virtual int sendKeyStorageEvent(const KeyStorageEventReport &report) = 0;
    // 0 when queued, 1 when metrics are switched off, -1 when not queued.
    virtual int sendKeyStorageDeviceHealthEvent(int errorCountLast14Days, int errorCountBucket,
                                                int daysTracked, bool isKeychainDegradedNow) = 0;

    // The installed sink, or the logging sink when none is installed. Never null.
    static KeyStorageMetrics *instance();
    // Installs `sink` (not owned; null restores the logging sink).
    static void setInstance(KeyStorageMetrics *sink);
};
