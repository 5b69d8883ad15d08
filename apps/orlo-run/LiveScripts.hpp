#ifndef ORLO_RUN_LIVESCRIPTS_HPP
#define ORLO_RUN_LIVESCRIPTS_HPP

#include <orlo/FileSystem.hpp>

#include <map>
#include <set>
#include <string>

namespace Orlo
{
class ScriptEngine;
class ScriptManager;
} // namespace Orlo

namespace OrloRun
{
class Watchers;

/// Loads a script again when one of its files changes on disk: the script itself or a file it
/// includes. The changed text is built once on trial first, as a module of its own that nothing
/// runs (its global variables not even initialised); only when that compiles is the script
/// loaded again for real, so a text that does not compile prints its errors and leaves the
/// running module, its classes and its components as they were.
class LiveScripts
{
public:
    LiveScripts(Orlo::ScriptEngine& scripts, Orlo::ScriptManager& manager, Watchers& watchers);

    /// Follows the files of the script loaded at `path` from now on.
    void follow(const std::string& path);
    /// Loads again each followed script whose files the watchers saw change. Call it after
    /// Engine::update (the watchers look at each fixed step) and before ScriptManager::update
    /// (which runs the new main).
    void reloadChanged();

private:
    // Builds the text at `path` as a module that is then thrown away: "" when it built, else
    // what kept it from building.
    std::string tryBuild(const std::string& path);
    // The files of the script's module: its own and those its functions and classes come from.
    std::set<std::string> filesOf(const std::string& path) const;
    void watchFilesOf(const std::string& path);

    Orlo::ScriptEngine& mScripts;
    Orlo::ScriptManager& mManager;
    Watchers& mWatchers;
    std::map<std::string, std::set<std::string>> mFiles;            // script path -> its files
    std::map<std::string, Orlo::FileSystem::Watcher*> mFolderWatchers; // folder -> its watcher
};
} // namespace OrloRun

#endif
