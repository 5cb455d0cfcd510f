#include "keystorage/KorvoKeyStorageManager.h"

#include "keystorage/KeyStorageEventReport.h"
#include "keystorage/KeyStorageOperationRecord.h"
#include "keystorage/KeyStorageSecretNames.h"
#include "keystorage/KorvoKeychainErrorCounter.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>

namespace {

qint64 steadyNowMs()
{
    static QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return origin.elapsed();
}

KeyStorageEventReport::Backend toReportBackend(const KeyStorageBackendResult &result)
{
    KeyStorageEventReport::Backend backend;
    backend.attempted = result.attempted;
    backend.succeeded = result.succeeded;
    backend.errorCode = int(result.errorCode);
    backend.errorString = result.errorString;
    return backend;
}

} // namespace

KorvoKeyStorageManager::KorvoKeyStorageManager(KorvoKeyStorage *primary,
                                               KorvoKeyStorage *secondary, QObject *parent)
    : KorvoKeyStorage(parent)
    , m_primary(primary)
    , m_secondary(secondary)
    , m_clock(steadyNowMs)
{
    Q_ASSERT(primary && secondary);
    m_primary->setParent(this);
    m_secondary->setParent(this);
    qInfo() << "[KeyStorage] KorvoKeyStorageManager: Initialized with dual backends"
            << "(primary available:" << m_primary->isAvailable()
            << ", secondary available:" << m_secondary->isAvailable() << ")";
}

KorvoKeyStorageManager::~KorvoKeyStorageManager() = default;

void KorvoKeyStorageManager::setErrorCounter(KorvoKeychainErrorCounter *counter)
{
    QMutexLocker locker(&m_lock);
    m_errorCounter = counter;
}

KorvoKeychainErrorCounter *KorvoKeyStorageManager::errorCounter() const
{
    QMutexLocker locker(&m_lock);
    return m_errorCounter;
}

bool KorvoKeyStorageManager::isPrimaryDegraded() const
{
    QMutexLocker locker(&m_lock);
    return m_primaryDegraded;
}

void KorvoKeyStorageManager::setMonotonicClock(std::function<qint64()> nowMs)
{
    QMutexLocker locker(&m_lock);
    m_clock = nowMs ? std::move(nowMs) : std::function<qint64()>(steadyNowMs);
}

bool KorvoKeyStorageManager::isKeptOutOfFiles(const QString &key)
{
    return KeyStorageSecretNames::isKeptOutOfFiles(key);
}

bool KorvoKeyStorageManager::isAvailable()
{
    return m_primary->isAvailable() || m_secondary->isAvailable();
}

bool KorvoKeyStorageManager::hasSecret(const QString &key)
{
    QMutexLocker locker(&m_lock);
    if (!m_primaryDegraded && m_primary->hasSecret(key))
        return true;
    return m_secondary->hasSecret(key);
}

qint64 KorvoKeyStorageManager::nowMs() const
{
    return m_clock();
}

KorvoKeyStorageManager::Operation KorvoKeyStorageManager::beginOperation() const
{
    Operation op;
    op.startMs = nowMs();
    op.degradedAtStart = m_primaryDegraded;
    return op;
}

void KorvoKeyStorageManager::degrade()
{
    m_primaryDegraded = true;
}

void KorvoKeyStorageManager::recordStoreFailure(KeyStorageBackendResult &result,
                                                KorvoKeyStorage *store) const
{
    result.succeeded = false;
    result.errorCode = OtherError;
    result.errorString = store->lastError();
}

qint64 KorvoKeyStorageManager::writeToSecondary(const QString &key, const QByteArray &data,
                                                KeyStorageOperationRecord &record,
                                                const char *failedText)
{
    const qint64 start = nowMs();
    record.legacy.attempted = true;
    if (m_secondary->writeSecret(key, data)) {
        record.legacy.succeeded = true;
    } else {
        recordStoreFailure(record.legacy, m_secondary);
        qCritical() << failedText << key << "- error:" << m_secondary->lastError();
    }
    return nowMs() - start;
}

qint64 KorvoKeyStorageManager::writeToPrimary(const QString &key, const QByteArray &data,
                                              KeyStorageOperationRecord &record,
                                              const char *skipText, const char *failedText,
                                              const char *slowText)
{
    if (m_primaryDegraded) {
        qInfo() << skipText << key;
        return 0;
    }
    emit keychainOperationStarted();
    const qint64 start = nowMs();
    const bool ok = m_primary->writeSecret(key, data);
    const qint64 elapsed = nowMs() - start;
    emit keychainOperationFinished();

    record.keychain.attempted = true;
    record.keychainDurationMs = elapsed;
    if (!ok) {
        recordStoreFailure(record.keychain, m_primary);
        qWarning() << failedText << key << ". Continuing with secondary backend.";
        degrade();
    } else {
        record.keychain.succeeded = true;
        if (elapsed >= KeychainThresholdMs) {
            qWarning() << slowText << key << "took" << elapsed << "ms (timeout threshold)."
                       << " Skipping primary for subsequent operations.";
            degrade();
        }
    }
    return elapsed;
}

// For a secret kept out of files: once the keychain holds it and is still in
// use, an older file copy is removed; otherwise the file is the only place left.
qint64 KorvoKeyStorageManager::settleFileCopy(const QString &key, const QByteArray &data,
                                              KeyStorageOperationRecord &record,
                                              const char *failedText)
{
    if (record.keychain.succeeded && !m_primaryDegraded) {
        if (m_secondary->hasSecret(key) && m_secondary->deleteSecret(key))
            qInfo() << "[KeyStorage] Removed the file copy of key" << key << "now held by the keychain";
        return 0;
    }
    return writeToSecondary(key, data, record, failedText);
}

bool KorvoKeyStorageManager::writeSecret(const QString &key, const QByteArray &data)
{
    QMutexLocker locker(&m_lock);
    const Operation op = beginOperation();
    KeyStorageOperationRecord record;
    static const char failedText[] = "[KeyStorage] writeSecret: Secondary write FAILED for key:";

    const bool keepOutOfFiles = isKeptOutOfFiles(key);
    if (!keepOutOfFiles)
        writeToSecondary(key, data, record, failedText);
    writeToPrimary(key, data, record,
                   "[KeyStorage] writeSecret: Skipping primary (degraded), write to secondary only for key:",
                   "[KeyStorage] writeSecret: PRIMARY DEGRADED — keychain write failed for key:",
                   "[KeyStorage] writeSecret: PRIMARY DEGRADED — keychain write for key:");
    if (keepOutOfFiles)
        settleFileCopy(key, data, record, failedText);

    record.overallSuccess = record.legacy.succeeded || record.keychain.succeeded;
    reportOperation(KeyStorageEventReport::Write, key, false, op, record);
    return record.overallSuccess;
}

bool KorvoKeyStorageManager::writeSecretPair(const QString &key1, const QByteArray &data1,
                                             const QString &key2, const QByteArray &data2)
{
    QMutexLocker locker(&m_lock);
    static const char failedText[] = "[KeyStorage] writeSecretPair: Secondary write FAILED for key:";
    const QString keys[2] = {key1, key2};
    const QByteArray datas[2] = {data1, data2};
    KeyStorageOperationRecord records[2];
    qint64 durations[2] = {0, 0};
    Operation ops[2];
    ops[0] = ops[1] = beginOperation();

    for (int i = 0; i < 2; ++i) {
        if (!isKeptOutOfFiles(keys[i]))
            durations[i] += writeToSecondary(keys[i], datas[i], records[i], failedText);
    }
    for (int i = 0; i < 2; ++i) {
        ops[i].degradedAtStart = m_primaryDegraded;
        durations[i] += writeToPrimary(
            keys[i], datas[i], records[i],
            "[KeyStorage] writeSecretPair: Skipping primary (degraded), secondary only for key:",
            "[KeyStorage] writeSecretPair: PRIMARY DEGRADED — keychain write failed for key:",
            "[KeyStorage] writeSecretPair: PRIMARY DEGRADED — keychain write for key:");
    }
    for (int i = 0; i < 2; ++i) {
        if (isKeptOutOfFiles(keys[i]))
            durations[i] += settleFileCopy(keys[i], datas[i], records[i], failedText);
    }

    bool allStored = true;
    for (int i = 0; i < 2; ++i) {
        records[i].overallSuccess = records[i].legacy.succeeded || records[i].keychain.succeeded;
        allStored = allStored && records[i].overallSuccess;
        reportOperation(KeyStorageEventReport::Write, keys[i], false, ops[i], records[i],
                        durations[i]);
    }
    return allStored;
}

QByteArray KorvoKeyStorageManager::readSecret(const QString &key, Error *error)
{
    QMutexLocker locker(&m_lock);
    const Operation op = beginOperation();
    KeyStorageOperationRecord record;

    if (!m_primaryDegraded) {
        Error e = NoError;
        emit keychainOperationStarted();
        const qint64 start = nowMs();
        const QByteArray data = m_primary->readSecret(key, &e);
        const qint64 elapsed = nowMs() - start;
        emit keychainOperationFinished();
        record.keychain.attempted = true;
        record.keychainDurationMs = elapsed;

        if (elapsed >= KeychainThresholdMs) {
            qWarning() << "[KeyStorage] readSecret: PRIMARY DEGRADED — keychain read for key:" << key
                       << "took" << elapsed << "ms (timeout threshold)."
                       << " Skipping primary for subsequent operations.";
            degrade();
        }
        if (e == NoError && !data.isEmpty()) {
            record.keychain.succeeded = true;
            record.servedFrom = KeyStorageOperationRecord::ServedFromKeychain;
            // The file side gets a copy it lacks; a secret kept out of files only
            // once the keychain is skipped, as the files then serve it. While
            // the keychain serves such a secret, a copy an earlier slow or
            // failing run left in a file is removed, as a keychain write does.
            const bool keptOut = isKeptOutOfFiles(key);
            if (keptOut && !m_primaryDegraded) {
                if (m_secondary->hasSecret(key) && m_secondary->deleteSecret(key))
                    qInfo() << "[KeyStorage] Removed the file copy of key" << key
                            << "now held by the keychain";
            } else if (!m_secondary->hasSecret(key) && !m_secondary->writeSecret(key, data)) {
                qWarning() << "[KeyStorage] readSecret: Mirror write to secondary FAILED for key:" << key
                           << "- error:" << m_secondary->lastError();
            }
            if (error)
                *error = NoError;
            reportOperation(KeyStorageEventReport::Read, key, false, op, record);
            return data;
        }
        record.keychain.errorCode = e;
        record.keychain.errorString = m_primary->lastError();
        if (e != NoError && e != EntryNotFound) {
            qWarning() << "[KeyStorage] readSecret: PRIMARY DEGRADED — keychain read failed for key:" << key
                       << "error:" << errorName(e) << ". Falling back to secondary.";
            degrade();
        }
    }

    Error e2 = NoError;
    const QByteArray data = m_secondary->readSecret(key, &e2);
    record.legacy.attempted = true;
    if (e2 == NoError && !data.isEmpty()) {
        record.legacy.succeeded = true;
        record.servedFrom = KeyStorageOperationRecord::ServedFromLegacy;
        qInfo() << "[KeyStorage] readSecret: Served key" << key << "from secondary (" << data.size()
                << "bytes)";
        bool selfHealed = false;
        if (!m_primaryDegraded) {
            if (m_primary->writeSecret(key, data)) {
                selfHealed = true;
                qInfo() << "[KeyStorage] readSecret: Self-healed — wrote key" << key << "back to primary";
                if (isKeptOutOfFiles(key) && m_secondary->deleteSecret(key))
                    qInfo() << "[KeyStorage] Removed the file copy of key" << key
                            << "now held by the keychain";
            } else {
                qWarning() << "[KeyStorage] readSecret: Self-heal write failed for key:" << key
                           << "— marking primary as degraded";
                degrade();
            }
        }
        if (error)
            *error = NoError;
        reportOperation(KeyStorageEventReport::Read, key, selfHealed, op, record);
        return data;
    }

    record.legacy.errorCode = e2;
    record.legacy.errorString = m_secondary->lastError();
    record.overallSuccess = false;
    qCritical() << "[KeyStorage] readSecret: BOTH backends failed for key:" << key
                << "primary error:" << record.keychain.errorString
                << "secondary error:" << record.legacy.errorString;
    if (error)
        *error = e2 == NoError ? EntryNotFound : e2;
    reportOperation(KeyStorageEventReport::Read, key, false, op, record);
    return QByteArray();
}

QByteArray KorvoKeyStorageManager::readSecretSecondaryOnly(const QString &key, Error *error)
{
    QMutexLocker locker(&m_lock);
    Error e = NoError;
    const QByteArray data = m_secondary->readSecret(key, &e);
    if (error)
        *error = e;
    if (e == NoError && !data.isEmpty()) {
        qInfo() << "[KeyStorage] readSecretSecondaryOnly: Served key" << key
                << "from secondary/legacy (" << data.size() << "bytes)";
    } else {
        qInfo() << "[KeyStorage] readSecretSecondaryOnly: key" << key
                << "not present in secondary (err=" << errorName(e) << ")";
    }
    return data;
}

bool KorvoKeyStorageManager::deleteSecret(const QString &key)
{
    QMutexLocker locker(&m_lock);
    const Operation op = beginOperation();
    KeyStorageOperationRecord record;

    record.legacy.attempted = true;
    if (m_secondary->deleteSecret(key))
        record.legacy.succeeded = true;
    else
        recordStoreFailure(record.legacy, m_secondary);

    if (m_primaryDegraded) {
        qInfo() << "[KeyStorage] deleteSecret: Skipping primary (degraded) for key:" << key;
    } else {
        emit keychainOperationStarted();
        const qint64 start = nowMs();
        const bool ok = m_primary->deleteSecret(key);
        const qint64 elapsed = nowMs() - start;
        emit keychainOperationFinished();
        record.keychain.attempted = true;
        record.keychainDurationMs = elapsed;
        if (ok) {
            record.keychain.succeeded = true;
        } else {
            recordStoreFailure(record.keychain, m_primary);
            qWarning() << "[KeyStorage] deleteSecret: Primary delete failed for key:" << key
                       << "(may be expected if primary is degraded)";
        }
        if (elapsed >= KeychainThresholdMs) {
            qWarning() << "[KeyStorage] deleteSecret: PRIMARY DEGRADED — keychain delete for key:" << key
                       << "took" << elapsed << "ms (timeout threshold)."
                       << " Skipping primary for subsequent operations.";
            degrade();
        }
    }

    record.overallSuccess = record.legacy.succeeded || record.keychain.succeeded;
    reportOperation(KeyStorageEventReport::Delete, key, false, op, record);
    return record.overallSuccess;
}

void KorvoKeyStorageManager::reportOperation(int operation, const QString &key, bool selfHeal,
                                             const Operation &op,
                                             const KeyStorageOperationRecord &record,
                                             qint64 durationMs)
{
    const qint64 duration = durationMs >= 0 ? durationMs : nowMs() - op.startMs;

    KeyStorageEventReport report;
    report.operation = operation;
    report.storageKey = key;
    report.overallSuccess = record.overallSuccess;
    report.operationDurationMs = duration;
    report.keychain = toReportBackend(record.keychain);
    report.legacy = toReportBackend(record.legacy);
    report.servedFrom = record.servedFrom;
    report.wasSelfHeal = selfHeal;
    report.wasDegradation = !op.degradedAtStart && m_primaryDegraded;
    report.wasRecovery = op.degradedAtStart && !m_primaryDegraded;
    report.isKeychainDegraded = m_primaryDegraded;
    report.isLongRunning = duration >= KeychainThresholdMs;
    report.keychainDurationMs = record.keychainDurationMs;

    if (report.isLongRunning) {
        qWarning() << "[KeyStorage] LONG-RUNNING: operation" << operation << "for key" << key << "took"
                   << duration << "ms (threshold:" << KeychainThresholdMs << "ms)";
    }
    emit keyStorageEvent(report);

    if (m_errorCounter && record.keychain.attempted) {
        const bool failed = !record.keychain.succeeded && record.keychain.errorCode != EntryNotFound;
        if (failed || record.keychainDurationMs >= KeychainThresholdMs)
            m_errorCounter->recordError();
    }
}
