#include "transport/KorvoProxyAnswer.h"

#include "process/KorvoLog.h"
#include "transport/KorvoProxyCredentials.h"

#include <QAuthenticator>
#include <QtDebug>

namespace KorvoCore {

namespace {

void logCredentials(QAuthenticator *authenticator, const char *signature)
{
    qDebug().noquote() << QString::fromLatin1(signature);
    // The password never reaches the log.
    qDebug().noquote() << QStringLiteral("AUTHENTICATOR CREDENTIALS: (")
                              + KorvoLog::userData(authenticator->user()) + QStringLiteral(", <redacted>)");
}

} // namespace

bool KorvoProxyAnswer::answer(QAuthenticator *authenticator, const char *signature)
{
    if (!authenticator)
        return false;
    QString user;
    QString password;
    if (!KorvoProxyCredentials::takeAttempt(&user, &password)) {
        if (!KorvoProxyCredentials::user().isEmpty())
            logCredentials(authenticator, signature);
        return false;
    }
    authenticator->setUser(user);
    authenticator->setPassword(password);
    logCredentials(authenticator, signature);
    qDebug().noquote() << QStringLiteral("AUTHENTICATOR REALM      : ") + authenticator->realm();
    qDebug().nospace() << "AUTHENTICATOR OPTIONS    : " << authenticator->options();
    return true;
}

} // namespace KorvoCore
