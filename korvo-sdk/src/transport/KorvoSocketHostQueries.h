#pragma once

class QThread;

namespace KorvoCore {

// What a socket request context asks of the host it runs in: the thread its
// sessions live on and whether the machine is going to sleep. The runtime
// installs the real answers; with none installed a context stays on the
// thread that built it and the host never counts as suspended.
class KorvoSocketHostQueries
{
public:
    virtual ~KorvoSocketHostQueries() = default;

    // The task service's worker thread; null: keep the creating thread.
    virtual QThread *workerThread() const { return nullptr; }
    // True between the system's suspend and resume announcements.
    virtual bool hostSuspended() const { return false; }

    static void setInstalled(KorvoSocketHostQueries *queries);
    // Never null: the fallback answers when nothing is installed.
    static KorvoSocketHostQueries *installed();
};

} // namespace KorvoCore
