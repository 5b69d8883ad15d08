// The engine's script engine: made by initialize, given every extension by the
// "ScriptExtensions" hook "Core", timed group by group, and released with the engine.
#include "ScriptedEngine.hpp"

#include <orlo/Profiling.hpp>
#include <orlo/ScriptTime.hpp>

#include <angelscript.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace AngelScript;
using testing::ElementsAre;
using testing::IsEmpty;

namespace Orlo
{
// Reads the profiler's tree.
struct ProfilingTestAccess
{
    // Turns the ids of a node's children into names, in stored order. A name without a node makes
    // `at` throw, so a group that was never timed fails the test instead of looking empty.
    static std::vector<std::string> children(const std::string& name)
    {
        std::vector<std::string> names;
        for (unsigned short id : Profiling::mNodes.at(Profiling::getId(name))->children)
            names.push_back(Profiling::getName(id));
        return names;
    }
    // A root is a node without a parent; as in children(), an untimed name throws.
    static bool isRoot(const std::string& name)
    {
        return Profiling::mNodes.at(Profiling::getId(name))->parent == nullptr;
    }
    // The placeholder stands for a null mCurrent, which means that no timed section is open.
    static std::string current()
    {
        return Profiling::mCurrent ? Profiling::getName(Profiling::mCurrent->id) : std::string("<none>");
    }
};
} // namespace Orlo

namespace
{
using Access = Orlo::ProfilingTestAccess;
using Fixture = ScriptedEngine::Fixture;

// Everything one registration adds to an engine, counted.
std::vector<asUINT> registrations(asIScriptEngine& engine)
{
    // Put into one vector so that a single comparison covers all these kinds of registration.
    return {engine.GetGlobalFunctionCount(), engine.GetObjectTypeCount(), engine.GetEnumCount(),
            engine.GetFuncdefCount(), engine.GetTypedefCount(), engine.GetGlobalPropertyCount()};
}
} // namespace

// The body starts no timing itself; it reads the tree left by the registrations made before it
// runs.
TEST_F(Fixture, TimesEachRegistrationInItsGroup)
{
    EXPECT_TRUE(Access::isRoot("Core Script extensions"));
    // ElementsAre compares the order too, so moving a registration to another place in the
    // sequence fails here.
    EXPECT_THAT(Access::children("Core Script extensions"),
                ElementsAre("Angelscript Addons", "Orlo", "Time", "VectorMath", "ScriptManager", "File",
                            "SFML extensions", "Utility"));
    EXPECT_THAT(Access::children("Angelscript Addons"),
                ElementsAre("Any", "Array", "CMath", "ComplexMath", "ScriptGrid", "String", "StringUtils"));
    for (const char* leaf : {"Orlo", "Time", "SFML extensions", "Utility"})
        EXPECT_THAT(Access::children(leaf), IsEmpty()) << leaf;
    // A section left open by one of the registrations would still be the current one.
    EXPECT_EQ(Access::current(), "<none>");
}

TEST_F(Fixture, RegistersTheAddOnsAndAssert)
{
    // The script uses a type or function from several add-ons, so one missing registration already
    // fails the build. The result is true because sqrt(4) - 2 is 0, 'a,b' splits into two parts
    // and the grid is two wide.
    asIScriptModule* module = build("bool run() {\n"
                                    "  any a; a.store(3);\n"
                                    "  int[] numbers = {1, 2};\n"
                                    "  grid<int> g(2, 2);\n"
                                    "  complex c(1, 2);\n"
                                    "  array<string>@ parts = 'a,b'.split(',');\n"
                                    "  assert(numbers.length() == 2, 'two numbers');\n"
                                    "  return abs(sqrt(4.0f) - 2) < 0.001f && parts.length() == 2 && g.width() == 2;\n"
                                    "}\n"
                                    "void fail() { assert(false, 'from a script'); }\n");
    ASSERT_NE(module, nullptr);
    ScriptedEngine::Context context = prepare(module, "bool run()");
    ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
    EXPECT_EQ(context->GetReturnByte(), 1u);

    // Capturing starts after run() has finished, so the text compared below comes from fail()
    // alone: the assertion prints its message and also ends the script with an exception.
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(module, "void fail()"), asEXECUTION_EXCEPTION);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Assertion failed: from a script\n");
}

// Compares the counts around the call, so the check does not depend on what a new ScriptEngine
// already holds.
TEST(ScriptTime, RegistersNothing)
{
    Orlo::ScriptEngine scripts;
    const std::vector<asUINT> before = registrations(scripts.getEngine());
    Orlo::Time::initializeScript(scripts);
    EXPECT_EQ(registrations(scripts.getEngine()), before);
}

TEST(ScriptEngineService, LivesFromInitializeToTheEnginesEnd)
{
    Ombrix::EntitySystem entities;
    // Held by pointer so that the test can destroy the engine midway and look at what is left.
    auto engine = std::make_unique<Orlo::Engine>(entities, 0);
    EXPECT_EQ(engine->get<Orlo::ScriptEngine>(), nullptr);

    // Filled by the "Init" hook and compared with the final service below, which shows that the
    // script engine exists by then and is not replaced later.
    Orlo::ScriptEngine* seenByInit = nullptr;
    bool hostHookCompiled = false;
    engine->addHook("Init", "t").call([&](Orlo::Engine& e) { seenByInit = e.get<Orlo::ScriptEngine>(); });
    // The host's hooks of the group run after the library's registrations.
    engine->addHook("ScriptExtensions", "t").call([&](Orlo::Engine& e) {
        const char* const code = "void f(Entity@ e, File@ file) {\n"
                                 "  Vec2 a; Vec3 b; FileMode m = FileMode::Read;\n"
                                 "  print('x'); yield();\n"
                                 "}\n";
        // The code names types and functions of several groups, so it compiles only if they are
        // registered by the time this hook runs. The result is kept in a flag and checked after
        // initialize.
        hostHookCompiled = ScriptRun::build(*e.get<Orlo::ScriptEngine>(), code) != nullptr;
    });
    ScriptedEngine::initialize(*engine);

    Orlo::ScriptEngine* scripts = engine->get<Orlo::ScriptEngine>();
    ASSERT_NE(scripts, nullptr);
    EXPECT_EQ(seenByInit, scripts);
    EXPECT_TRUE(hostHookCompiled);

    asIScriptEngine& released = scripts->getEngine();
    // This extra reference keeps the AngelScript engine alive past engine.reset(); without it the
    // Release below would touch a destroyed object.
    released.AddRef();
    engine.reset();
    EXPECT_EQ(released.Release(), 0); // ours was the last reference
}

TEST(ScriptEngineService, AScriptEngineOfTheHostIsUsedAndStaysTheHosts)
{
    Ombrix::EntitySystem entities;
    // Declared outside the block so that it outlives the engine it is lent to.
    Orlo::ScriptEngine own;
    {
        Orlo::Engine engine(entities, 0);
        // Must come before initialize, which makes a script engine of its own when it finds none.
        engine.add(&own);
        ScriptedEngine::initialize(engine);
        EXPECT_EQ(engine.get<Orlo::ScriptEngine>(), &own);
    }
    // Still alive and filled: the engine neither made a second one nor deleted this one.
    EXPECT_NE(own.getEngine().GetTypeInfoByName("Entity"), nullptr);
    EXPECT_EQ(own.getScriptHooks().size(), 2u);

    // A later engine registers and deletes a script engine of its own; the host's scripts still
    // have their component classes checked against their own types.
    {
        Ombrix::EntitySystem laterEntities;
        Orlo::Engine later(laterEntities, 0);
        ScriptedEngine::initialize(later);
    }
    // C implements IComponent and P does not. Both calls compile, because the parameter accepts
    // any type; the difference shows when they run.
    asIScriptModule* module = ScriptRun::build(own, "class C : IComponent {\n"
                                                    "  Entity@ get_Entity() const { return null; }\n"
                                                    "  void set_Entity(Entity@) {}\n"
                                                    "}\n"
                                                    "class P {}\n"
                                                    "void component() { RegisterComponent(C()); }\n"
                                                    "void plain() { RegisterComponent(P()); }\n");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(ScriptRun::run(module, "void component()"), nullptr);
    // Uses prepare and Execute instead of run(), since run() reports an exception as a test
    // failure and here the exception is the expected result.
    ScriptRun::Context plain = ScriptRun::prepare(module, "void plain()");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Execute(), asEXECUTION_EXCEPTION);
}

TEST(ScriptEngineService, ARefusedRegistrationLeavesInitializeWithItsError)
{
    Ombrix::EntitySystem entities;
    Orlo::Engine engine(entities, 0);
    // Taking the declaration first makes the library's own registration of it fail.
    engine.addHook("Init", "t").call([](Orlo::Engine& e) {
        // The unary plus turns the lambda into a plain function pointer. A `?&in` parameter
        // reaches C++ as two arguments, the address of the value and its type id, hence (void*,
        // int).
        e.get<Orlo::ScriptEngine>()->registerGlobalFunction(+[](void*, int) {}, "taken", "void RegisterComponent(?&in)");
    });
    std::string error;
    // Caught by hand because the engine is examined further after the failure.
    try {
        ScriptedEngine::initialize(engine);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    // The text names "RegisterComponent" and not "taken", so it is the library's registration that
    // failed and not the hook's.
    EXPECT_EQ(error, "Couldn't register global function \"RegisterComponent\" with the declaration "
                     "\"void RegisterComponent(?&in)\"!");
    // Every group is closed again, the failing one included.
    EXPECT_EQ(Access::current(), "<none>");

    // The service is still there after the failed initialize. What was registered before the error
    // stays, as RegisterEntity shows, while RegisterTemplate and assert were never reached.
    asIScriptEngine& scripts = engine.get<Orlo::ScriptEngine>()->getEngine();
    EXPECT_NE(scripts.GetGlobalFunctionByDecl("void RegisterEntity(?&in, array<string>@)"), nullptr);
    EXPECT_EQ(scripts.GetGlobalFunctionByDecl("void RegisterTemplate(string &in, array<string>@)"), nullptr);
    EXPECT_EQ(scripts.GetGlobalFunctionByDecl("void assert(bool, const string&in)"), nullptr);
}
