#ifndef ORLO_SCRIPTMANAGER_HPP
#define ORLO_SCRIPTMANAGER_HPP

#include <orlo/Export.hpp>
#include <orlo/ScriptObject.hpp>
#include <orlo/Time.hpp>

#include <angelscript.h>

#include <cstdint>
#include <vector>

namespace Orlo
{
class ScriptEngine;

/// \brief The script threads of one script manager, run co-operatively on the caller's thread.
///
/// Kept inside the library (its members are not exported): a host reaches it only through
/// Orlo::ScriptManager, which holds one. A script thread is a group of co-routines, each an
/// AngelScript context, that take turns; a pass runs one turn of every thread that is due.
/// It cannot be copied: it alone holds its contexts and thread records.
class ContextManager
{
public:
    /// \brief One script thread: its co-routines and when it may run next.
    struct ScriptThread
    {
        std::uint32_t sleepUntil = 0;                         ///< Not run at passes whose time is not above this.
        std::vector<AngelScript::asIScriptContext*> coRoutines; ///< The co-routines, one reference held to each.
        std::uint32_t currentCoRoutine = 0;                   ///< Index of the co-routine that runs at the next turn.
    };

    /// Starts without threads and without a time callback.
    ContextManager();
    /// Releases every context of every live thread and deletes every record.
    ~ContextManager();
    ContextManager(const ContextManager&) = delete;
    ContextManager& operator=(const ContextManager&) = delete;

    /// Sets the time source of the passes, in milliseconds.
    void setGetTimeCallback(unsigned int (*callback)());
    /// Starts a new thread running `func` on a new context of `engine`; null (and nothing
    /// scheduled) when the context cannot be created or prepared.
    AngelScript::asIScriptContext* addContext(AngelScript::asIScriptEngine* engine, AngelScript::asIScriptFunction* func);
    /// Adds a co-routine running `func` to the thread whose current co-routine is `current`;
    /// null (and nothing scheduled) when the context cannot be created or prepared, or no thread runs `current`.
    AngelScript::asIScriptContext* addContextForCoRoutine(AngelScript::asIScriptContext* current,
                                                          AngelScript::asIScriptFunction* func);
    /// One pass: every thread that is due runs its current co-routine once, in creation order.
    /// Does nothing when called while a pass (of any manager) is running.
    void executeScripts();
    /// Moves the running thread on to its next co-routine, back to the first after the last.
    void nextCoRoutine();
    /// Puts the thread whose current co-routine is `ctx` to sleep for `milliseconds` from now.
    void setSleeping(AngelScript::asIScriptContext* ctx, unsigned int milliseconds);

    /// Registers "void sleep(uint)".
    static void registerThreadSupport(AngelScript::asIScriptEngine* engine);
    /// Registers "void yield()" and "void createCoRoutine(const string &in, any @+)".
    static void registerCoRoutineSupport(AngelScript::asIScriptEngine* engine);

private:
    std::vector<ScriptThread*> mThreads;     ///< The live threads in running order, owned.
    std::vector<ScriptThread*> mFreeThreads; ///< Records of ended threads kept for reuse, owned.
    std::uint32_t mCurrentThread = 0;        ///< Index of the thread that a pass is running.
    unsigned int (*mGetTime)() = nullptr;    ///< The time in milliseconds; null until set.
};

/// \brief Runs scripts as co-operative script threads, one pass per call to update.
///
/// The script functions "sleep", "yield" and "createCoRoutine" are registered once per script
/// engine by initializeScript; they act only while a pass runs. Time is counted in milliseconds
/// since the library was loaded. The script engine must outlive the manager; a manager cannot
/// be copied.
///
/// \code
/// Orlo::ScriptManager scripts(scriptEngine);            // after initializeScript(scriptEngine)
/// Orlo::ScriptObject game = scripts.createScriptObject();
/// game.loadFromFile("scripts/game.as");   // its "void main()" runs from the next pass on
/// while (running)
///     scripts.update();
/// \endcode
class ORLO_API ScriptManager
{
public:
    /// Uses the AngelScript engine of `engine` for its contexts; starts without threads.
    explicit ScriptManager(ScriptEngine& engine);
    /// Releases every context the manager holds, including those handed out by getContext.
    ~ScriptManager();
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    /// One pass over the script threads.
    void update();
    /// A new script thread running `func`, whose context may be given arguments before the next
    /// pass; null when it cannot be created or prepared. The manager keeps and releases it.
    AngelScript::asIScriptContext* getContext(AngelScript::asIScriptFunction* func);
    /// Does nothing: the manager releases contexts when they end.
    void returnContext(AngelScript::asIScriptContext* ctx);
    /// A script object that compiles on this manager's script engine and runs its main here.
    ScriptObject createScriptObject();

    /// Registers the print functions, then "sleep", "yield" and "createCoRoutine", on `engine`
    /// (which must know the script types string and any).
    static void initializeScript(ScriptEngine& engine);

private:
    /// Milliseconds since the library was loaded, wrapping after 2^32.
    static unsigned int getTime();

    ScriptEngine& mEngine;           ///< The wrapper whose engine creates the contexts.
    ContextManager mContextManager;  ///< The script threads of this manager.

    static Time::Clock gClock;       ///< Started while the library loads.
};
} // namespace Orlo

#endif
