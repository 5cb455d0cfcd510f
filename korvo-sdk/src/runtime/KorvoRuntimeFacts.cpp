#include "runtime/KorvoRuntimeFacts.h"

#include "process/KorvoLog.h"
#include "runtime/KorvoRuntime.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoSettings.h"

#include <QRegularExpression>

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
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Z0-9._%+\\-]+@[A-Z0-9.\\-]+\\.[A-Z]{2,}$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(address).hasMatch();
}

QSettings *KorvoRuntimeFacts::serverListStore() const
{
    return KorvoCore::KorvoRuntime::networkServers();
}
