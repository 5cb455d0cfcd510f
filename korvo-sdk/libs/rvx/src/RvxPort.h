#pragma once

#include "RvxHandleRegistry.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct RVXNetQueueObject;

// A port: the properties that choose how connections are made, and the
// queue the caller gave it.
struct RVXPortObject
{
    std::mutex mutex;
    std::map<std::string, std::string> properties;
    std::shared_ptr<RVXNetQueueObject> queue;
};

class RvxPort
{
public:
    static RvxHandleRegistry<RVXPortObject> &ports();
    static void shutdown();
};
