#pragma once

#include <QMetaObject>

struct KeyStorageDeviceHealthReport;
struct KeyStorageEventReport;
class KorvoKeyStorageManager;
class KorvoKeychainErrorCounter;

// The metrics side of the key storage: queues one event per key-store
// operation, and the daily device health heartbeat. KorvoClientMetricsMgr
// implements it over its send operations (kinds 123 and 125). The runtime
// connects it to the key storage's signals with the attach functions.
class KeyStorageMetrics
{
public:
    virtual ~KeyStorageMetrics();

    // 0 when metrics are off or the event was queued, -1 when it could not be.
    virtual int sendKeyStorageEvent(const KeyStorageEventReport &report) = 0;
    // 0 when queued, 1 when metrics are switched off, -1 when not queued.
    virtual int sendKeyStorageDeviceHealthEvent(int errorCountLast14Days, int errorCountBucket,
                                                int daysTracked, bool isKeychainDegradedNow) = 0;

    // Sends every operation event of `manager` to this sink, on the thread
    // that ran the operation (the sink must be thread-safe). The sink must
    // outlive the connection; disconnect it first otherwise.
    QMetaObject::Connection attach(KorvoKeyStorageManager *manager);
    // Sends each heartbeat `counter` offers to this sink and, once it is
    // queued, marks the day's heartbeat as sent. Lifetime as above.
    QMetaObject::Connection attach(KorvoKeychainErrorCounter *counter);

private:
    void sendHeartbeat(const KeyStorageDeviceHealthReport &report, KorvoKeychainErrorCounter *counter);
};
