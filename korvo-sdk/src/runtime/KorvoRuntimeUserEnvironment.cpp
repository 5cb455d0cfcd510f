#include "runtime/KorvoRuntimeUserEnvironment.h"

#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "settings/KorvoSettings.h"
#include "transport/KorvoServerEndpoints.h"
#include "validation/EmailAddressCheck.h"

#include <utility>

KorvoRuntimeUserEnvironment::KorvoRuntimeUserEnvironment(KorvoRuntimeEnvironmentSource source)
    : m_source(std::move(source))
{
}

bool KorvoRuntimeUserEnvironment::isValidEmail(const QString &address) const
{
    return isValidEmailAddress(address);
}

bool KorvoRuntimeUserEnvironment::isComplianceBotName(const QString &name) const
{
    return KorvoAppContext::isComplianceBotName(name);
}

QString KorvoRuntimeUserEnvironment::complianceBotUserId() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source();
    return environment ? environment->complianceBotUserId() : KorvoUserEnvironment::complianceBotUserId();
}

bool KorvoRuntimeUserEnvironment::mlsFingerprints() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source();
    if (!environment)
        return KorvoUserEnvironment::mlsFingerprints();
    return environment->mlsServiceEnabled() && environment->mlsProtocolSwitch()
        && !environment->mlsIdentityOnly();
}

QString KorvoRuntimeUserEnvironment::mlsServerUserId() const
{
    const QString fallback = KorvoUserEnvironment::mlsServerUserId();
    KorvoSettings *settings = KorvoSettings::instance();
    if (!settings)
        return fallback;
    const QString stored = settings->value(QLatin1String(mlsServerUserIdKey), fallback).toString().trimmed();
    // An emptied setting must not make every user without an id the server.
    return stored.isEmpty() ? fallback : stored;
}

qint64 KorvoRuntimeUserEnvironment::applicationSeconds() const
{
    return KorvoAppClock::currentTimeOrNone();
}

qint64 KorvoRuntimeUserEnvironment::profileRefreshInterval() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source();
    return environment ? environment->profileRefreshInterval() : KorvoUserEnvironment::profileRefreshInterval();
}

QString KorvoRuntimeUserEnvironment::homeServerDomain() const
{
    return KorvoCore::KorvoServerEndpoints::hostWithoutPrefix();
}

bool KorvoRuntimeUserEnvironment::aliasWarningsOff() const
{
    // The desktop client starts with client flags without bit 0.
    return false;
}
