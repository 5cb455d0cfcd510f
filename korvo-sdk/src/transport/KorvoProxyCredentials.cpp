#include "transport/KorvoProxyCredentials.h"

#include <QMutex>
#include <QMutexLocker>

namespace KorvoCore {

namespace {

struct Credentials
{
    QMutex mutex;
    QString user;
    QString password;
    int attempts = 0;
};

Credentials &credentials()
{
    static Credentials instance;
    return instance;
}

} // namespace

void KorvoProxyCredentials::set(const QString &user, const QString &password)
{
    Credentials &c = credentials();
    QMutexLocker lock(&c.mutex);
    c.user = user;
    c.password = password;
    c.attempts = 0;
}

QString KorvoProxyCredentials::user()
{
    Credentials &c = credentials();
    QMutexLocker lock(&c.mutex);
    return c.user;
}

int KorvoProxyCredentials::attempts()
{
    Credentials &c = credentials();
    QMutexLocker lock(&c.mutex);
    return c.attempts;
}

bool KorvoProxyCredentials::takeAttempt(QString *user, QString *password)
{
    Credentials &c = credentials();
    QMutexLocker lock(&c.mutex);
    if (c.user.isEmpty() || c.attempts >= attemptLimit)
        return false;
    ++c.attempts;
    *user = c.user;
    *password = c.password;
    return true;
}

} // namespace KorvoCore
