#ifndef ORLO_RUN_WATCHERS_HPP
#define ORLO_RUN_WATCHERS_HPP

#include <orlo/FileSystem.hpp>

#include <string>

namespace Ombrix
{
class EntitySystem;
}

namespace OrloRun
{
/// Makes folder watchers, each on an entity of its own: the entity system knows one factory per
/// component name, and the --watch report and live editing each want watchers of their own.
class Watchers
{
public:
    explicit Watchers(Ombrix::EntitySystem& entities);

    /// A watcher of `folder` (a path in the virtual file system, "" for its root) for files whose
    /// names match `pattern`; it lives on its entity until the entity system goes.
    Orlo::FileSystem::Watcher& add(const std::string& folder, const std::string& pattern);

private:
    Ombrix::EntitySystem& mEntities;
    // What the factory makes next.
    std::string mFolder;
    std::string mPattern;
};
} // namespace OrloRun

#endif
