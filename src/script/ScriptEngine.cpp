#include <orlo/ScriptEngine.hpp>

#include <orlo/Profiling.hpp>

#include "script/ComponentService.hpp"
#include "script/ScriptPrint.hpp"

#include <stdexcept>

using namespace AngelScript;

// Quotes the failed AngelScript call as written, like ORLO_ASSERT does for its expression.
#define ORLO_SCRIPT_CALL(...)                                                                  \
    do {                                                                                       \
        if ((__VA_ARGS__) < 0)                                                                 \
            throw std::runtime_error("Angelscript error occured running " #__VA_ARGS__        \
                                     ", check console for more info!");                        \
    } while (false)

namespace
{
// Bounds of every context's stacks: nested script calls, and bytes of the script stack.
constexpr asPWORD maxCallDepth = 10000;
constexpr asPWORD maxStackBytes = 32 * 1024 * 1024;

// The compiler's messages, one formatted line each on standard output.
void MessageCallback(const asSMessageInfo* msg, void*)
{
    const char* type = "ERR ";
    if (msg->type == asMSGTYPE_WARNING)
        type = "WARN";
    else if (msg->type == asMSGTYPE_INFORMATION)
        type = "INFO";
    Orlo::Script::printCompilerMessage(msg->section, msg->row, msg->col, type, msg->message);
}
} // namespace

namespace Orlo
{
void ScriptEngine::EngineRelease::operator()(asIScriptEngine* engine) const
{
    engine->ClearMessageCallback();
    engine->Release();
}

ScriptEngine::ScriptEngine()
{
    Profiling::Block block("Script Engine (AngelScript v." ANGELSCRIPT_VERSION_STRING ")");
    mScriptEngine.reset(asCreateScriptEngine(ANGELSCRIPT_VERSION));
    if (!mScriptEngine)
        throw std::runtime_error(std::string("AngelScript refused to create a script engine of version "
                                             ANGELSCRIPT_VERSION_STRING " (the library is ") +
                                 asGetLibraryVersion() + ")");
    ORLO_SCRIPT_CALL(mScriptEngine->SetMessageCallback(asFUNCTION(MessageCallback), 0, asCALL_CDECL));
    // Application get_/set_ methods are properties only in this mode unless declared with the
    // keyword "property", which the generated declarations do not write.
    ORLO_SCRIPT_CALL(mScriptEngine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2));
    // A script that recurses without end stops with the script exception "Stack overflow" at
    // these bounds instead of growing its context's stacks until memory runs out.
    ORLO_SCRIPT_CALL(mScriptEngine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, maxCallDepth));
    ORLO_SCRIPT_CALL(mScriptEngine->SetEngineProperty(asEP_MAX_STACK_SIZE, maxStackBytes));
}

ScriptEngine::~ScriptEngine()
{
    // Script components hold script objects of this engine: they let go of them first.
    if (mScriptEngine)
        Script::scriptEngineClosing(*mScriptEngine);
}

asIScriptEngine& ScriptEngine::getEngine()
{
    return *mScriptEngine;
}

void ScriptEngine::startNamespace(const std::string& ns)
{
    mScriptEngine->SetDefaultNamespace(ns.c_str());
    mNamespace = ns;
}

void ScriptEngine::endNamespace()
{
    mScriptEngine->SetDefaultNamespace("");
    mNamespace.clear();
}

std::type_index ScriptEngine::getUnqualifiedType(const std::string& name) const
{
    for (const auto& [type, scriptName] : mTypeNames)
        if (scriptName == name)
            return type;
    return std::type_index(typeid(void));
}

void ScriptEngine::registerScriptHook(const std::string& message, const std::string& declaration,
                                      const std::function<void(asIScriptContext*, Ombrix::Message&)>& callback)
{
    mScriptHooks.insert_or_assign(message, ScriptHook{declaration, callback});
    Script::scriptHookChanged(*mScriptEngine, message);
}

const std::unordered_map<std::string, ScriptEngine::ScriptHook>& ScriptEngine::getScriptHooks() const
{
    return mScriptHooks;
}
} // namespace Orlo
