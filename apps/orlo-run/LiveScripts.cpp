#include "LiveScripts.hpp"

#include "Watchers.hpp"

#include <orlo/FileSystem.hpp>
#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptManager.hpp>
#include <orlo/ScriptObject.hpp>

#include <angelscript.h>

#include <exception>
#include <iostream>
#include <vector>

using namespace AngelScript;

namespace OrloRun
{
namespace
{
// The file's folder in the virtual file system ("" at its root) and its name there.
std::pair<std::string, std::string> splitPath(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return {"", file};
    return {file.substr(0, slash), file.substr(slash + 1)};
}

void addSection(const asIScriptFunction* function, std::set<std::string>& files)
{
    const char* section = function ? function->GetScriptSectionName() : nullptr;
    if (section && *section)
        files.insert(section);
}
} // namespace

LiveScripts::LiveScripts(Orlo::ScriptEngine& scripts, Orlo::ScriptManager& manager, Watchers& watchers)
    : mScripts(scripts), mManager(manager), mWatchers(watchers)
{
}

void LiveScripts::follow(const std::string& path)
{
    watchFilesOf(path);
}

std::set<std::string> LiveScripts::filesOf(const std::string& path) const
{
    // Scripts name their files as the loader names its sections: without leading slashes.
    std::set<std::string> files{path.substr(std::min(path.find_first_not_of('/'), path.size()))};
    asIScriptModule* module = mScripts.getEngine().GetModule(path.c_str(), asGM_ONLY_IF_EXISTS);
    if (!module)
        return files;
    for (asUINT i = 0; i < module->GetFunctionCount(); ++i)
        addSection(module->GetFunctionByIndex(i), files);
    for (asUINT i = 0; i < module->GetObjectTypeCount(); ++i) {
        const asITypeInfo* type = module->GetObjectTypeByIndex(i);
        for (asUINT m = 0; m < type->GetMethodCount(); ++m)
            addSection(type->GetMethodByIndex(m, false), files);
        for (asUINT b = 0; b < type->GetBehaviourCount(); ++b)
            addSection(type->GetBehaviourByIndex(b, nullptr), files);
    }
    return files;
}

void LiveScripts::watchFilesOf(const std::string& path)
{
    std::set<std::string>& files = mFiles[path];
    files = filesOf(path);
    for (const std::string& file : files) {
        const std::string folder = splitPath(file).first;
        if (mFolderWatchers.count(folder) == 0)
            mFolderWatchers[folder] = &mWatchers.add(folder, "*");
    }
}

void LiveScripts::reloadChanged()
{
    std::set<std::string> changed;
    for (const auto& [folder, watcher] : mFolderWatchers)
        for (const std::string& name : watcher->takeChangedFiles())
            changed.insert(folder.empty() ? name : folder + "/" + name);
    if (changed.empty())
        return;

    std::vector<std::string> due;
    for (const auto& [path, files] : mFiles)
        for (const std::string& file : changed)
            if (files.count(file)) {
                due.push_back(path);
                break;
            }
    for (const std::string& path : due) {
        const std::string failure = tryBuild(path);
        if (!failure.empty()) {
            // The compiler's messages came first, on the same stream.
            std::cout << "orlo-run: the script " << path << " " << failure << "; the running one stays" << std::endl;
            continue;
        }
        Orlo::ScriptObject script = mManager.createScriptObject();
        try {
            script.loadFromFile(path);
        } catch (const std::exception& e) {
            std::cout << "orlo-run: cannot load the script '" << path << "' again: " << e.what() << std::endl;
            continue;
        }
        std::cout << "orlo-run: loaded the script " << path << " again" << std::endl;
        watchFilesOf(path);
    }
}

std::string LiveScripts::tryBuild(const std::string& path)
{
    asIScriptEngine& engine = mScripts.getEngine();
    // A leading slash names the same file, and its compiler messages the same section, but the
    // module gets a name of its own: the running one is left alone.
    std::string trial = "/" + path;
    while (engine.GetModule(trial.c_str(), asGM_ONLY_IF_EXISTS))
        trial.insert(0, "/");
    // Its global variables stay uninitialised, so that the trial runs no script code.
    const asPWORD initialise = engine.GetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD);
    engine.SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, false);
    std::string failure;
    {
        // Its main is scheduled here, on a manager that never runs, and goes with it.
        Orlo::ScriptManager scratch(mScripts);
        Orlo::ScriptObject script = scratch.createScriptObject();
        try {
            script.loadFromFile(trial);
        } catch (const std::exception&) {
            failure = Orlo::FileSystem::isFile(path) ? "does not compile" : "cannot be read";
        }
        if (asIScriptModule* module = engine.GetModule(trial.c_str(), asGM_ONLY_IF_EXISTS))
            module->Discard();
    }
    engine.SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, initialise);
    return failure;
}
} // namespace OrloRun
