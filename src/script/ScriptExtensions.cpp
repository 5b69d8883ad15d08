// Every script extension of the library, registered in one fixed order: the script library's
// add-ons first (the later declarations name any, array and string), then the library's own.
#include <orlo/ScriptEngine.hpp>

#include <orlo/File.hpp>
#include <orlo/Profiling.hpp>
#include <orlo/ScriptManager.hpp>
#include <orlo/ScriptTime.hpp>
#include <orlo/ScriptVector.hpp>

#include "script/ScriptPrint.hpp"

#include <angelscript.h>
#include <scriptany.h>
#include <scriptarray.h>
#include <scriptgrid.h>
#include <scriptmath.h>
#include <scriptmathcomplex.h>
#include <scriptstdstring.h>

using namespace AngelScript;

namespace Orlo
{
namespace
{
// Times one registration as a profiling group. A registration that throws leaves the group
// open; it is closed on the way out, so that the enclosing blocks close too and the exception
// reaches the caller unchanged.
template <class Registration>
void timeGroup(const char* name, Registration&& registration)
{
    const unsigned short id = Profiling::getId(name);
    Profiling::start(id);
    try {
        registration();
    } catch (...) {
        try {
            Profiling::end(id);
        } catch (...) {
            // A group the registration opened and left open is above ours; the registration's
            // own error is the one to pass on.
        }
        throw;
    }
    Profiling::end(id);
}
} // namespace

namespace Time
{
void initializeScript(ScriptEngine&)
{
    // The clock has no script functions yet; the group keeps its place in the report.
}
} // namespace Time

void ScriptEngine::registerScriptExtensions()
{
    Profiling::Block all("Core Script extensions");
    asIScriptEngine* engine = &getEngine();
    {
        Profiling::Block addons("Angelscript Addons");
        timeGroup("Any", [engine] { RegisterScriptAny(engine); });
        // Also the default array type, so that T[] means array<T>.
        timeGroup("Array", [engine] { RegisterScriptArray(engine, true); });
        timeGroup("CMath", [engine] { RegisterScriptMath(engine); });
        timeGroup("ComplexMath", [engine] { RegisterScriptMathComplex(engine); });
        timeGroup("ScriptGrid", [engine] { RegisterScriptGrid(engine); });
        timeGroup("String", [engine] { RegisterStdString(engine); });
        timeGroup("StringUtils", [engine] { RegisterStdStringUtils(engine); });
    }
    timeGroup("Orlo", [this] { registerOrloExtensions(); });
    timeGroup("Time", [this] { Time::initializeScript(*this); });
    timeGroup("VectorMath", [this] { Script::registerVectorMath(*this); });
    timeGroup("ScriptManager", [this] { ScriptManager::initializeScript(*this); });
    timeGroup("File", [this] { File::initializeScript(*this); });
    {
        Profiling::Block sfml("SFML extensions");
    }
    {
        Profiling::Block utility("Utility");
        registerGlobalFunction(&(Script::assert), "assert");
    }
}
} // namespace Orlo
