#include "runtime/KorvoRuntimeClock.h"

#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoSystemTime.h"

qint64 KorvoRuntimeClock::clockSeconds() const
{
    return KorvoAppClock::currentTimeOrNone();
}

qint64 KorvoRuntimeClock::epochSeconds() const
{
    return currentUnixTime();
}
