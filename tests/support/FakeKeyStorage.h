#pragma once

#include "keystorage/KorvoKeyStorage.h"

#include <QHash>
#include <QSemaphore>

#include <atomic>

// An in-memory key store whose calls can fail, answer empty, look slow on a shared
// fake clock, or block until released.
class FakeKeyStorage : public KorvoKeyStorage
{
    Q_OBJECT
public:
    explicit FakeKeyStorage(qint64 *clockMs = nullptr, QObject *parent = nullptr)
        : KorvoKeyStorage(parent), clock(clockMs)
    {
    }

    QHash<QString, QByteArray> entries;
    Error readError = NoError;    // anything but NoError fails reads with it
    bool readEmpty = false;       // NoError without data
    bool failWrites = false;
    bool failDeletes = false;
    bool available = true;
    qint64 callCostMs = 0;        // added to the fake clock by each bracketed kind of call
    QSemaphore *blockUntil = nullptr; // each call waits for one release
    std::atomic<int> writes{0};
    std::atomic<int> reads{0};
    std::atomic<int> deletes{0};
    std::atomic<int> hasCalls{0};

    bool writeSecret(const QString &key, const QByteArray &data) override
    {
        pass();
        ++writes;
        if (failWrites) {
            setLastError(QStringLiteral("fake write failure"));
            return false;
        }
        setLastError(QString());
        entries.insert(key, data);
        return true;
    }

    QByteArray readSecret(const QString &key, Error *error = nullptr) override
    {
        pass();
        ++reads;
        Error e = NoError;
        QByteArray data;
        if (readError != NoError) {
            e = readError;
            setLastError(QStringLiteral("fake read failure"));
        } else if (!readEmpty) {
            data = entries.value(key);
            e = data.isEmpty() ? EntryNotFound : NoError;
            setLastError(QString());
        }
        if (error)
            *error = e;
        return data;
    }

    bool deleteSecret(const QString &key) override
    {
        pass();
        ++deletes;
        if (failDeletes) {
            setLastError(QStringLiteral("fake delete failure"));
            return false;
        }
        setLastError(QString());
        entries.remove(key);
        return true;
    }

    bool hasSecret(const QString &key) override
    {
        ++hasCalls;
        return readError == NoError && !readEmpty && !entries.value(key).isEmpty();
    }

    bool isAvailable() override { return available; }

private:
    void pass()
    {
        if (blockUntil)
            blockUntil->acquire();
        if (clock)
            *clock += callCostMs;
    }

    qint64 *clock;
};
