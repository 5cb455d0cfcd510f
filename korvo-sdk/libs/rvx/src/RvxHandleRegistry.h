#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

// Maps the opaque handles given out to callers onto the objects behind them.
// A handle is only ever looked up, never dereferenced, so a released or
// foreign handle is answered with "not found" instead of a crash.
template <class T>
class RvxHandleRegistry
{
public:
    T *add(std::shared_ptr<T> object)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        T *handle = object.get();
        m_objects.emplace(handle, std::move(object));
        return handle;
    }

    std::shared_ptr<T> find(const void *handle) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : it->second;
    }

    std::shared_ptr<T> take(const void *handle)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_objects.find(handle);
        if (it == m_objects.end())
            return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

    template <class F>
    void forEach(F visit) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto &entry : m_objects)
            visit(entry.second);
    }

    void clear()
    {
        std::unordered_map<const void *, std::shared_ptr<T>> doomed;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            doomed.swap(m_objects);
        }
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const void *, std::shared_ptr<T>> m_objects;
};
