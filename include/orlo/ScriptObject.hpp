#ifndef ORLO_SCRIPTOBJECT_HPP
#define ORLO_SCRIPTOBJECT_HPP

#include <orlo/Export.hpp>

#include <angelscript.h>

#include <set>
#include <string>

namespace Orlo
{
class ScriptEngine;
class ScriptManager;

/// \brief One script file compiled into a module, whose "void main()" becomes a script thread.
///
/// Obtained from ScriptManager::createScriptObject. Before the compiler, the library's own
/// pre-processor reads "#include \"file\"" directives, sections from "#if WORD" to "#endif"
/// (kept when WORD is defined: "CLIENT" and "SERVER" are) and metadata in brackets before a
/// declaration. Included files are read through the virtual file system, relative to the folder
/// of the including file, once each, under the same rules as every file (no "..", no absolute
/// path, no ":"); their section is named by that path. An include that these rules refuse, or
/// whose file cannot be read, is printed as an error at its directive and left out: the script
/// builds all the same when nothing in it needs that file. Nesting too deep to compile safely is
/// refused before the compiler runs. The script engine and the manager must outlive the object;
/// the module and the thread outlive it.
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
    /// and "Unable to build module" when it or a file it includes does not compile, after the
    /// problems were printed as compiler messages naming the file, row and column.
    void loadFromFile(const std::string& path);

private:
    friend class ScriptManager;

    /// Defines "CLIENT", then "SERVER".
    explicit ScriptObject(ScriptEngine& engine);

    ScriptEngine& mEngine;                 ///< The wrapper whose engine compiles the modules.
    std::set<std::string> mWords;          ///< The pre-processor words defined for every module.
    ScriptManager* mManager = nullptr;     ///< The manager that runs "void main()".
};
} // namespace Orlo

#endif
