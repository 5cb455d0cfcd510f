#pragma once

#include "keystorage/KorvoKeyStorage.h"

#include <QRecursiveMutex>

namespace QKeychain {
class Job;
}

// The platform credential store, reached through QtKeychain. Each operation
// runs one job for the service name and the secret's name, and waits for it
// in a local event loop; the thread calling it needs no event loop of its own.
class KorvoQtKeychainKeyStorage : public KorvoKeyStorage
{
    Q_OBJECT
public:
    explicit KorvoQtKeychainKeyStorage(const QString &serviceName, QObject *parent = nullptr);

    QString serviceName() const;

    bool writeSecret(const QString &key, const QByteArray &data) override;
    QByteArray readSecret(const QString &key, Error *error = nullptr) override;
    bool deleteSecret(const QString &key) override;
    bool hasSecret(const QString &key) override;
    bool isAvailable() override;

    // How a QtKeychain error reads as a key-store error.
    static Error mapError(int keychainError);

private:
    bool runJob(QKeychain::Job *job);

    const QString m_serviceName;
    QRecursiveMutex m_lock;
};
