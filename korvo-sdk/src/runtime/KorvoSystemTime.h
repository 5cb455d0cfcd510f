#pragma once

#include <QtGlobal>

// The system's clocks as the runtime reads them. Times are 64-bit, so they
// stay right after 2038.

// Milliseconds since the system started, in 32 bits: it wraps every 49.7
// days, as the tick counter the application clock is written against.
quint32 systemTickCount();
// Unix seconds at which the system started.
qint64 systemBootTime();
// The current Unix time in seconds.
qint64 currentUnixTime();
