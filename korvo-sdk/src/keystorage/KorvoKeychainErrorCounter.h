#pragma once

#include <QDate>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>

class QSettings;

// Counts keychain errors per UTC day over the last 14 days, in the main
// settings, for the daily key-storage health heartbeat.
class KorvoKeychainErrorCounter : public QObject
{
    Q_OBJECT
public:
    static constexpr int WindowDays = 14;

    // `settings` is the main settings store (not owned; may be null, in which
    // case nothing is read or kept). `todayUtc` gives the current UTC date.
    explicit KorvoKeychainErrorCounter(QSettings *settings, QObject *parent = nullptr,
                                       std::function<QDate()> todayUtc = {});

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

    QPointer<QSettings> m_settings;
    std::function<QDate()> m_todayUtc;
    QMutex m_lock;
};
