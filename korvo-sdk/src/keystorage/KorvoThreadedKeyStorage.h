#pragma once

#include "keystorage/KorvoKeyStorage.h"

#include <QMutex>

#include <memory>

class QThread;
class KorvoKeychainWorker;

// Runs every operation of an inner store on a worker thread of its own and
// waits at most a fixed time for the answer, so a hung credential store costs
// a caller no more than the time-out. Callers are served one at a time.
class KorvoThreadedKeyStorage : public KorvoKeyStorage
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 10000;
    static constexpr int StopWaitMs = 3000;

    struct Outcome
    {
        bool completed = false;
        bool success = false;
        QByteArray data;
        int errorCode = NoError;
        QString errorText;
    };

    // Takes ownership of `inner`. A time-out below 1 means the default.
    KorvoThreadedKeyStorage(KorvoKeyStorage *inner, int timeoutMs, QObject *parent = nullptr);
    ~KorvoThreadedKeyStorage() override;

    int timeoutMs() const;

    bool writeSecret(const QString &key, const QByteArray &data) override;
    QByteArray readSecret(const QString &key, Error *error = nullptr) override;
    bool deleteSecret(const QString &key) override;
    bool hasSecret(const QString &key) override;
    bool isAvailable() override;

private:
    Outcome runOnWorker(int op, const QString &key, const QByteArray &data = QByteArray());
    Outcome run(int op, const QString &key, const QByteArray &data = QByteArray());

    std::unique_ptr<QThread> m_thread;
    KorvoKeychainWorker *m_worker = nullptr; // lives on m_thread; deleted after it stops
    int m_timeoutMs;
    bool m_available;
    QMutex m_lock;
};
