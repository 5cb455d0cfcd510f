#pragma once

#include <QDate>
#include <QMap>
#include <QMutex>
#include <QObject>

#include <functional>

class QSettings;

// Counts keychain errors per UTC day over the last 14 days, in the main
// settings, for the daily key-storage health heartbeat.
class KorvoKeychainErrorCounter : public QObject
{
    Q_OBJECT
public:
    static constexpr int WindowDays = 14;

    // Keeps its counts in the main settings store.
    explicit KorvoKeychainErrorCounter(QObject *parent = nullptr);
    // Keeps them in the store `settings` answers at each access (null: none,
    // so nothing is read or kept); `todayUtc` gives the current UTC date.
    KorvoKeychainErrorCounter(std::function<QSettings *()> settings, std::function<QDate()> todayUtc,
                              QObject *parent = nullptr);

    void recordError();
    int errorCountInWindow();
    static int errorCountBucket(int count);
    int daysTracked();
    bool isHeartbeatDue();
    void markHeartbeatEmitted();

private:
    using DayCounts = QMap<QString, int>;

    QString today() const;
    QString readText(const QString &key) const;
    void writeText(const QString &key, const QString &value);
    DayCounts loadDays() const;
    void saveDays(const DayCounts &days);
    static void pruneToWindow(DayCounts &days, const QString &today);

    std::function<QSettings *()> m_settings;
    std::function<QDate()> m_todayUtc;
    QMutex m_lock;
};
