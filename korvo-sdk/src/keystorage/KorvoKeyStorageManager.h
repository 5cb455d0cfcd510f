#pragma once

#include "keystorage/KeyStorageEventReport.h"
#include "keystorage/KorvoKeyStorage.h"

#include <QRecursiveMutex>

#include <functional>

class KorvoKeychainErrorCounter;
struct KeyStorageOperationRecord;
struct KeyStorageBackendResult;

// Keeps every secret in two stores: the platform keychain (primary) and files
// in the data directory (secondary). Reads prefer the keychain and fall back to
// the files, repairing whichever side lacks the secret. A keychain that fails
// or answers slowly is skipped for the rest of the run.
//
// The random cipher keys that unwrap the cached session and database keys are
// kept out of the files while the keychain works: they land in a file only when
// the keychain failed or is skipped, so the files alone never open the others.
class KorvoKeyStorageManager : public KorvoKeyStorage
{
    Q_OBJECT
public:
    // A keychain call this long or longer counts as a hung keychain.
    static constexpr qint64 KeychainThresholdMs = 10000;

    // Takes ownership of both stores (they become its QObject children).
    KorvoKeyStorageManager(KorvoKeyStorage *primary, KorvoKeyStorage *secondary,
                           QObject *parent = nullptr);
    ~KorvoKeyStorageManager() override;

    // The counter that keychain errors are recorded in (not owned; may be null).
    void setErrorCounter(KorvoKeychainErrorCounter *counter);
    KorvoKeychainErrorCounter *errorCounter() const;
    bool isPrimaryDegraded() const;

    bool writeSecret(const QString &key, const QByteArray &data) override;
    QByteArray readSecret(const QString &key, Error *error = nullptr) override;
    QByteArray readSecretSecondaryOnly(const QString &key, Error *error = nullptr) override;
    bool deleteSecret(const QString &key) override;
    bool hasSecret(const QString &key) override;
    bool isAvailable() override;

    // Stores two secrets as one step; true when both were stored.
    bool writeSecretPair(const QString &key1, const QByteArray &data1, const QString &key2,
                         const QByteArray &data2);

    // Secrets that are written to a file only while the keychain is unusable.
    static bool isKeptOutOfFiles(const QString &key);

    // Milliseconds from a monotonic clock; tests replace it to make calls look slow.
    void setMonotonicClock(std::function<qint64()> nowMs);

signals:
    void keychainOperationStarted();
    void keychainOperationFinished();
    // One per write, read or delete, emitted on the thread that ran it, for
    // the metrics (see KeyStorageMetrics::attach). Unconnected, nothing is
    // reported.
    void keyStorageEvent(const KeyStorageEventReport &report);

private:
    struct Operation
    {
        qint64 startMs = 0;
        bool degradedAtStart = false;
    };

    Operation beginOperation() const;
    qint64 writeToSecondary(const QString &key, const QByteArray &data,
                            KeyStorageOperationRecord &record, const char *failedText);
    qint64 writeToPrimary(const QString &key, const QByteArray &data,
                          KeyStorageOperationRecord &record, const char *skipText,
                          const char *failedText, const char *slowText);
    qint64 settleFileCopy(const QString &key, const QByteArray &data,
                          KeyStorageOperationRecord &record, const char *failedText);
    void degrade();
    void recordStoreFailure(KeyStorageBackendResult &result, KorvoKeyStorage *store) const;
    void reportOperation(int operation, const QString &key, bool selfHeal, const Operation &op,
                         const KeyStorageOperationRecord &record, qint64 durationMs = -1);
    qint64 nowMs() const;

    KorvoKeyStorage *m_primary;
    KorvoKeyStorage *m_secondary;
    KorvoKeychainErrorCounter *m_errorCounter = nullptr;
    bool m_primaryDegraded = false;
    mutable QRecursiveMutex m_lock;
    std::function<qint64()> m_clock;
};
