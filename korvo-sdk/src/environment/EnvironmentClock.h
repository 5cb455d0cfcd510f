#pragma once

#include <QtGlobal>

// The application clock, as the runtime keeps it. Handed to the environment
// manager through EnvironmentMgr::setClock(); while none is handed in, the
// manager answers -1 for the application time (no clock: nothing expires)
// and the system clock for the wall time.
class EnvironmentClock
{
public:
    virtual ~EnvironmentClock() = default;

    // Current application time in seconds (session expiry is measured on it).
    virtual qint64 clockSeconds() const = 0;
    // Wall clock in seconds since the epoch (map session expiry).
    virtual qint64 epochSeconds() const = 0;
};
