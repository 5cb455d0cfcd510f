#include "RvxNetQueue.h"

#include "RvxRuntime.h"

#include <chrono>
#include <cstring>

RvxHandleRegistry<RVXNetQueueObject> &RvxNetQueue::queues()
{
    static auto *registry = new RvxHandleRegistry<RVXNetQueueObject>();
    return *registry;
}

RvxHandleRegistry<RVXPacketObject> &RvxNetQueue::packets()
{
    static auto *registry = new RvxHandleRegistry<RVXPacketObject>();
    return *registry;
}

bool RvxNetQueue::post(RVXNetQueueObject &queue, const RVXNetEvent &event)
{
    {
        std::lock_guard<std::mutex> guard(queue.mutex);
        if (queue.closed)
            return false;
        queue.events.push_back(new RVXNetEvent(event));
    }
    queue.ready.notify_one();
    return true;
}

void RvxNetQueue::release(RVXNetEvent *event)
{
    if (event->type == RVXNetEventPacket && event->packet)
        packets().take(event->packet);
    delete event;
}

extern "C" {

RVXNetQueue RVXNetQueueCreate(void)
{
    if (RvxRuntime::instance().requireStarted("RVXNetQueueCreate"))
        return nullptr;
    return RvxNetQueue::queues().add(std::make_shared<RVXNetQueueObject>());
}

int32_t RVXNetQueueClose(RVXNetQueue queue)
{
    const auto object = RvxNetQueue::queues().take(queue);
    if (!object)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    std::deque<RVXNetEvent *> left;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        object->closed = true;
        left.swap(object->events);
    }
    object->ready.notify_all();
    for (RVXNetEvent *event : left)
        RvxNetQueue::release(event);
    return RvxRuntime::answer(RVXErrorNone);
}

RVXNetEvent *RVXNetQueueGetEvent(RVXNetQueue queue, uint32_t timeoutMs)
{
    const auto object = RvxNetQueue::queues().find(queue);
    if (!object) {
        RvxRuntime::answer(RVXErrorInvalidHandle);
        return nullptr;
    }
    std::unique_lock<std::mutex> held(object->mutex);
    object->ready.wait_for(held, std::chrono::milliseconds(timeoutMs),
                           [&] { return object->closed || !object->events.empty(); });
    if (object->events.empty()) {
        RvxRuntime::answer(object->closed ? RVXErrorInvalidHandle : RVXErrorTimeout);
        return nullptr;
    }
    RVXNetEvent *event = object->events.front();
    object->events.pop_front();
    RvxRuntime::answer(RVXErrorNone);
    return event;
}

int32_t RVXNetQueueReleaseEvent(RVXNetEvent *event)
{
    if (!event)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    RvxNetQueue::release(event);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXNetQueuePostEvent(RVXNetQueue queue, const RVXNetEvent *event)
{
    const auto object = RvxNetQueue::queues().find(queue);
    if (!object)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    if (!event)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    return RvxRuntime::answer(RvxNetQueue::post(*object, *event) ? RVXErrorNone : RVXErrorInvalidHandle);
}

RVXPacket RVXPacketFromData(const void *data, uint32_t size, uint32_t id)
{
    if (RvxRuntime::instance().requireStarted("RVXPacketFromData"))
        return nullptr;
    if (!data && size > 0) {
        RvxRuntime::answer(RVXErrorInvalidArgument);
        return nullptr;
    }
    auto packet = std::make_shared<RVXPacketObject>();
    packet->id = id & 0xFFFFu;
    packet->data.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    return RvxNetQueue::packets().add(std::move(packet));
}

const uint8_t *RVXPacketGetBuffer(RVXPacket packet)
{
    const auto object = RvxNetQueue::packets().find(packet);
    if (!object) {
        RvxRuntime::answer(RVXErrorInvalidHandle);
        return nullptr;
    }
    // The registry keeps the object alive until its event is released.
    return object->data.data();
}

uint32_t RVXPacketGetSize(RVXPacket packet)
{
    const auto object = RvxNetQueue::packets().find(packet);
    if (!object) {
        RvxRuntime::answer(RVXErrorInvalidHandle);
        return 0;
    }
    return uint32_t(object->data.size());
}

uint32_t RVXPacketGetId(RVXPacket packet)
{
    const auto object = RvxNetQueue::packets().find(packet);
    if (!object) {
        RvxRuntime::answer(RVXErrorInvalidHandle);
        return 0;
    }
    return object->id;
}

} // extern "C"
