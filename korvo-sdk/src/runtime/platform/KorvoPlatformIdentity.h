#pragma once

#include <QString>

// The per-user identifier of this device (the user's security identifier on
// Windows). Here: "S-" followed by the machine id (/etc/machine-id) and the
// numeric user id, stable for the user on this machine across runs.
class KorvoPlatformIdentity
{
public:
    static QString userIdentifier();
    // The identifier from a given machine id and user id.
    static QString identifierFor(const QString &machineId, uint userId);
};
