#include "RvxBufferPool.h"

#include <algorithm>

std::vector<uint8_t> RvxBufferPool::acquire(size_t size)
{
    std::vector<uint8_t> buffer;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The smallest spare that fits, so large spares stay for large frames.
        size_t best = m_spares.size();
        for (size_t i = 0; i < m_spares.size(); ++i) {
            if (m_spares[i].capacity() >= size
                && (best == m_spares.size() || m_spares[i].capacity() < m_spares[best].capacity())) {
                best = i;
            }
        }
        if (best < m_spares.size()) {
            buffer.swap(m_spares[best]);
            m_spares.erase(m_spares.begin() + std::ptrdiff_t(best));
        }
    }
    buffer.resize(size);
    return buffer;
}

void RvxBufferPool::release(std::vector<uint8_t> &&buffer)
{
    if (buffer.capacity() == 0)
        return;
    std::vector<uint8_t> kept = std::move(buffer);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_spares.size() < MaxSpares) {
        m_spares.push_back(std::move(kept));
        return;
    }
    // Full: a small buffer (an event's few bytes) must not keep out a frame's.
    const auto smallest = std::min_element(m_spares.begin(), m_spares.end(), [](const auto &a, const auto &b) {
        return a.capacity() < b.capacity();
    });
    if (smallest->capacity() < kept.capacity())
        smallest->swap(kept);
}

size_t RvxBufferPool::spares() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_spares.size();
}
