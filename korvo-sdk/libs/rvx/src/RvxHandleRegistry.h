#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

// A fresh opaque handle value: never an address and never given out twice,
// so a handle kept after its release cannot come to name a newer object that
// happens to sit where the released one was. Shared by every registry, so a
// handle of one kind is also refused where another kind is expected.
inline const void *rvxNextHandle()
{
    static std::atomic<std::uintptr_t> counter{0};
    // Far from any address the process could hand out: a handle mistaken for
    // a pointer faults at once instead of touching memory.
    constexpr std::uintptr_t Base = std::uintptr_t(0x5256580000000000ull);
    return reinterpret_cast<const void *>(Base + (counter.fetch_add(1) + 1) * 16);
}

// Maps the opaque handles given out to callers onto the objects behind them.
// A handle is only ever looked up, never dereferenced, so a released or
// foreign handle is answered with "not found" instead of a crash.
template <class T>
class RvxHandleRegistry
{
public:
    T *add(std::shared_ptr<T> object)
    {
        T *handle = static_cast<T *>(const_cast<void *>(rvxNextHandle()));
        std::lock_guard<std::mutex> guard(m_mutex);
        m_handles.emplace(object.get(), handle);
        m_objects.emplace(handle, std::move(object));
        return handle;
    }

    std::shared_ptr<T> find(const void *handle) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : it->second;
    }

    // The handle an object was registered under; null once it is released.
    T *handleOf(const T *object) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_handles.find(object);
        return it == m_handles.end() ? nullptr : it->second;
    }

    std::shared_ptr<T> take(const void *handle)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_objects.find(handle);
        if (it == m_objects.end())
            return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        m_objects.erase(it);
        m_handles.erase(object.get());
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
            m_handles.clear();
        }
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const void *, std::shared_ptr<T>> m_objects;
    std::unordered_map<const T *, T *> m_handles;
};
