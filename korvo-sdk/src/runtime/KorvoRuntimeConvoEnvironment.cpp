#include "runtime/KorvoRuntimeConvoEnvironment.h"

#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoSearchNames.h"
#include "messaging/KorvoUserSearchNames.h"
#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoRuntime.h"
#include "settings/KorvoSettings.h"

#include <utility>

KorvoRuntimeConvoEnvironment::KorvoRuntimeConvoEnvironment(KorvoRuntimeEnvironmentSource source)
    : m_source(std::move(source))
{
}

qint64 KorvoRuntimeConvoEnvironment::maxMessageTTL() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source();
    return environment ? environment->maxMessageTTL() : 0;
}

qint64 KorvoRuntimeConvoEnvironment::maxMessageBOR() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source();
    return environment ? environment->maxMessageBOR() : 0;
}

bool KorvoRuntimeConvoEnvironment::isProduction() const
{
    return KorvoCore::KorvoRuntime::environment() == 3;
}

qint64 KorvoRuntimeConvoEnvironment::applicationSeconds() const
{
    return KorvoAppClock::currentTimeOrNone();
}

bool KorvoRuntimeConvoEnvironment::mlsServiceEnabled() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source();
    return environment ? environment->mlsServiceEnabled() : KorvoConvoEnvironment::mlsServiceEnabled();
}

qint64 KorvoRuntimeConvoEnvironment::memberStatusRefreshInterval() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source();
    return environment ? environment->memberStatusRefreshInterval()
                       : KorvoConvoEnvironment::memberStatusRefreshInterval();
}

bool KorvoRuntimeConvoEnvironment::autoResendEnabled() const
{
    KorvoSettings *settings = KorvoSettings::instance();
    return settings ? KorvoSettings::autoMsgResendEnabled(settings) : KorvoConvoEnvironment::autoResendEnabled();
}

int KorvoRuntimeConvoEnvironment::runtimeMode() const
{
    return KorvoCore::KorvoRuntime::runtimeMode();
}

QList<int> KorvoRuntimeConvoEnvironment::hiddenMessageTypes(bool legacyEdits)
{
    // Room key and recovery exchanges, attribute sync requests and read
    // receipts are never shown.
    QList<int> types{4015, 4016, 4006, 4007, 4013, 9200};
    if (!legacyEdits)
        types << 9000 << 9100 << 4005 << 4011 << 4012 << 4014 << 4017;
    return types;
}

void KorvoRuntimeConvoEnvironment::install(bool legacyEdits)
{
    KorvoCore::KorvoConvo::setHiddenMessageTypes(hiddenMessageTypes(legacyEdits));
    KorvoCore::KorvoConvo::setEnvironment(this);
}

void KorvoRuntimeConvoEnvironment::uninstall()
{
    KorvoCore::KorvoConvo::setEnvironment(nullptr);
    KorvoCore::KorvoConvo::setHiddenMessageTypes({});
}

KorvoDBSearch::Lookups KorvoRuntimeConvoEnvironment::searchLookups()
{
    KorvoDBSearch::Lookups lookups;
    lookups.convoTitle = &KorvoCore::KorvoConvoSearchNames::convoTitle;
    lookups.userDisplayName = &KorvoCore::KorvoUserSearchNames::userDisplayName;
    return lookups;
}
