#include "WorkerThread.h"

namespace KorvoMlsSdk::detail {

WorkerThread::WorkerThread(std::function<void()> work)
    : m_work(std::move(work)), m_thread([this] { run(); })
{
}

WorkerThread::~WorkerThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_woken.notify_one();
    m_thread.join();
}

void WorkerThread::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = true;
    }
    m_woken.notify_one();
}

void WorkerThread::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_woken.wait(lock, [this] { return m_pending || m_stopping; });
            if (m_stopping)
                return;
            m_pending = false;
        }
        m_work();
    }
}

} // namespace KorvoMlsSdk::detail
