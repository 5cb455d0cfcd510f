#pragma once

class QRandomGenerator;

// When the next relogin runs after a failed one. The session is renewed every
// reloginIntervalSeconds; after a failure the private part moves its last
// login time so that the next attempt comes after the delay given here: one
// second for a network error that a retry is likely to get past, else a
// random whole number of seconds that doubles its range with every failure
// up to failureCeiling.
class KorvoReloginBackoff
{
public:
    static constexpr int reloginIntervalSeconds = 1800;
    static constexpr int failureCeiling = 7;
    static constexpr int quickRetrySeconds = 1;
    static constexpr int minimumDelaySeconds = 2;

    // The failure count after one more failure, held at the ceiling.
    static int nextFailureCount(int failureCount);
    // Host not found (3), operation cancelled (5), temporary network failure (7).
    static bool isQuickRetryError(int networkError);
    // Uniform from 2 to 2^(n+1) - 1 seconds with n = max(failureCount, 1).
    static int randomDelay(int failureCount, QRandomGenerator &random);
    // The delay after a failure, with the failure count already raised.
    static int delayAfterFailure(int failureCount, int networkError);

    // The process-wide random source of the delays: the system's unless a
    // test sets a seeded one (not owned; null restores the system's).
    static QRandomGenerator &randomSource();
    static void setRandomSource(QRandomGenerator *source);
};
