#pragma once

#include "RvxHandleRegistry.h"

#include <memory>
#include <mutex>
#include <vector>

struct RVXNodeObject;

// A scene holds its nodes (a reference to each) in the order they came.
struct RVXSceneObject
{
    std::mutex mutex;
    std::vector<std::shared_ptr<RVXNodeObject>> nodes;
};

class RvxScene
{
public:
    static RvxHandleRegistry<RVXSceneObject> &scenes();
    static void shutdown();
};
