// Hook groups and the hook builder.
#include "EngineFixture.hpp"

#include <functional>
#include <stdexcept>

namespace EngineTest
{
namespace
{
using ::testing::ElementsAre;

// SetUp makes the engine without initializing it, so a test can fill the "Init" group before it
// calls initialize() itself.
class HookFixture : public EngineFixture
{
protected:
    void SetUp() override { make(); }

    /// A hook function that appends `name` to `order` when it runs.
    Orlo::Engine::Function record(const std::string& name)
    {
        // `name` is copied into the function but `order` is reached through `this`, so a recorded
        // hook must not run after the fixture is gone.
        return [this, name](Orlo::Engine&) { order.push_back(name); };
    }

    std::vector<std::string> order;
};

TEST_F(HookFixture, OnlyTheSixGroupsExist)
{
    for (const char* group : {"Init", "Components", "ScriptExtensions", "FixedUpdate", "VariadicUpdate", "Destroy"})
        EXPECT_NO_THROW(engine->addHook(group, "x")) << group;

    for (const char* group : {"Update", "fixedupdate", "Init ", "", "Orlo.Core.Update"}) {
        // Caught by hand because the message text is checked as well as the type. Names match
        // exactly: a different case or a trailing space is enough to be refused.
        try {
            engine->addHook(group, "x");
            ADD_FAILURE() << "group '" << group << "' was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No such hook") << group;
        }
    }
}

TEST_F(HookFixture, HooksRunInTheOrderTheirBuildersAreDestroyed)
{
    {
        Orlo::Engine::Hook kept = engine->addHook("Init", "kept");
        kept.call(record("kept"));
        engine->addHook("Init", "first").call(record("first"));
        // "kept" is not in its group until it goes out of scope here.
    }
    // "first" already precedes "kept", so the two constraints given here cannot both hold; the
    // expected result is plain registration order, with "last" third.
    engine->addHook("Init", "last").before("first").after("kept").call(record("last"));
    initialize();
    EXPECT_THAT(order, ElementsAre("first", "kept", "last"));
}

TEST_F(HookFixture, BuilderWithoutAFunctionRegistersNothing)
{
    engine->addHook("Init", "a").call(record("a"));
    engine->addHook("Init", "none");
    engine->addHook("Init", "empty").call(Orlo::Engine::Function());
    engine->addHook("Init", "b").call(record("b"));
    // An empty hook in the group would raise std::bad_function_call here.
    initialize();
    EXPECT_THAT(order, ElementsAre("a", "b"));
}

TEST_F(HookFixture, LastNonEmptyFunctionWins)
{
    Orlo::Engine::Hook hook = engine->addHook("Init", "h");
    hook.call(record("first"));
    hook.call(record("second"));
    // An empty function does not clear the one set before it, so `hook` still holds "second" when
    // it is copied below.
    hook.call(Orlo::Engine::Function());
    {
        Orlo::Engine::Hook done(hook); // registers on its own as it goes
    }
    initialize();
    // One entry, not two: `hook` is still in scope during initialize(), so only its destroyed copy
    // had joined the group by then.
    EXPECT_THAT(order, ElementsAre("second"));
}

TEST_F(HookFixture, EveryUnregisteredCopyRegistersOnce)
{
    {
        Orlo::Engine::Hook original = engine->addHook("Init", "h");
        original.call(record("h"));
        // The copy carries the function too. Both objects end at the brace and each adds an entry,
        // so a shared name does not merge hooks.
        Orlo::Engine::Hook copy(original);
    }
    initialize();
    EXPECT_THAT(order, ElementsAre("h", "h"));
}

TEST_F(HookFixture, HookAddedDuringItsGroupRunsLaterInTheSamePass)
{
    engine->addHook("Init", "adder").call([this](Orlo::Engine& e) {
        order.push_back("adder");
        // The temporary builder dies at this semicolon, so the group grows while it is being
        // walked. The new entry lands behind "existing".
        e.addHook("Init", "added").call(record("added"));
    });
    engine->addHook("Init", "existing").call(record("existing"));
    initialize();
    EXPECT_THAT(order, ElementsAre("adder", "existing", "added"));
}

TEST_F(HookFixture, ThrowingHookEndsThePassAndReachesTheCaller)
{
    engine->addHook("Init", "a").call(record("a"));
    engine->addHook("Init", "bad").call([](Orlo::Engine&) { throw std::runtime_error("init failed"); });
    engine->addHook("Init", "c").call(record("c"));
    engine->addHook("Components", "d").call(record("d"));
    try {
        initialize();
        FAIL() << "the hook's exception was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "init failed");
    }
    EXPECT_THAT(order, ElementsAre("a"));
    EXPECT_EQ(engine->getEngineID(), 0u);
}
} // namespace
} // namespace EngineTest
