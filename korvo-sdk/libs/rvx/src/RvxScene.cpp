#include "RvxScene.h"

#include "RVX.h"
#include "RvxNode.h"
#include "RvxRuntime.h"

#include <algorithm>

namespace {

std::shared_ptr<RVXSceneObject> findScene(RVXScene handle)
{
    auto scene = RvxScene::scenes().find(handle);
    if (!scene)
        RvxRuntime::answer(RVXErrorInvalidHandle);
    return scene;
}

void dropNodes(RVXSceneObject &scene)
{
    std::vector<std::shared_ptr<RVXNodeObject>> nodes;
    {
        std::lock_guard<std::mutex> guard(scene.mutex);
        nodes.swap(scene.nodes);
    }
    for (const auto &node : nodes) {
        node->setNext(nullptr);
        RvxNodeRegistry::instance().release(RvxNodeRegistry::instance().handleOf(node.get()));
    }
}

int32_t insert(RVXScene sceneHandle, RVXNode nodeHandle, bool link)
{
    const auto scene = findScene(sceneHandle);
    if (!scene)
        return RVXErrorInvalidHandle;
    const auto node = RvxNodeRegistry::instance().find(nodeHandle);
    if (!node)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    std::lock_guard<std::mutex> guard(scene->mutex);
    if (std::find(scene->nodes.begin(), scene->nodes.end(), node) != scene->nodes.end())
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    if (link && !scene->nodes.empty())
        scene->nodes.back()->setNext(node);
    RvxNodeRegistry::instance().retain(nodeHandle);
    scene->nodes.push_back(node);
    return RvxRuntime::answer(RVXErrorNone);
}

} // namespace

RvxHandleRegistry<RVXSceneObject> &RvxScene::scenes()
{
    static auto *registry = new RvxHandleRegistry<RVXSceneObject>();
    return *registry;
}

void RvxScene::shutdown()
{
    std::vector<std::shared_ptr<RVXSceneObject>> all;
    scenes().forEach([&](const std::shared_ptr<RVXSceneObject> &scene) { all.push_back(scene); });
    scenes().clear();
    for (const auto &scene : all)
        dropNodes(*scene);
}

extern "C" {

RVXScene RVXSceneCreate(void)
{
    if (RvxRuntime::instance().requireStarted("RVXSceneCreate"))
        return nullptr;
    RvxRuntime::answer(RVXErrorNone);
    return RvxScene::scenes().add(std::make_shared<RVXSceneObject>());
}

int32_t RVXSceneDestroy(RVXScene handle)
{
    const auto scene = RvxScene::scenes().take(handle);
    if (!scene)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    dropNodes(*scene);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXSceneAddNode(RVXScene scene, RVXNode node)
{
    return insert(scene, node, false);
}

int32_t RVXSceneAppendNode(RVXScene scene, RVXNode node, uint32_t)
{
    return insert(scene, node, true);
}

int32_t RVXSceneRemoveNode(RVXScene sceneHandle, RVXNode nodeHandle)
{
    const auto scene = findScene(sceneHandle);
    if (!scene)
        return RVXErrorInvalidHandle;
    const auto wanted = RvxNodeRegistry::instance().find(nodeHandle);
    if (!wanted)
        return RvxRuntime::answer(RVXErrorNotFound);
    std::shared_ptr<RVXNodeObject> node;
    {
        std::lock_guard<std::mutex> guard(scene->mutex);
        const auto it = std::find(scene->nodes.begin(), scene->nodes.end(), wanted);
        if (it == scene->nodes.end())
            return RvxRuntime::answer(RVXErrorNotFound);
        node = *it;
        scene->nodes.erase(it);
        for (const auto &other : scene->nodes) {
            if (other->next() == node)
                other->setNext(nullptr);
        }
    }
    node->setNext(nullptr);
    RvxNodeRegistry::instance().release(nodeHandle);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXSceneConnectNodes(RVXScene sceneHandle, RVXNode publisherHandle, RVXNode lastHandle)
{
    const auto scene = findScene(sceneHandle);
    if (!scene)
        return RVXErrorInvalidHandle;
    const auto publisher = RvxNodeRegistry::instance().find(publisherHandle);
    const auto last = RvxNodeRegistry::instance().find(lastHandle);
    if (!publisher || !last)
        return RvxRuntime::answer(RVXErrorInvalidHandle);
    {
        // The publisher takes frames from one chain at a time.
        std::lock_guard<std::mutex> guard(scene->mutex);
        for (const auto &node : scene->nodes) {
            if (node != last && node->next() == publisher)
                node->setNext(nullptr);
        }
    }
    last->setNext(publisher);
    return RvxRuntime::answer(RVXErrorNone);
}

} // extern "C"
