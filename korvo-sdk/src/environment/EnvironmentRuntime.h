#pragma once

#include <QString>

class QSettings;

// Facts of the running process that the runtime answers. Handed to the
// environment manager through EnvironmentMgr::setRuntime(); while none is
// handed in, the manager answers the fallback named at each function.
class EnvironmentRuntime
{
public:
    virtual ~EnvironmentRuntime() = default;

    // The default user-name pattern of this edition. Fallback: empty.
    virtual QString defaultUserNamePattern() const = 0;
    // Whether logs must hide user data (production or emulated production).
    // Fallback: true, so nothing leaks when nobody says otherwise.
    virtual bool logRedaction() const = 0;
    // The shared e-mail address check. Fallback: a plain lower-case address
    // pattern (name@domain.tld).
    virtual bool isValidEmail(const QString &address) const = 0;
    // The server-list store (KOA regions and switch); not owned. Fallback:
    // none, and the values kept there are left alone.
    virtual QSettings *serverListStore() const = 0;
};
