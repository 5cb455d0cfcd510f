#pragma once

// The daily key-storage health heartbeat: the keychain errors of the last 14
// UTC days, their size bucket (1: none, 2: 1-2, 3: 3-9, 4: 10 or more), the
// days the counter has been tracking (1 to 14) and whether the keychain is
// being skipped right now.
struct KeyStorageDeviceHealthReport
{
    int errorCountLast14Days = 0;
    int errorCountBucket = 1;
    int daysTracked = 1;
    bool isKeychainDegradedNow = false;
};
