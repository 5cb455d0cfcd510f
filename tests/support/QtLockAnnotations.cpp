// Linked only into ThreadSanitizer builds of the tests (KORVO_TSAN).
//
// Debian's Qt is not built with the sanitizer. QMutex announces its locking
// to the sanitizer from Qt's own headers, so it is seen; QRecursiveMutex and
// QReadWriteLock lock inside the Qt library, where the sanitizer sees
// nothing, so every section they guard looks unguarded and every test that
// shares data under them reports races that are not there. The definitions
// below take the place of those member functions in the test programs: each
// calls Qt's own (found through the dynamic linker) and tells the sanitizer
// about the lock and unlock, as a Qt built with the sanitizer would. Nothing
// is suppressed: a section our code forgets to lock is still reported.
//
// One more entry point is wrapped: QMetaObject::connect by index, which is
// how QSignalSpy connects. A connection made while another thread emits the
// same signal updates the sender's connection list under Qt's internal
// signal-slot lock, which the sanitizer cannot see; the emitting thread
// frees the list's old storage under the same lock. Connect runs no code of
// ours (no class here overrides connectNotify), so the memory it touches
// inside Qt is left out of the sanitizer's view for the duration of the
// call, and nothing else.

#include <QMetaObject>
#include <QReadWriteLock>
#include <QRecursiveMutex>

#include <sanitizer/tsan_interface.h>

// Exported by the sanitizer's runtime, not declared in its public header.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <vector>

namespace {

template <typename Function>
Function qtFunction(const char *symbol)
{
    void *address = dlsym(RTLD_NEXT, symbol);
    if (!address) {
        std::fprintf(stderr, "QtLockAnnotations: %s not found in the Qt library\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function>(address);
}

// The read-write locks the calling thread holds, innermost last: an unlock
// must tell the sanitizer whether it ends a read or a write hold.
struct Hold
{
    const void *lock;
    bool write;
};
thread_local std::vector<Hold> t_holds;

bool holdsForWrite(const void *lock)
{
    for (const Hold &hold : t_holds) {
        if (hold.lock == lock && hold.write)
            return true;
    }
    return false;
}

// Forgets the innermost hold of `lock`; true when it was a write hold.
bool releaseHold(const void *lock)
{
    for (auto it = t_holds.rbegin(); it != t_holds.rend(); ++it) {
        if (it->lock == lock) {
            const bool write = it->write;
            t_holds.erase(std::next(it).base());
            return write;
        }
    }
    return true;
}

constexpr unsigned kReentrant = __tsan_mutex_write_reentrant;

} // namespace

bool QRecursiveMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    using Real = bool (*)(QRecursiveMutex *, int);
    static const Real real = qtFunction<Real>("_ZN15QRecursiveMutex7tryLockEi");
    // lock() is tryLock(-1): a blocking lock, not an attempt.
    const unsigned flags = kReentrant | (timeout == -1 ? 0u : unsigned(__tsan_mutex_try_lock));
    __tsan_mutex_pre_lock(this, flags);
    const bool taken = real(this, timeout);
    __tsan_mutex_post_lock(this, taken ? flags : flags | __tsan_mutex_try_lock_failed, 0);
    return taken;
}

void QRecursiveMutex::unlock() noexcept
{
    using Real = void (*)(QRecursiveMutex *);
    static const Real real = qtFunction<Real>("_ZN15QRecursiveMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    real(this);
    __tsan_mutex_post_unlock(this, 0);
}

namespace {

using ReadWriteTake = bool (*)(QReadWriteLock *, int);
using ReadWriteLock = void (*)(QReadWriteLock *);

// A recursive lock's owner asking to read takes the write lock once more.
bool holdRead(QReadWriteLock *lock, bool attempt, const std::function<bool()> &take)
{
    const bool write = holdsForWrite(lock);
    unsigned flags = write ? kReentrant : unsigned(__tsan_mutex_read_lock);
    if (attempt)
        flags |= __tsan_mutex_try_lock;
    __tsan_mutex_pre_lock(lock, flags);
    const bool taken = take();
    __tsan_mutex_post_lock(lock, taken ? flags : flags | __tsan_mutex_try_lock_failed, 0);
    if (taken)
        t_holds.push_back({lock, write});
    return taken;
}

bool holdWrite(QReadWriteLock *lock, bool attempt, const std::function<bool()> &take)
{
    unsigned flags = kReentrant;
    if (attempt)
        flags |= __tsan_mutex_try_lock;
    __tsan_mutex_pre_lock(lock, flags);
    const bool taken = take();
    __tsan_mutex_post_lock(lock, taken ? flags : flags | __tsan_mutex_try_lock_failed, 0);
    if (taken)
        t_holds.push_back({lock, true});
    return taken;
}

} // namespace

void QReadWriteLock::lockForRead()
{
    static const ReadWriteLock real = qtFunction<ReadWriteLock>("_ZN14QReadWriteLock11lockForReadEv");
    holdRead(this, false, [this] { real(this); return true; });
}

bool QReadWriteLock::tryLockForRead()
{
    using Real = bool (*)(QReadWriteLock *);
    static const Real real = qtFunction<Real>("_ZN14QReadWriteLock14tryLockForReadEv");
    return holdRead(this, true, [this] { return real(this); });
}

bool QReadWriteLock::tryLockForRead(int timeout)
{
    static const ReadWriteTake real = qtFunction<ReadWriteTake>("_ZN14QReadWriteLock14tryLockForReadEi");
    return holdRead(this, timeout != -1, [this, timeout] { return real(this, timeout); });
}

void QReadWriteLock::lockForWrite()
{
    static const ReadWriteLock real = qtFunction<ReadWriteLock>("_ZN14QReadWriteLock12lockForWriteEv");
    holdWrite(this, false, [this] { real(this); return true; });
}

bool QReadWriteLock::tryLockForWrite()
{
    using Real = bool (*)(QReadWriteLock *);
    static const Real real = qtFunction<Real>("_ZN14QReadWriteLock15tryLockForWriteEv");
    return holdWrite(this, true, [this] { return real(this); });
}

bool QReadWriteLock::tryLockForWrite(int timeout)
{
    static const ReadWriteTake real = qtFunction<ReadWriteTake>("_ZN14QReadWriteLock15tryLockForWriteEi");
    return holdWrite(this, timeout != -1, [this, timeout] { return real(this, timeout); });
}

void QReadWriteLock::unlock()
{
    static const ReadWriteLock real = qtFunction<ReadWriteLock>("_ZN14QReadWriteLock6unlockEv");
    const bool write = releaseHold(this);
    const unsigned flags = write ? 0u : unsigned(__tsan_mutex_read_lock);
    __tsan_mutex_pre_unlock(this, flags);
    real(this);
    __tsan_mutex_post_unlock(this, flags);
}

QMetaObject::Connection QMetaObject::connect(const QObject *sender, int signalIndex, const QObject *receiver,
                                             int methodIndex, int type, int *types)
{
    using Real = QMetaObject::Connection (*)(const QObject *, int, const QObject *, int, int, int *);
    static const Real real = qtFunction<Real>("_ZN11QMetaObject7connectEPK7QObjectiS2_iiPi");
    __tsan_ignore_thread_begin();
    QMetaObject::Connection connection = real(sender, signalIndex, receiver, methodIndex, type, types);
    __tsan_ignore_thread_end();
    return connection;
}
