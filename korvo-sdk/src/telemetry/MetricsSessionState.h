#pragma once

#include <QtGlobal>

// What the metrics manager asks of the layers above it. Without one the
// manager answers: not signed in, no KOA vendor object, and the system clock.
class MetricsSessionState
{
public:
    virtual ~MetricsSessionState() = default;
    virtual bool isLoggedIn() const = 0;
    // The vendor number that the runtime's KOA vendor reports; 0 when there
    // is no vendor object.
    virtual int koaVendorNumber() const = 0;
    virtual qint64 currentMSecsSinceEpoch() const = 0;
};
