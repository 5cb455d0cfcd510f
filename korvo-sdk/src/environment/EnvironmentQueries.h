#pragma once

#include <QJsonObject>
#include <QString>

class EnvironmentClock;
class EnvironmentMessaging;
class EnvironmentRuntime;
class EnvironmentTransport;
class QSettings;

// The questions the environment classes ask of the layers above, each
// answered by the interface handed in or, while none is, by the documented
// fallback. The interfaces are not owned; whoever hands one in keeps it
// alive until it hands in another or the manager is gone.
class EnvironmentQueries
{
public:
    void setClock(EnvironmentClock *clock) { m_clock = clock; }
    void setRuntime(EnvironmentRuntime *runtime) { m_runtime = runtime; }
    void setTransport(EnvironmentTransport *transport) { m_transport = transport; }
    void setMessaging(EnvironmentMessaging *messaging) { m_messaging = messaging; }

    qint64 clockSeconds() const;                         // -1
    qint64 epochSeconds() const;                         // the system clock
    QString defaultUserNamePattern() const;              // empty
    bool logRedaction() const;                           // true
    bool isValidEmail(const QString &address) const;     // plain pattern
    QSettings *serverListStore() const;                  // none
    QString configuredBaseUrl() const;                   // empty
    QString defaultBaseUrl() const;                      // empty
    int serverApiVersion() const;                        // 1
    bool hasMessageService() const;                      // false
    bool readReceiptInterfaceEnabled() const;            // false
    bool typingAllowedRemotely() const;                  // false
    int applyReadReceiptConfig(const QJsonObject &config, const QString &state) const; // 0

private:
    EnvironmentClock *m_clock = nullptr;
    EnvironmentRuntime *m_runtime = nullptr;
    EnvironmentTransport *m_transport = nullptr;
    EnvironmentMessaging *m_messaging = nullptr;
};
