#ifndef OMBRIX_SRC_DISPATCHSCOPE_HPP
#define OMBRIX_SRC_DISPATCHSCOPE_HPP

#include <ombrix/EntitySystem.hpp>

#include <cstdint>

namespace Ombrix
{
// Marks a walk over request callbacks (a send, a notification, the reports of a new component
// request). A walk calls the requests as they were when it began, so it must learn of every
// component that goes while it runs, and skip that component's requests from then on:
// - one the system destroys is only retired (mRetired): its memory stays until the system's last
//   walk ends;
// - one that its owner deletes (a component taken off its entity belongs to the caller) is gone
//   at once: its destructor records it with every system that has a walk in progress on this
//   thread (mDeleted), and the walks test that record before they touch the component at all.
// Each going raises the system's count of goings and each record carries the count it raised, so
// a walk asks only about goings since it began, and usually finds none with one comparison.
// The walks in progress on a thread form a chain from the innermost one out.
struct EntitySystem::DispatchScope
{
    explicit DispatchScope(EntitySystem& system) : system(system), outer(sInnermost), goneBefore(system.mGoneCount)
    {
        ++system.mDispatchDepth;
        sInnermost = this;
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
    ~DispatchScope()
    {
        sInnermost = outer;
        if (--system.mDispatchDepth == 0 && (!system.mRetired.empty() || !system.mDeleted.empty()))
            system.endWalks();
    }

    // Whether the component went since this walk began: deleted, or destroyed by the system.
    bool went(const Component* component) const
    {
        return system.mGoneCount != goneBefore && wentMeanwhile(component);
    }

    bool wentMeanwhile(const Component* component) const
    {
        for (const auto& record : system.mDeleted)
            if (record.first == component && record.second > goneBefore)
                return true;
        return component->mRetired;
    }

    // Called by every component's destructor.
    static void componentDeleted(const Component* component)
    {
        EntitySystem* recorded = nullptr;
        for (DispatchScope* scope = sInnermost; scope; scope = scope->outer) {
            if (&scope->system == recorded)
                continue;
            recorded = &scope->system;
            recorded->mDeleted.emplace_back(component, ++recorded->mGoneCount);
        }
    }

    EntitySystem& system;
    DispatchScope* outer;
    const std::uint64_t goneBefore;

    static inline thread_local DispatchScope* sInnermost = nullptr;
};
} // namespace Ombrix

#endif
