#pragma once

#include "keystorage/KeyStorageDeviceHealthReport.h"

#include <QDate>
#include <QMap>
#include <QMutex>
#include <QObject>

#include <functional>

class KeychainErrorCountStore;

// Counts keychain errors per UTC day over the last 14 days, in the store
// handed in (the main settings in the running client), for the daily
// key-storage health heartbeat.
class KorvoKeychainErrorCounter : public QObject
{
    Q_OBJECT
public:
    static constexpr int WindowDays = 14;

    // Keeps its counts in `store` (not owned; null: nothing is read or
    // kept). `todayUtc` gives the current UTC date (empty: the clock's).
    explicit KorvoKeychainErrorCounter(KeychainErrorCountStore *store,
                                       std::function<QDate()> todayUtc = {},
                                       QObject *parent = nullptr);

    void recordError();
    int errorCountInWindow();
    static int errorCountBucket(int count);
    int daysTracked();
    bool isHeartbeatDue();
    void markHeartbeatEmitted();

    // Emits deviceHealthHeartbeat when the day's heartbeat is due; true when
    // a receiver marked it as sent before this returns (a receiver connected
    // across threads marks it later, and this answers false).
    bool offerHeartbeat(bool keychainDegradedNow);

signals:
    // The day's heartbeat is due. The receiver queues it and, once queued,
    // calls markHeartbeatEmitted(); until then it is offered again. With no
    // receiver connected it stays due.
    void deviceHealthHeartbeat(const KeyStorageDeviceHealthReport &report);

private:
    using DayCounts = QMap<QString, int>;

    QString today() const;
    QString readText(const QString &key) const;
    void writeText(const QString &key, const QString &value);
    DayCounts loadDays() const;
    void saveDays(const DayCounts &days);
    static void pruneToWindow(DayCounts &days, const QString &today);

    KeychainErrorCountStore *m_store;
    std::function<QDate()> m_todayUtc;
    QMutex m_lock;
};
