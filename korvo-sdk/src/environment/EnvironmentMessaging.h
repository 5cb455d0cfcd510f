#pragma once

#include <QJsonObject>
#include <QString>

// What the message service and its read-receipt and typing-indicator
// managers answer. Handed to the environment manager through
// EnvironmentMgr::setMessaging(); while none is handed in, the manager
// answers the fallback named at each function.
class EnvironmentMessaging
{
public:
    virtual ~EnvironmentMessaging() = default;

    // Whether the message service exists. Fallback: false.
    virtual bool hasMessageService() const = 0;
    // The read-receipt manager's interface switch. Fallback: false.
    virtual bool readReceiptInterfaceEnabled() const = 0;
    // The typing-indicator manager's remote switches both on. Fallback: false.
    virtual bool typingAllowedRemotely() const = 0;
    // Hands a read-receipt configuration, with the state last stored for the
    // account, to the read-receipt manager; -1 refuses it, and the manager
    // keeps the configuration it had. Fallback: accepted.
    virtual int applyReadReceiptConfig(const QJsonObject &config, const QString &state) = 0;
};
