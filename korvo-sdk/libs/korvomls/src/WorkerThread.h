#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace KorvoMlsSdk::detail {

// One thread that runs a piece of work each time it is woken; wakes that
// arrive while the work runs make it run once more, no matter how many.
// Plain standard threads, so that every hand-off is visible to the thread
// sanitizer (Qt's own locks in an uninstrumented Qt are not).
class WorkerThread
{
public:
    explicit WorkerThread(std::function<void()> work);
    ~WorkerThread(); // lets the running work finish, drops a pending wake
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void wake();

private:
    void run();

    std::function<void()> m_work;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_pending = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace KorvoMlsSdk::detail
