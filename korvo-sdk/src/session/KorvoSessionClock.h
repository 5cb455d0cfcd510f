#pragma once

#include <QtGlobal>

namespace KorvoCore {

// The application clock as the session and the key pairs see it. The runtime
// hands in its clock through KorvoSession::setClock(); tests hand in their own.
// With none handed in there is no application clock: currentTime() is -1 and
// the rest does nothing.
class KorvoSessionClock
{
public:
    virtual ~KorvoSessionClock() = default;

    // Seconds since 1970 by the server's time; -1 while no clock runs.
    virtual qint64 currentTime() const = 0;
    virtual bool exists() const = 0;
    // Creates the clock at the server's time (when none exists).
    virtual void create(qint64 serverTime) = 0;
    // Moves a running clock to the server's time (queued to its worker).
    virtual void setCurrentTime(qint64 serverTime) = 0;
    virtual void startTimer() = 0;
    // Stops the clock's timer and destroys the clock.
    virtual void stopAndDestroy() = 0;
};

} // namespace KorvoCore
