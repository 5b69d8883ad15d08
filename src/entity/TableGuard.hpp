#ifndef OMBRIX_SRC_TABLEGUARD_HPP
#define OMBRIX_SRC_TABLEGUARD_HPP

#include <ombrix/EntitySystem.hpp>

#include <mutex>
#include <thread>

namespace Ombrix
{
// Holds the tables lock for one operation in thread-safe mode, and does nothing in plain mode.
// The lock is recursive, since callbacks call back into the system. Its owner is read without
// the lock, which is sound for the only question asked: does this thread hold it? Only this
// thread ever stores its own id there.
class EntitySystem::TableGuard
{
public:
    explicit TableGuard(const EntitySystem& system) : mLock(system.mThreadSafe ? &system.mTables : nullptr)
    {
        if (mLock)
            acquire(*mLock, 1);
    }
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;
    ~TableGuard()
    {
        if (mLock)
            release(*mLock);
    }

    // Waits on `wait` (a lock another thread may hold for a long time) with the tables lock let
    // go of entirely, then takes the tables lock back at the depth this thread held it. Whoever
    // holds `wait` may need the tables meanwhile; holding them here would deadlock. What runs
    // meanwhile on other threads is what a callback could have done, which every caller of a
    // callback already allows for.
    template <typename Lockable>
    void waitFor(Lockable& wait)
    {
        if (!mLock) {
            wait.lock();
            return;
        }
        const unsigned depth = mLock->depth;
        mLock->depth = 0;
        mLock->owner = std::thread::id();
        mLock->mutex.unlock();
        // Once `wait` is held, the tables lock comes after it, the order every holder of a
        // frozen id follows.
        wait.lock();
        acquire(*mLock, depth);
    }

private:
    // Out of line, so that plain mode's operations carry only the test of the mode.
    [[gnu::noinline, gnu::cold]] static void acquire(TableLock& lock, unsigned depth)
    {
        const std::thread::id self = std::this_thread::get_id();
        if (lock.owner == self) {
            lock.depth += depth;
            return;
        }
        lock.mutex.lock();
        lock.owner = self;
        lock.depth = depth;
    }

    [[gnu::noinline, gnu::cold]] static void release(TableLock& lock)
    {
        if (--lock.depth == 0) {
            lock.owner = std::thread::id();
            lock.mutex.unlock();
        }
    }

    TableLock* mLock;
};
} // namespace Ombrix

#endif
