#include "telemetry/LoggingKeyStorageMetrics.h"

#include "keystorage/KeyStorageEventReport.h"

#include <QDebug>

int LoggingKeyStorageMetrics::sendKeyStorageEvent(const KeyStorageEventReport &report)
{
    // Error texts come from the stores and may name paths; they stay out of the log.
    qDebug().nospace() << "CLIENT METRICS: KeyStorageEvent op=" << report.operation
                       << " key=" << report.storageKey << " ok=" << report.overallSuccess
                       << " ms=" << report.operationDurationMs
                       << " keychain=" << report.keychain.attempted << '/' << report.keychain.succeeded
                       << '/' << report.keychain.errorCode
                       << " legacy=" << report.legacy.attempted << '/' << report.legacy.succeeded
                       << '/' << report.legacy.errorCode
                       << " servedFrom=" << report.servedFrom << " selfHeal=" << report.wasSelfHeal
                       << " degradation=" << report.wasDegradation
                       << " degraded=" << report.isKeychainDegraded
                       << " longRunning=" << report.isLongRunning
                       << " keychainMs=" << report.keychainDurationMs;
    return 0;
}

int LoggingKeyStorageMetrics::sendKeyStorageDeviceHealthEvent(int errorCountLast14Days,
                                                              int errorCountBucket,
                                                              int daysTracked,
                                                              bool isKeychainDegradedNow)
{
    qDebug().nospace() << "CLIENT METRICS: KeyStorageDeviceHealthEvent errors=" << errorCountLast14Days
                       << " bucket=" << errorCountBucket << " days=" << daysTracked
                       << " degraded=" << isKeychainDegradedNow;
    return 0;
}
