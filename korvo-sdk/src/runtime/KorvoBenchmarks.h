#pragma once

#include <QString>
#include <QtGlobal>

// The start-up benchmarks: one recorded time per phase (0 until recorded),
// measured on two process-wide timers. "Gross Startup" has its own timer,
// which "Window Launch" reads; every other phase shares the phase timer, so
// starting any phase restarts it. A phase is recorded and logged once.
class KorvoBenchmarks
{
public:
    enum Phase {
        GrossStartup,
        Boot,
        Initialize,
        PreLogin,
        PostLogin,
        PostDatabase,
        SwitchboardSync,
        WindowLaunch,
        UIDashboardSetup,
        UILoginSetup,
        UISessionSetup,
        PhaseCount
    };

    // true starts (or restarts) the phase's timer; false records it once.
    static void mark(Phase phase, bool start);
    // Records the gross timer's time as Window Launch, once, if it started.
    static void windowLaunch();
    static qint64 recorded(Phase phase);
    static QString phaseName(Phase phase);

    static void setLoginTime(qint64 ms);
    static qint64 loginTime();
    static void setDatabaseLoadTime(qint64 ms);
    static qint64 databaseLoadTime();

    // "%02lld:%02lld:%02lld.%03lld" of hours, minutes, seconds and ms.
    static QString elapsedText(qint64 ms);
    // Forgets every recorded time and stops the timers (tests).
    static void reset();
};
