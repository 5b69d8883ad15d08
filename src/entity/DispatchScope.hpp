#ifndef OMBRIX_SRC_DISPATCHSCOPE_HPP
#define OMBRIX_SRC_DISPATCHSCOPE_HPP

#include <ombrix/EntitySystem.hpp>

namespace Ombrix
{
// Marks a walk over request callbacks (a send, a notification, the reports of a new component
// request). Components destroyed while one runs are only retired; the outermost walk frees them.
struct EntitySystem::DispatchScope
{
    explicit DispatchScope(EntitySystem& system) : system(system) { ++system.mDispatchDepth; }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
    ~DispatchScope()
    {
        if (--system.mDispatchDepth == 0 && !system.mRetired.empty())
            system.releaseRetired();
    }

    EntitySystem& system;
};
} // namespace Ombrix

#endif
