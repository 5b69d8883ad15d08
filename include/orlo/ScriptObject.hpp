#ifndef ORLO_SCRIPTOBJECT_HPP
#define ORLO_SCRIPTOBJECT_HPP

#include <orlo/Export.hpp>

#include <angelscript.h>
#include <angelscript/scriptbuilder.h>

#include <string>

namespace Orlo
{
class ScriptEngine;
class ScriptManager;

/// \brief One script file compiled into a module, whose "void main()" becomes a script thread.
///
/// Obtained from ScriptManager::createScriptObject. The pre-processor words "CLIENT" and "SERVER"
/// are defined for every module it builds. Included files are opened relative to the folder of
/// the including path, from the process's working directory, not through the virtual file system.
/// The script engine and the manager must outlive the object; the module and the thread outlive it.
///
/// \code
/// Orlo::ScriptObject script = manager.createScriptObject();
/// script.loadFromFile("scripts/main.as"); // throws std::runtime_error when it cannot
/// \endcode
class ORLO_API ScriptObject
{
public:
    /// Refers to the same script engine and manager, with its own copy of the builder's state.
    ScriptObject(const ScriptObject& other);
    /// Leaves the modules built and the threads started in place.
    ~ScriptObject();
    ScriptObject& operator=(const ScriptObject&) = delete;

    /// Compiles the file at `path` on the virtual file system into the module named `path`
    /// (replacing one of that name) and schedules its "void main()", if it has one.
    /// Throws std::runtime_error "Unable to open file <path>" when it cannot be opened or read,
    /// and "Unable to build module" when it does not compile.
    void loadFromFile(const std::string& path);

private:
    friend class ScriptManager;

    /// Defines "CLIENT", then "SERVER".
    explicit ScriptObject(ScriptEngine& engine);

    ScriptEngine& mEngine;                 ///< The wrapper whose engine compiles the modules.
    AngelScript::CScriptBuilder mBuilder;  ///< The pre-processor state and the module being built.
    ScriptManager* mManager = nullptr;     ///< The manager that runs "void main()".
};
} // namespace Orlo

#endif
