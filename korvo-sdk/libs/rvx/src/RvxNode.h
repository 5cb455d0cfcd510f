#pragma once

#include "RVX.h"
#include "RvxMediaFrame.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// A node of a capture chain. Frames enter through receive() on whatever
// thread produced them and go on to the next node; a producer (camera,
// microphone, screen) starts on event 0 and stops on event 1. Pausing or
// muting a node holds its frames back and tells the stream (events 2, 3).
struct RVXNodeObject : std::enable_shared_from_this<RVXNodeObject>
{
    explicit RVXNodeObject(std::string type);
    virtual ~RVXNodeObject();

    const std::string type;

    void setNext(const std::shared_ptr<RVXNodeObject> &next);
    std::shared_ptr<RVXNodeObject> next() const;
    void forward(const RvxMediaFrame &frame);
    void forwardEvent(int32_t event);

    virtual void receive(const RvxMediaFrame &frame);
    virtual int32_t setProperty(const std::string &name, const std::string &bytes);
    virtual int32_t raiseEvent(int32_t event);
    virtual void setPaused(bool paused);
    // Stops threads and timers before the node goes away.
    virtual void halt() {}

    bool holding() const { return m_paused || m_muted; }
    std::string property(const std::string &name) const;

protected:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_properties;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_muted{false};

private:
    std::weak_ptr<RVXNodeObject> m_next;
};

// Node handles stay valid while the caller or a scene holds them: creation
// gives the caller one reference, a scene takes its own, and the node goes
// when the last is dropped.
class RvxNodeRegistry
{
public:
    static RvxNodeRegistry &instance();

    RVXNodeObject *add(std::shared_ptr<RVXNodeObject> node);
    std::shared_ptr<RVXNodeObject> find(const void *handle) const;
    // The handle a node was registered under; null once it is gone.
    RVXNodeObject *handleOf(const RVXNodeObject *node) const;
    bool retain(const void *handle);
    bool release(const void *handle);
    void clear();

private:
    struct Entry
    {
        std::shared_ptr<RVXNodeObject> node;
        int references = 0;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<const void *, Entry> m_entries;
    std::unordered_map<const RVXNodeObject *, RVXNodeObject *> m_handles;
};
