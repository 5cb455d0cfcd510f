#pragma once

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>

// Runs code on a worker's thread and waits until it has run. The two threads
// meet through a standard mutex and condition variable, which the thread
// sanitizer sees: what the test wrote before the call is visible to the
// code, and what the code wrote is visible to the test after it. A blocking
// queued call waits on a semaphore inside Qt instead, which the sanitizer
// cannot see, so every read after it would be reported as a race.
namespace WorkerHandOffDetail {
inline std::mutex callMutex;
inline std::condition_variable callDone;
} // namespace WorkerHandOffDetail

inline void onWorkerThread(QObject *worker, const std::function<void()> &code)
{
    using namespace WorkerHandOffDetail;
    bool done = false;
    std::unique_lock<std::mutex> waiting(callMutex);
    QMetaObject::invokeMethod(
        worker,
        [&code, &done] {
            std::lock_guard<std::mutex> held(callMutex);
            code();
            done = true;
            callDone.notify_all();
        },
        Qt::QueuedConnection);
    callDone.wait(waiting, [&done] { return done; });
}
