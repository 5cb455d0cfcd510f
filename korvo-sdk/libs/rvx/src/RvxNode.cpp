#include "RvxNode.h"

#include "RvxHandleRegistry.h"
#include "RvxRuntime.h"

#include <vector>

RVXNodeObject::RVXNodeObject(std::string typeName)
    : type(std::move(typeName))
{
}

RVXNodeObject::~RVXNodeObject() = default;

void RVXNodeObject::setNext(const std::shared_ptr<RVXNodeObject> &next)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_next = next;
}

std::shared_ptr<RVXNodeObject> RVXNodeObject::next() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_next.lock();
}

void RVXNodeObject::forward(const RvxMediaFrame &frame)
{
    if (const auto target = next())
        target->receive(frame);
}

void RVXNodeObject::forwardEvent(int32_t event)
{
    RvxMediaFrame frame;
    frame.kind = RvxMediaFrame::Event;
    frame.event = event;
    forward(frame);
}

void RVXNodeObject::receive(const RvxMediaFrame &frame)
{
    if (frame.kind == RvxMediaFrame::Media && holding())
        return;
    forward(frame);
}

int32_t RVXNodeObject::setProperty(const std::string &name, const std::string &bytes)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_properties[name] = bytes;
    }
    if (name == "mute" && !bytes.empty()) {
        const bool mute = bytes[0] != 0;
        if (m_muted.exchange(mute) != mute && !m_paused)
            forwardEvent(mute ? RVXAVEventPause : RVXAVEventUnpause);
    }
    return RVXErrorNone;
}

int32_t RVXNodeObject::raiseEvent(int32_t event)
{
    forwardEvent(event);
    return RVXErrorNone;
}

void RVXNodeObject::setPaused(bool paused)
{
    if (m_paused.exchange(paused) != paused && !m_muted)
        forwardEvent(paused ? RVXAVEventPause : RVXAVEventUnpause);
}

std::string RVXNodeObject::property(const std::string &name) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_properties.find(name);
    return it == m_properties.end() ? std::string() : it->second;
}

RvxNodeRegistry &RvxNodeRegistry::instance()
{
    static auto *registry = new RvxNodeRegistry();
    return *registry;
}

RVXNodeObject *RvxNodeRegistry::add(std::shared_ptr<RVXNodeObject> node)
{
    auto *handle = static_cast<RVXNodeObject *>(const_cast<void *>(rvxNextHandle()));
    std::lock_guard<std::mutex> guard(m_mutex);
    m_handles[node.get()] = handle;
    m_entries[handle] = Entry{std::move(node), 1};
    return handle;
}

std::shared_ptr<RVXNodeObject> RvxNodeRegistry::find(const void *handle) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_entries.find(handle);
    return it == m_entries.end() ? nullptr : it->second.node;
}

RVXNodeObject *RvxNodeRegistry::handleOf(const RVXNodeObject *node) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_handles.find(node);
    return it == m_handles.end() ? nullptr : it->second;
}

bool RvxNodeRegistry::retain(const void *handle)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_entries.find(handle);
    if (it == m_entries.end())
        return false;
    ++it->second.references;
    return true;
}

bool RvxNodeRegistry::release(const void *handle)
{
    std::shared_ptr<RVXNodeObject> doomed;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_entries.find(handle);
        if (it == m_entries.end())
            return false;
        if (--it->second.references > 0)
            return true;
        doomed = std::move(it->second.node);
        m_entries.erase(it);
        m_handles.erase(doomed.get());
    }
    doomed->halt();
    return true;
}

void RvxNodeRegistry::clear()
{
    std::unordered_map<const void *, Entry> doomed;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        doomed.swap(m_entries);
        m_handles.clear();
    }
    for (auto &entry : doomed)
        entry.second.node->halt();
}
