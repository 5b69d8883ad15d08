// The scheduler of script threads and co-routines, on a clock the tests set.
#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptManager.hpp>

#include <scriptany.h>
#include <scripthelper.h>
#include <scriptstdstring.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace AngelScript;
using Orlo::ContextManager;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
using Log = std::vector<std::string>;

// These are globals because the native functions registered with the engine and the time callback
// are plain functions, which have no fixture object to reach.
unsigned int gNow = 0;
Log gLog;
ContextManager* gManager = nullptr;
std::string gNestedException;

unsigned int now() { return gNow; }
void note(const std::string& text) { gLog.push_back(text); }

// Starts a pass of the manager under test from inside the running script.
void nestedPass() { gManager->executeScripts(); }

// Runs "void inner()" on a context of its own, as a native function calling back into scripts does.
void runInner()
{
    // The active context is the one that called this function, so runInner() works only from a
    // running script. Its current function leads to the module, which must also declare inner().
    asIScriptContext* running = asGetActiveContext();
    asIScriptEngine* engine = running->GetEngine();
    asIScriptFunction* inner = running->GetFunction(0)->GetModule()->GetFunctionByDecl("void inner()");
    // The calling context is in the middle of its own run and cannot be prepared again. While the
    // new one executes it is the active context, and the manager did not create it.
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(inner);
    // An exception in inner() stays in its own context and the caller runs on, so the text is
    // copied here, before the context that holds it is released.
    if (ctx->Execute() == asEXECUTION_EXCEPTION)
        gNestedException = ctx->GetExceptionString();
    ctx->Release();
}

class ScriptThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Types come before the declarations that name them: string before note(), and any before
        // the co-routine support, whose functions take an any handle.
        asIScriptEngine& engine = scripts.getEngine();
        RegisterStdString(&engine);
        RegisterScriptAny(&engine);
        RegisterExceptionRoutines(&engine);
        ContextManager::registerThreadSupport(&engine);
        ContextManager::registerCoRoutineSupport(&engine);
        ASSERT_GE(engine.RegisterGlobalFunction("void note(const string &in)", asFUNCTION(note), asCALL_CDECL), 0);
        ASSERT_GE(engine.RegisterGlobalFunction("void nestedPass()", asFUNCTION(nestedPass), asCALL_CDECL), 0);
        ASSERT_GE(engine.RegisterGlobalFunction("void runInner()", asFUNCTION(runInner), asCALL_CDECL), 0);
        manager->setGetTimeCallback(&now);
        gManager = manager.get();
        // The globals outlive each test, so the log and the exception text are emptied here. gNow
        // keeps its value, but pass() sets it before running anything.
        gLog.clear();
        gNestedException.clear();
    }

    void TearDown() override { gManager = nullptr; }

    // Builds the module "test" from `code`.
    void build(const std::string& code)
    {
        module = scripts.getEngine().GetModule("test", asGM_ALWAYS_CREATE);
        module->AddScriptSection("test", code.c_str(), code.size());
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_GE(module->Build(), 0) << code;
    }

    // A new script thread running the function `decl` of the module.
    asIScriptContext* start(const std::string& decl)
    {
        // A missing function is reported but still passed on as null, for which addContext()
        // returns null.
        asIScriptFunction* func = module->GetFunctionByDecl(decl.c_str());
        EXPECT_NE(func, nullptr) << decl;
        return manager->addContext(&scripts.getEngine(), func);
    }

    // One pass at the time `time`: what the scripts noted in it.
    Log pass(unsigned int time)
    {
        // The log is emptied before the run, so the result holds this pass alone. The notes also
        // stay in gLog until the next pass.
        gNow = time;
        gLog.clear();
        manager->executeScripts();
        return gLog;
    }

    Orlo::ScriptEngine scripts; // outlives the manager, which releases its contexts
    // Held by pointer so that a test can destroy the manager while the engine still lives.
    std::unique_ptr<ContextManager> manager = std::make_unique<ContextManager>();
    asIScriptModule* module = nullptr;
};
} // namespace

// A thread is due when the time is strictly above its wake time, which starts at 0: a pass at 0 is
// too early, one at 1 runs it.
TEST_F(ScriptThreads, ANewThreadRunsAtTheFirstPassWhoseTimeIsAboveZero)
{
    build("void main() { note('ran'); }");
    ASSERT_NE(start("void main()"), nullptr);
    EXPECT_EQ(pass(0), Log{});
    EXPECT_EQ(pass(1), Log{"ran"});
    EXPECT_EQ(pass(2), Log{});
}

TEST_F(ScriptThreads, WithoutATimeCallbackEveryPassRunsAndSleepCountsFromZero)
{
    ContextManager untimed;
    gManager = &untimed;
    build("void main() { note('a'); sleep(5); note('b'); }");
    untimed.addContext(&scripts.getEngine(), module->GetFunctionByDecl("void main()"));
    // With no clock the wake time of 5 holds nothing back, so the second pass goes straight on to
    // 'b'. Calling the manager directly leaves the log uncleared, and both notes add up.
    untimed.executeScripts();
    untimed.executeScripts();
    EXPECT_EQ(gLog, (Log{"a", "b"}));
}

TEST_F(ScriptThreads, SleepMakesTheThreadDueOnlyAfterTheTimeItNames)
{
    build("void main() { note('a'); sleep(0); note('b'); sleep(10); note('c'); }");
    start("void main()");
    EXPECT_EQ(pass(5), Log{"a"});
    EXPECT_EQ(pass(5), Log{}); // sleep(0) at 5: due at a pass above 5
    EXPECT_EQ(pass(6), Log{"b"});
    // sleep(10) was called at 6, which makes the wake time 16. 16 is not above 16, but 17 is.
    EXPECT_EQ(pass(16), Log{});
    EXPECT_EQ(pass(17), Log{"c"});
}

TEST_F(ScriptThreads, AYieldWithOneCoRoutineRunsItAgainAtTheNextPass)
{
    build("void main() { note('a'); yield(); note('b'); }");
    start("void main()");
    EXPECT_EQ(pass(1), Log{"a"});
    EXPECT_EQ(pass(1), Log{"b"});
    EXPECT_EQ(pass(1), Log{});
}

TEST_F(ScriptThreads, CoRoutinesOfAThreadTakeTurnsOnePerPass)
{
    build("void main() { note('A1'); createCoRoutine('B', null); yield(); note('A2'); yield(); note('A3'); yield(); note('A4'); }"
          "void B(any @arg) { note('B1'); yield(); note('B2'); }");
    start("void main()");
    EXPECT_EQ(pass(1), Log{"A1"}); // B first runs when A yields
    EXPECT_EQ(pass(1), Log{"B1"});
    EXPECT_EQ(pass(1), Log{"A2"});
    EXPECT_EQ(pass(1), Log{"B2"}); // B ends
    EXPECT_EQ(pass(1), Log{"A3"});
    EXPECT_EQ(pass(1), Log{"A4"}); // A alone: its yield gives the turn back to itself
    EXPECT_EQ(pass(1), Log{});
}

TEST_F(ScriptThreads, ANewCoRoutineGetsTheCallersAnyObjectOrANullHandle)
{
    // B and C take their turns in the order they were created. B gets a handle to the same object
    // and not a copy, so the 7 it stores is what main retrieves on its next turn.
    build("void main() { any a; a.store(int64(42)); createCoRoutine('B', a); createCoRoutine('C', null); yield();"
          "  int64 v; a.retrieve(v); if (v == 7) note('A7'); }"
          "void B(any @x) { int64 v; x.retrieve(v); if (v == 42) note('B42'); x.store(int64(7)); }"
          "void C(any @x) { if (x is null) note('C null'); }");
    start("void main()");
    EXPECT_EQ(pass(1), Log{});
    EXPECT_EQ(pass(1), Log{"B42"});
    EXPECT_EQ(pass(1), Log{"C null"});
    EXPECT_EQ(pass(1), Log{"A7"});
}

TEST_F(ScriptThreads, SleepStopsEveryCoRoutineOfItsThreadWhileOtherThreadsGoOn)
{
    // The wake time belongs to the thread, not to the co-routine that slept. A is ready to go on
    // from its yield, yet 'A2' has to wait until B has woken and yielded.
    build("void main() { note('A1'); createCoRoutine('B', null); yield(); note('A2'); }"
          "void B(any @) { note('B1'); sleep(100); note('B2'); yield(); }"
          "void other() { for (;;) { note('Q'); yield(); } }");
    start("void main()");
    start("void other()");
    EXPECT_EQ(pass(1), (Log{"A1", "Q"}));
    EXPECT_EQ(pass(1), (Log{"B1", "Q"})); // asleep until 101
    EXPECT_EQ(pass(50), Log{"Q"});
    EXPECT_EQ(pass(101), Log{"Q"});
    EXPECT_EQ(pass(102), (Log{"B2", "Q"})); // the sleeper wakes as the current co-routine
    EXPECT_EQ(pass(102), (Log{"A2", "Q"}));
}

TEST_F(ScriptThreads, ThreadsRunInCreationOrderAndAnEndingOneLetsTheNextRunInTheSamePass)
{
    // P ends in the first pass and Q in the second. Taking an ended thread out of the list must
    // not make the loop skip the one that follows it.
    build("void P() { note('P'); }"
          "void Q() { note('Q1'); yield(); note('Q2'); }"
          "void R() { note('R1'); yield(); note('R2'); }");
    start("void P()");
    start("void Q()");
    start("void R()");
    EXPECT_EQ(pass(1), (Log{"P", "Q1", "R1"}));
    EXPECT_EQ(pass(1), (Log{"Q2", "R2"}));
    EXPECT_EQ(pass(1), Log{});
}

TEST_F(ScriptThreads, AReusedThreadRecordStartsAwake)
{
    build("void sleeper() { sleep(100); note('sleeper'); }"
          "void fresh() { note('fresh'); }");
    start("void sleeper()");
    EXPECT_EQ(pass(1), Log{});
    EXPECT_EQ(pass(200), Log{"sleeper"}); // its record kept the time 101
    // The clock goes back to 50 on purpose: if the reused record still held 101, the new thread
    // would not be due.
    start("void fresh()");
    EXPECT_EQ(pass(50), Log{"fresh"});
}

TEST_F(ScriptThreads, ACoRoutineOfAMissingFunctionRaisesInTheCaller)
{
    build("void main() { try { createCoRoutine('missing', null); } catch { note(getExceptionInfo()); } yield();"
          "  createCoRoutine('missing', null); note('not reached'); }");
    start("void main()");
    EXPECT_EQ(pass(1), Log{"Function 'void missing(any @)' doesn't exist"});
    // Uncaught, the exception ends the co-routine and its thread silently.
    CaptureStdout();
    EXPECT_EQ(pass(1), Log{});
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(pass(1), Log{});
}

TEST_F(ScriptThreads, CyclicGarbageOfRunningScriptsIsCollectedAsThePassesGoOn)
{
    // The node holds a handle to itself, so its reference count never reaches zero and only the
    // garbage collector can free it.
    build("class Node { Node@ next; ~Node() { note('freed'); } }"
          "void main() { Node@ n = Node(); @n.next = n; @n = null; for (;;) yield(); }");
    start("void main()");
    Log freed;
    // Collection proceeds in steps, so the pass that frees the node is not fixed. The limit of 20
    // keeps a failure from looping forever.
    for (int turn = 0; turn < 20 && freed.empty(); ++turn)
        freed = pass(1);
    EXPECT_EQ(freed, Log{"freed"}); // long before the thread ends, which it never does
}

TEST_F(ScriptThreads, OutsideAPassTheScriptFunctionsDoNothing)
{
    build("void main() { sleep(5); yield(); createCoRoutine('missing', null); note('done'); }");
    asIScriptContext* ctx = scripts.getEngine().CreateContext();
    ASSERT_GE(ctx->Prepare(module->GetFunctionByDecl("void main()")), 0);
    // The finished state shows that yield() did not suspend this context and that the missing
    // function raised no exception.
    EXPECT_EQ(ctx->Execute(), asEXECUTION_FINISHED);
    ctx->Release();
    EXPECT_EQ(gLog, Log{"done"});
}

TEST_F(ScriptThreads, APassAskedForFromInsideAScriptDoesNothing)
{
    // If the inner call forgot which thread is running when it returned, the later yield() would
    // do nothing and 'c' would appear in the first pass.
    build("void main() { note('a'); nestedPass(); note('b'); yield(); note('c'); }");
    start("void main()");
    EXPECT_EQ(pass(1), (Log{"a", "b"})); // and yield still works after it
    EXPECT_EQ(pass(1), Log{"c"});
}

TEST_F(ScriptThreads, ACoRoutineAskedForByAContextNoThreadRunsIsRefused)
{
    // A pass is under way, but the active context belongs to inner() and not to the thread's
    // current co-routine. The exception therefore ends inner() alone, and main goes on.
    build("void inner() { createCoRoutine('B', null); }"
          "void B(any @) { note('B'); }"
          "void main() { runInner(); note('main'); yield(); note('main again'); }");
    start("void main()");
    EXPECT_EQ(pass(1), Log{"main"});
    EXPECT_EQ(gNestedException, "Unable to start the co-routine 'void B(any @)'");
    EXPECT_EQ(pass(1), Log{"main again"}); // B was scheduled nowhere
}

TEST_F(ScriptThreads, ACoRoutineThatEndsAfterANestedYieldLeavesTheTurnWithTheOneNamed)
{
    // The nested yield moves the turn to B while main is still executing. When main then ends,
    // main itself must be removed, not whichever co-routine has the turn, or B would be lost or
    // passed over.
    build("void inner() { yield(); }"
          "void main() { createCoRoutine('B', null); createCoRoutine('C', null); runInner(); note('A ends'); }"
          "void B(any @) { note('B'); }"
          "void C(any @) { note('C'); }");
    start("void main()");
    EXPECT_EQ(pass(1), Log{"A ends"}); // the nested yield gave the turn to B
    EXPECT_EQ(pass(1), Log{"B"});
    EXPECT_EQ(pass(1), Log{"C"});
    EXPECT_EQ(pass(1), Log{});
}

TEST_F(ScriptThreads, AFunctionThatCannotBePreparedStartsNothing)
{
    EXPECT_EQ(manager->addContext(&scripts.getEngine(), nullptr), nullptr);
    // The pass checks that the refused call left no thread behind.
    EXPECT_EQ(pass(1), Log{});
}

TEST_F(ScriptThreads, DestroyingTheManagerReleasesTheContextsOfLiveThreads)
{
    // Both co-routines are suspended with a live Guard on their stacks. Releasing a context
    // unwinds its stack, so the destructors note their names without the scripts resuming.
    build("class Guard { string name; Guard(const string &in n) { name = n; } ~Guard() { note(name); } }"
          "void main() { Guard g('main'); createCoRoutine('B', null); yield(); sleep(1000); note('never'); }"
          "void B(any @) { Guard g('B'); yield(); note('never'); }");
    start("void main()");
    pass(1);
    pass(1);
    pass(1); // main asleep, B waiting for its turn
    gLog.clear();
    manager.reset();
    gManager = nullptr;
    // Sorting keeps the test independent of the order in which the contexts are released.
    std::sort(gLog.begin(), gLog.end());
    EXPECT_EQ(gLog, (Log{"B", "main"}));
}
