// The script library allocates with malloc and releases with free. This is set while the library
// is loaded, before any other static object of it is built, so that nothing the script library
// allocates can be released through another pair of functions.
#include "core/InitOrder.hpp"

#include <angelscript.h>

#include <cstdlib>

namespace
{
struct ScriptMemoryFunctions
{
    ScriptMemoryFunctions() { AngelScript::asSetGlobalMemoryFunctions(&std::malloc, &std::free); }
};

const ScriptMemoryFunctions sScriptMemoryFunctions ORLO_INIT_ORDER(ORLO_INIT_SCRIPT_MEMORY);
} // namespace
