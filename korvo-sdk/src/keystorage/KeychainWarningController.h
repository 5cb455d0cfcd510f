#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class KorvoKeyStorageManager;

// Watches the keychain calls of the key storage while a login runs: a call
// still unfinished 10 s after it started shows the user a warning, once per
// login; the warning is dismissed when the login is over.
class KeychainWarningController : public QObject
{
    Q_OBJECT
public:
    static constexpr int WatchdogMs = 10000;

    explicit KeychainWarningController(std::function<void()> warningCallback,
                                       QObject *parent = nullptr);

    void watch(KorvoKeyStorageManager *manager);
    void setActive(bool on);

    bool isActive() const;
    bool isWarningShown() const;
    bool isWatchdogRunning() const;

signals:
    void dismissWarning();

public slots:
    void onKeychainOperationStarted();
    void onKeychainOperationFinished();
    void onWatchdogTimeout();

private:
    std::function<void()> m_warningCallback;
    QTimer m_watchdog;
    bool m_active = false;
    bool m_warningShown = false;
};
