#pragma once

#include "RVX.h"
#include "RvxHandleRegistry.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// A network packet: a 16-bit id and its payload.
struct RVXPacketObject
{
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

// A network event queue: events wait here until a reader takes them.
struct RVXNetQueueObject
{
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<RVXNetEvent *> events;
    bool closed = false;
};

class RvxNetQueue
{
public:
    static RvxHandleRegistry<RVXNetQueueObject> &queues();
    static RvxHandleRegistry<RVXPacketObject> &packets();
    // Queues a copy of the event; false when the queue is closed.
    static bool post(RVXNetQueueObject &queue, const RVXNetEvent &event);
    // Frees an event taken from a queue, and the packet it carries.
    static void release(RVXNetEvent *event);
};
