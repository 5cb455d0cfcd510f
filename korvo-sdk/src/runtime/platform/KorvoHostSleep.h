#pragma once

#include <QObject>

// The host's suspend and resume announcements (Windows power broadcasts in
// the product). Nothing here receives them from the system: the stand-in is
// driven by notifySuspend/notifyResume. Two announcements of the same kind in
// a row report once; the first resume of a run is reported even without a
// suspend before it.
class KorvoHostSleep : public QObject
{
    Q_OBJECT
public:
    static KorvoHostSleep &instance();

    bool hostSuspended() const { return m_suspended; }
    bool hostResumed() const { return m_resumed; }

    void notifySuspend();
    void notifyResume();
    // Clears both flags (tests).
    void reset();

signals:
    // true: going to sleep; false: woke up.
    void signalPowerEvent(bool isSleep);

private:
    bool m_suspended = false;
    bool m_resumed = false;
};
