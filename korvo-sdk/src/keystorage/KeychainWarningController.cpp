#include "keystorage/KeychainWarningController.h"

#include "keystorage/KorvoKeyStorageManager.h"

#include <QDebug>

KeychainWarningController::KeychainWarningController(std::function<void()> warningCallback,
                                                     QObject *parent)
    : QObject(parent)
    , m_warningCallback(std::move(warningCallback))
{
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(WatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &KeychainWarningController::onWatchdogTimeout);
}

void KeychainWarningController::watch(KorvoKeyStorageManager *manager)
{
    if (!manager)
        return;
    connect(manager, &KorvoKeyStorageManager::keychainOperationStarted, this,
            &KeychainWarningController::onKeychainOperationStarted);
    connect(manager, &KorvoKeyStorageManager::keychainOperationFinished, this,
            &KeychainWarningController::onKeychainOperationFinished);
}

void KeychainWarningController::setActive(bool on)
{
    m_active = on;
    if (on) {
        m_warningShown = false;
        return;
    }
    m_watchdog.stop();
    if (m_warningShown)
        emit dismissWarning();
}

bool KeychainWarningController::isActive() const
{
    return m_active;
}

bool KeychainWarningController::isWarningShown() const
{
    return m_warningShown;
}

bool KeychainWarningController::isWatchdogRunning() const
{
    return m_watchdog.isActive();
}

void KeychainWarningController::onKeychainOperationStarted()
{
    if (m_active && !m_warningShown)
        m_watchdog.start();
}

void KeychainWarningController::onKeychainOperationFinished()
{
    m_watchdog.stop();
}

void KeychainWarningController::onWatchdogTimeout()
{
    if (!m_active || m_warningShown)
        return;
    m_warningShown = true;
    qWarning() << "[KeychainWarning] Watchdog fired — showing timeout warning to user";
    if (m_warningCallback)
        m_warningCallback();
    else
        qWarning() << "[KeychainWarning] Warning callback is null, cannot show warning";
}
