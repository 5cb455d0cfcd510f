#pragma once

#include "RvxHandleRegistry.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The objects behind lock, condition and thread handles. They rest on the
// standard library alone, so they work before main() and outside
// RVXInitialize/RVXShutdown.
struct RVXLockObject
{
    std::recursive_mutex mutex;
};

struct RVXConditionObject
{
    std::condition_variable_any condition;
};

struct RVXThreadObject
{
    std::thread thread;
    std::string name;
};

class RvxSync
{
public:
    static RvxHandleRegistry<RVXLockObject> &locks();
    static RvxHandleRegistry<RVXConditionObject> &conditions();
    static RvxHandleRegistry<RVXThreadObject> &threads();
};
