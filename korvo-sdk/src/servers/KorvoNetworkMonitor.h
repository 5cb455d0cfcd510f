#pragma once

#include <QObject>
#include <QTimer>

class KorvoServerHost;
class KorvoServerCheckContext;

// Checks once a second, for a short while, whether the messaging server
// answers, and reports the outcome for the connectivity banner. A series
// ends with the first pass, a proxy that wants credentials, or after
// `maxTicks` + 1 checks.
class KorvoNetworkMonitor : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultIntervalMs = 1000;
    static constexpr int maxTicks = 11;

    // With no host (the client SDK) no check runs.
    explicit KorvoNetworkMonitor(KorvoServerHost *host, QObject *parent = nullptr);
    ~KorvoNetworkMonitor() override;

    // Called once by the shell; tests hand in a shorter interval.
    void initTimer(int intervalMs = defaultIntervalMs);
    bool isChecking() const { return m_timer.isActive(); }
    int ticks() const { return m_ticks; }

public slots:
    void startChecking();
    void networkConnectionCheck();

signals:
    // Dashboard data: the server is (not) connected; `source` is the monitor.
    void signalServerConnected(bool connected, QObject *source);
    // The user interface shows its proxy-credentials dialog for this user.
    void signalProxyCredentialsRequested(const QString &user);

private:
    void tick();
    void checkDone(KorvoServerCheckContext *context);

    KorvoServerHost *m_host = nullptr;
    QTimer m_timer;
    int m_ticks = 0;
};
