#pragma once

#include <QString>

namespace KorvoCore {

// The one set of proxy credentials of the process. The user-interface
// thread stores them; the network threads read them and count how often
// they were offered, so that a proxy that keeps refusing them makes the
// user enter new ones instead of looping.
class KorvoProxyCredentials
{
public:
    // How many challenges the same credentials answer.
    static constexpr int attemptLimit = 20;

    // Stores both values and starts the count again at 0.
    static void set(const QString &user, const QString &password);
    static QString user();
    static int attempts();

    // Takes one answer to a proxy challenge: false, and nothing handed out,
    // when no user is stored or the limit is reached; otherwise the count
    // goes up and `user`/`password` receive the credentials.
    static bool takeAttempt(QString *user, QString *password);
};

} // namespace KorvoCore
