#include "environment/EnvironmentQueries.h"

#include "environment/EnvironmentClock.h"
#include "environment/EnvironmentMessaging.h"
#include "environment/EnvironmentRuntime.h"
#include "environment/EnvironmentTransport.h"

#include <QDateTime>
#include <QRegularExpression>

qint64 EnvironmentQueries::clockSeconds() const { return m_clock ? m_clock->clockSeconds() : -1; }

qint64 EnvironmentQueries::epochSeconds() const
{
    return m_clock ? m_clock->epochSeconds() : QDateTime::currentSecsSinceEpoch();
}

QString EnvironmentQueries::defaultUserNamePattern() const
{
    return m_runtime ? m_runtime->defaultUserNamePattern() : QString();
}

bool EnvironmentQueries::logRedaction() const { return m_runtime ? m_runtime->logRedaction() : true; }

bool EnvironmentQueries::isValidEmail(const QString &address) const
{
    if (m_runtime)
        return m_runtime->isValidEmail(address);
    static const QRegularExpression email(
        QStringLiteral("^[a-z0-9._%+\\-]+@[a-z0-9.\\-]+\\.[a-z]{2,}$"));
    return email.match(address).hasMatch();
}

QSettings *EnvironmentQueries::serverListStore() const
{
    return m_runtime ? m_runtime->serverListStore() : nullptr;
}

QString EnvironmentQueries::configuredBaseUrl() const
{
    return m_transport ? m_transport->configuredBaseUrl() : QString();
}

QString EnvironmentQueries::defaultBaseUrl() const
{
    return m_transport ? m_transport->defaultBaseUrl() : QString();
}

int EnvironmentQueries::serverApiVersion() const { return m_transport ? m_transport->serverApiVersion() : 1; }

bool EnvironmentQueries::hasMessageService() const
{
    return m_messaging && m_messaging->hasMessageService();
}

bool EnvironmentQueries::readReceiptInterfaceEnabled() const
{
    return m_messaging && m_messaging->readReceiptInterfaceEnabled();
}

bool EnvironmentQueries::typingAllowedRemotely() const
{
    return m_messaging && m_messaging->typingAllowedRemotely();
}

int EnvironmentQueries::applyReadReceiptConfig(const QJsonObject &config, const QString &state) const
{
    return m_messaging ? m_messaging->applyReadReceiptConfig(config, state) : 0;
}
