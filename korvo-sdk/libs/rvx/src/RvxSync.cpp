#include "RvxSync.h"

#include "RVX.h"
#include "RvxRuntime.h"

#include <chrono>
#include <pthread.h>

// Function-local statics: constructed on first use, so a lock created during
// another translation unit's static initialisation finds its registry ready.
RvxHandleRegistry<RVXLockObject> &RvxSync::locks()
{
    static auto *registry = new RvxHandleRegistry<RVXLockObject>();
    return *registry;
}

RvxHandleRegistry<RVXConditionObject> &RvxSync::conditions()
{
    static auto *registry = new RvxHandleRegistry<RVXConditionObject>();
    return *registry;
}

RvxHandleRegistry<RVXThreadObject> &RvxSync::threads()
{
    static auto *registry = new RvxHandleRegistry<RVXThreadObject>();
    return *registry;
}

extern "C" {

RVXLock RVXLockCreate(void)
{
    return RvxSync::locks().add(std::make_shared<RVXLockObject>());
}

int32_t RVXLockDestroy(RVXLock lock)
{
    return RvxRuntime::answer(RvxSync::locks().take(lock) ? RVXErrorNone : RVXErrorInvalidHandle);
}

int32_t RVXLockEnter(RVXLock lock)
{
    const auto object = RvxSync::locks().find(lock);
    if (!object)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    object->mutex.lock();
    return RVXErrorNone;
}

int32_t RVXLockLeave(RVXLock lock)
{
    const auto object = RvxSync::locks().find(lock);
    if (!object)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    object->mutex.unlock();
    return RVXErrorNone;
}

RVXCondition RVXConditionCreate(void)
{
    return RvxSync::conditions().add(std::make_shared<RVXConditionObject>());
}

int32_t RVXConditionDestroy(RVXCondition condition)
{
    return RvxRuntime::answer(RvxSync::conditions().take(condition) ? RVXErrorNone : RVXErrorInvalidHandle);
}

int32_t RVXConditionWait(RVXCondition condition, RVXLock lock, uint32_t timeoutMs)
{
    const auto cond = RvxSync::conditions().find(condition);
    const auto mutex = RvxSync::locks().find(lock);
    if (!cond || !mutex)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    // The caller holds the lock once; the wait releases and retakes it.
    std::unique_lock<std::recursive_mutex> held(mutex->mutex, std::adopt_lock);
    int32_t result = RVXErrorNone;
    if (timeoutMs == 0xFFFFFFFFu)
        cond->condition.wait(held);
    else if (cond->condition.wait_for(held, std::chrono::milliseconds(timeoutMs)) == std::cv_status::timeout)
        result = RVXErrorTimeout;
    held.release();
    return RvxRuntime::answer(result);
}

int32_t RVXConditionWakeOne(RVXCondition condition)
{
    const auto cond = RvxSync::conditions().find(condition);
    if (!cond)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    cond->condition.notify_one();
    return RVXErrorNone;
}

RVXThread RVXThreadCreate(RVXThreadEntry entry, void *argument, uint32_t flags, const char *name)
{
    (void)flags;
    if (!entry) {
        RvxRuntime::answer(RVXErrorInvalidArgument);
        return nullptr;
    }
    auto object = std::make_shared<RVXThreadObject>();
    object->name = name ? name : "";
    const std::string threadName = object->name.substr(0, 15);
    object->thread = std::thread([entry, argument, threadName] {
        if (!threadName.empty())
            pthread_setname_np(pthread_self(), threadName.c_str());
        entry(argument);
    });
    return RvxSync::threads().add(std::move(object));
}

int32_t RVXThreadJoin(RVXThread thread)
{
    const auto object = RvxSync::threads().take(thread);
    if (!object)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    if (object->thread.get_id() == std::this_thread::get_id()) {
        object->thread.detach();
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    }
    object->thread.join();
    return RVXErrorNone;
}

int32_t RVXThreadDetach(RVXThread thread)
{
    const auto object = RvxSync::threads().take(thread);
    if (!object)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    object->thread.detach();
    return RVXErrorNone;
}

} // extern "C"
