#pragma once

#include <QtGlobal>

// What the metrics manager asks of the layers above it. Without one the
// manager answers: not signed in, KOA state from the settings alone (3 when
// KOA is on, as with no vendor object), and the system clock.
class MetricsSessionState
{
public:
    virtual ~MetricsSessionState() = default;
    virtual bool isLoggedIn() const = 0;
    // 1 off, 2 disabled, 3 vendor 1, 4 vendor 2.
    virtual int koaStatus() const = 0;
    virtual qint64 currentMSecsSinceEpoch() const = 0;
};
