#include "telemetry/KeyStorageMetrics.h"

#include "keystorage/KeyStorageDeviceHealthReport.h"
#include "keystorage/KeyStorageEventReport.h"
#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoKeychainErrorCounter.h"

KeyStorageMetrics::~KeyStorageMetrics() = default;

QMetaObject::Connection KeyStorageMetrics::attach(KorvoKeyStorageManager *manager)
{
    if (!manager)
        return {};
    return QObject::connect(manager, &KorvoKeyStorageManager::keyStorageEvent,
                            [this](const KeyStorageEventReport &report) { sendKeyStorageEvent(report); });
}

QMetaObject::Connection KeyStorageMetrics::attach(KorvoKeychainErrorCounter *counter)
{
    if (!counter)
        return {};
    return QObject::connect(counter, &KorvoKeychainErrorCounter::deviceHealthHeartbeat,
                            [this, counter](const KeyStorageDeviceHealthReport &report) {
                                sendHeartbeat(report, counter);
                            });
}

void KeyStorageMetrics::sendHeartbeat(const KeyStorageDeviceHealthReport &report,
                                      KorvoKeychainErrorCounter *counter)
{
    const int queued = sendKeyStorageDeviceHealthEvent(report.errorCountLast14Days, report.errorCountBucket,
                                                       report.daysTracked, report.isKeychainDegradedNow);
    if (queued == 0)
        counter->markHeartbeatEmitted();
}
