#include "runtime/KorvoRuntimeFacts.h"

#include "process/KorvoLog.h"
#include "runtime/KorvoRuntime.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"
#include "validation/EmailAddressCheck.h"

QString KorvoRuntimeFacts::defaultUserNamePattern() const
{
    return KorvoCore::KorvoRuntime::userNamePattern();
}

bool KorvoRuntimeFacts::logRedaction() const
{
    return KorvoLog::redactUserData();
}

bool KorvoRuntimeFacts::isValidEmail(const QString &address) const
{
    return isValidEmailAddress(address);
}

QSettings *KorvoRuntimeFacts::serverListStore() const
{
    return KorvoCore::KorvoRuntime::networkServers();
}
