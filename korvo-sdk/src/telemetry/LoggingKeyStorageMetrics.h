#pragma once

#include "telemetry/KeyStorageMetrics.h"

// Stands in for the metrics manager: writes each key-storage event to the log
// instead of queueing it for delivery. Until the metrics manager exists the
// runtime attaches this sink to the key storage.
class LoggingKeyStorageMetrics : public KeyStorageMetrics
{
public:
    int sendKeyStorageEvent(const KeyStorageEventReport &report) override;
    int sendKeyStorageDeviceHealthEvent(int errorCountLast14Days, int errorCountBucket,
                                        int daysTracked, bool isKeychainDegradedNow) override;
};
