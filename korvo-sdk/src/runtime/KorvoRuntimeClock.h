#pragma once

#include "environment/EnvironmentClock.h"

// The runtime's answer to the environment manager's clock query: the
// application clock (-1 while there is none) and the system's wall clock.
class KorvoRuntimeClock : public EnvironmentClock
{
public:
    qint64 clockSeconds() const override;
    qint64 epochSeconds() const override;
};
