#pragma once

#include <QtGlobal>

namespace KorvoCore {
class KorvoSwitchboardService;
}

// The application clock's millisecond part. The clock itself counts whole
// seconds; a stored message whose server time falls in the clock's current
// second tells how far into that second the server is, and the switchboard
// reports it (signalAppClockMilliseconds). The part belongs to the second it
// was taken in: once the clock has ticked on it reads 0 again, as a fresh
// second starts at 0. Process-wide, like the clock; read from any thread.
class KorvoRuntimeSwitchboardClock
{
public:
    using SecondSource = qint64 (*)();

    // Takes the switchboard's reports on its own thread; ends with the
    // switchboard. A null switchboard connects nothing.
    static void wire(KorvoCore::KorvoSwitchboardService *switchboard);

    // The clock's current second; -1 without a clock. What the switchboard
    // compares a download's time with.
    static qint64 currentSecond();
    // Sets the millisecond part of the clock's current second (0 to 999;
    // others are ignored, as is a report while there is no clock).
    static void setMilliseconds(int milliseconds);
    static int milliseconds();

    // Where the current second comes from (null: the application clock).
    static void setSecondSource(SecondSource source);
};
