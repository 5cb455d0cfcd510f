#pragma once

#include <QDate>
#include <QObject>

#include <functional>
#include <memory>

class KeyStorageMetrics;
class KorvoClientMetricsMgr;
class RecordingMetricsSink;
class KeychainErrorCountStore;
class KeychainWarningController;
class KorvoKeychainErrorCounter;
class KorvoKeyStorage;
class QTimer;

// Installs the process-wide key storage at start-up and joins it to its
// neighbours: the keychain error counter (its counts in the main settings),
// the hourly health heartbeat, the metrics sink of key-storage events and the
// warning shown while a login waits on a slow keychain.
class KorvoKeyStorageWiring : public QObject
{
    Q_OBJECT
public:
    static constexpr int HeartbeatIntervalMs = 3600000;

    // `sink` receives the events and heartbeats (null: a logging sink of
    // our own); `store` keeps the error counts (null: the main settings);
    // `todayUtc` gives the UTC date (empty: the clock's).
    explicit KorvoKeyStorageWiring(KeyStorageMetrics *sink = nullptr,
                                   KeychainErrorCountStore *store = nullptr,
                                   std::function<QDate()> todayUtc = {}, QObject *parent = nullptr);
    ~KorvoKeyStorageWiring() override;

    // Installs the standard key storage unless one is installed: the file
    // store alone with `disableKeychain`, else the manager over the keychain
    // and the files. Then, over a manager, the warning controller.
    void install(const QString &compatDirectory, bool disableKeychain);

    // Offers the day's health heartbeat; true when it was queued.
    bool emitHeartbeatIfDue();
    // While a login runs, a slow keychain call shows the warning.
    void setLoginInProgress(bool inProgress);

    KorvoKeychainErrorCounter *errorCounter() const { return m_counter; }
    KeychainWarningController *warningController() const { return m_warning; }
    QTimer *heartbeatTimer() const { return m_heartbeat; }
    // The in-memory metrics queue of our own manager (null when a sink was
    // handed in).
    RecordingMetricsSink *recordingSink() const { return m_ownEventSink.get(); }
    // Our own metrics manager, for the other events of the sign-in (null
    // when a sink was handed in).
    KorvoClientMetricsMgr *metricsMgr() const { return m_ownMetrics; }

signals:
    // Show the "System Security Delay" notice.
    void systemSecurityDelay();
    // Hide it again.
    void dismissWarning();

private:
    void watchManager(KorvoKeyStorage *storage);

    std::unique_ptr<RecordingMetricsSink> m_ownEventSink; // declared first: outlives m_ownSink
    std::unique_ptr<KeyStorageMetrics> m_ownSink;
    std::unique_ptr<KeychainErrorCountStore> m_ownStore;
    KeyStorageMetrics *m_sink;
    KorvoClientMetricsMgr *m_ownMetrics = nullptr; // m_ownSink, when ours
    KeychainErrorCountStore *m_store;
    std::function<QDate()> m_todayUtc;
    KorvoKeychainErrorCounter *m_counter = nullptr;   // child
    QTimer *m_heartbeat = nullptr;                    // child
    KeychainWarningController *m_warning = nullptr;   // child
};
