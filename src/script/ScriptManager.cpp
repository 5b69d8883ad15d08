/*
 * Schedules script functions: getContext() adds one to the context manager without running it
 * here, and update() executes what has been added, with getTime() as the time source.
 */
#include <orlo/ScriptManager.hpp>

#include <orlo/ScriptEngine.hpp>

#include "core/InitOrder.hpp"
#include "script/ScriptPrint.hpp"

#include <cstdint>

namespace Orlo
{
// Static, so the schedules of all managers read the same clock.
Time::Clock ScriptManager::gClock ORLO_INIT_ORDER(ORLO_INIT_SCRIPT_CLOCK);

ScriptManager::ScriptManager(ScriptEngine& engine) : mEngine(engine)
{
    mContextManager.setGetTimeCallback(&getTime);
}

ScriptManager::~ScriptManager() = default;

void ScriptManager::update()
{
    mContextManager.executeScripts();
}

AngelScript::asIScriptContext* ScriptManager::getContext(AngelScript::asIScriptFunction* func)
{
    return mContextManager.addContext(&mEngine.getEngine(), func);
}

void ScriptManager::returnContext(AngelScript::asIScriptContext*)
{
}

ScriptObject ScriptManager::createScriptObject()
{
    ScriptObject object(mEngine);
    // loadFromFile() hands the script's main() to this manager through the pointer, so the manager
    // must outlive any loading by the object.
    object.mManager = this;
    return object;
}

void ScriptManager::initializeScript(ScriptEngine& engine)
{
    Script::registerPrintFunctions(engine);
    ContextManager::registerThreadSupport(&engine.getEngine());
    ContextManager::registerCoRoutineSupport(&engine.getEngine());
}

// A clock count of 2500999 gives 2500.
unsigned int ScriptManager::getTime()
{
    // Truncated toward zero, then cut to 32 bits: the schedule wraps after about 49.7 days.
    return static_cast<unsigned int>(static_cast<std::uint64_t>(gClock.getTime().count() / 1000));
}
} // namespace Orlo
