#pragma once

#include "session/KorvoSessionClock.h"

// The application clock as the session drives it: made at the server's time
// at log-in, moved and restarted on its worker's thread, stopped and gone at
// log-out.
class KorvoRuntimeSessionClock : public KorvoCore::KorvoSessionClock
{
public:
    qint64 currentTime() const override;
    bool exists() const override;
    void create(qint64 serverTime) override;
    void setCurrentTime(qint64 serverTime) override;
    void startTimer() override;
    void stopAndDestroy() override;
};
