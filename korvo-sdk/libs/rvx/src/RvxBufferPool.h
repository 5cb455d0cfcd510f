#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// A few spare byte buffers handed from one frame to the next. Video frames
// are large: a fresh buffer for each one costs a page fault per page the
// first time it is written, which is most of a frame's cost on a virtual
// machine. Safe to use from any thread.
class RvxBufferPool
{
public:
    // A buffer of exactly `size` bytes (contents unspecified), a spare one
    // when a spare is large enough.
    std::vector<uint8_t> acquire(size_t size);
    // Keeps the buffer for a later acquire, up to a few spares (the largest).
    void release(std::vector<uint8_t> &&buffer);
    size_t spares() const;

private:
    static constexpr size_t MaxSpares = 6;
    mutable std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_spares;
};
