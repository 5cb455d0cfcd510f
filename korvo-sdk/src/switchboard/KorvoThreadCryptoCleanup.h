#pragma once

class QThread;

namespace KorvoCore {

// Frees OpenSSL's per-thread state (random generators, error queue) of a
// worker thread as it finishes, on that thread. OpenSSL would free it from a
// thread-exit handler, but QThread::wait() returns before that handler runs:
// a process leaving right after stopping the thread cleans OpenSSL up first,
// and the thread's state is then never freed (reported as a leak).
class KorvoThreadCryptoCleanup
{
public:
    // Call once, before the thread starts.
    static void attach(QThread *thread);
};

} // namespace KorvoCore
