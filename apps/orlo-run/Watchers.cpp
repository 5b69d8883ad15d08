#include "Watchers.hpp"

#include <ombrix/EntitySystem.hpp>

namespace OrloRun
{
Watchers::Watchers(Ombrix::EntitySystem& entities) : mEntities(entities)
{
    mEntities.registerComponent("Orlo.Filesystem.Watcher", [this]() -> Ombrix::Component* {
        return new Orlo::FileSystem::Watcher(mFolder, mPattern);
    });
}

Orlo::FileSystem::Watcher& Watchers::add(const std::string& folder, const std::string& pattern)
{
    mFolder = folder;
    mPattern = pattern;
    Ombrix::Component* component = mEntities.createComponent("Orlo.Filesystem.Watcher");
    mEntities.addComponent(mEntities.createEntity(), component);
    return *static_cast<Orlo::FileSystem::Watcher*>(component);
}
} // namespace OrloRun
