// The fixed-step update and the update messages.
#include "EngineFixture.hpp"

#include <orlo/Profiling.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace EngineTest
{
namespace
{
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr float Step = 1.0f / 33.0f;

class UpdateFixture : public EngineFixture
{
protected:
    void SetUp() override
    {
        makeInitialized();
        engine->addHook("FixedUpdate", "count").call([this](Orlo::Engine&) { ++steps; });
    }

    /// Runs one frame and returns the fixed steps it ran.
    int frame(float dt)
    {
        const int before = steps;
        engine->update(dt);
        return steps - before;
    }

    int steps = 0;
};

struct FrameCase
{
    const char* what;
    std::vector<float> frames;
    std::vector<int> steps; // fixed steps run by each frame
};

TEST_F(EngineFixture, FixedStepsFollowTheAccumulatedMicroseconds)
{
    const FrameCase cases[] = {
        // 16,666 microseconds a frame: 33,332 after two frames, one step leaves 3,029.
        {"1/60", {1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f}, {0, 1, 0, 1}},
        // Exactly one step's worth waits for the next frame.
        {"1/33", {Step, Step, Step, Step}, {0, 1, 1, 1}},
        // 33 steps leave 1 microsecond, which lets the next 30,303 run a step.
        {"1 s", {1.0f, Step}, {33, 1}},
        {"10 s", {10.0f}, {330}},
        {"zero", {0.0f, 0.0f}, {0, 0}},
        // A negative frame is made up first: -1 s + 1 s is 0, then 30,303 is not yet due.
        {"negative", {-1.0f, 1.0f, Step, Step}, {0, 0, 0, 1}},
    };
    for (const FrameCase& c : cases) {
        Ombrix::EntitySystem caseEntities;
        Orlo::Engine caseEngine(caseEntities, 0);
        char* argv[] = {programName, nullptr};
        caseEngine.initialize(1, argv);
        int steps = 0;
        caseEngine.addHook("FixedUpdate", "count").call([&](Orlo::Engine&) { ++steps; });

        std::vector<int> ran;
        for (float dt : c.frames) {
            const int before = steps;
            caseEngine.update(dt);
            ran.push_back(steps - before);
        }
        EXPECT_THAT(ran, ElementsAreArray(c.steps)) << c.what;
    }
}

TEST_F(UpdateFixture, LastDtIsTheStepInsideFixedHooksAndTheFrameElsewhere)
{
    std::vector<float> fixed;
    std::vector<float> variadic;
    engine->addHook("FixedUpdate", "t").call([&](Orlo::Engine& e) { fixed.push_back(e.lastDt()); });
    engine->addHook("VariadicUpdate", "t").call([&](Orlo::Engine& e) { variadic.push_back(e.lastDt()); });

    engine->update(0.1f);
    EXPECT_THAT(fixed, ElementsAre(Step, Step, Step));
    EXPECT_THAT(variadic, ElementsAre(0.1f));
    EXPECT_EQ(engine->lastDt(), 0.1f);

    engine->update(0.0f);
    EXPECT_THAT(variadic, ElementsAre(0.1f, 0.0f));
    EXPECT_EQ(engine->lastDt(), 0.0f);
}

TEST_F(UpdateFixture, UpdateMessagesCarryTheStepAndTheFrameTime)
{
    std::vector<std::string> log;
    Listener& fixed = addListener(*entities, "Orlo.Core.Update", &log);
    Listener& variadic = addListener(*entities, "Orlo.Core.VariadicUpdate", &log);
    // The engine's own hook sends before the host's hooks of the same group run.
    engine->addHook("FixedUpdate", "host").call([&](Orlo::Engine&) { log.push_back("host fixed hook"); });

    engine->update(0.07f);
    EXPECT_THAT(fixed.payloads, ElementsAre(Step, Step));
    EXPECT_THAT(variadic.payloads, ElementsAre(0.07f));
    EXPECT_THAT(log, ElementsAre("Orlo.Core.Update", "host fixed hook", "Orlo.Core.Update", "host fixed hook",
                                 "Orlo.Core.VariadicUpdate"));

    engine->update(0.5f);
    EXPECT_EQ(fixed.payloads.size(), 2u + 16u);
    EXPECT_THAT(fixed.payloads, Each(Step));
    EXPECT_THAT(variadic.payloads, ElementsAre(0.07f, 0.5f));
}

TEST_F(UpdateFixture, WhatComesAfterTheFirstFrameStillTakesPart)
{
    engine->update(0.1f); // the update messages now have their ids and their entity system

    // A requester that arrives later, hooks added later (one of them during its own group's run)
    // and groups made on the side by building hooks for new names (which grows the group table)
    // all take part in the next frame.
    Listener& fixed = addListener(*entities, "Orlo.Core.Update");
    Listener& variadic = addListener(*entities, "Orlo.Core.VariadicUpdate");
    std::vector<std::string> order;
    for (int i = 0; i < 64; ++i)
        Orlo::Engine::Hook(*engine, "Test.Group" + std::to_string(i), "x").call([](Orlo::Engine&) {});
    engine->addHook("FixedUpdate", "late").call([&](Orlo::Engine& e) {
        order.push_back("late");
        e.addHook("FixedUpdate", "added").call([&](Orlo::Engine&) { order.push_back("added"); });
    });
    engine->addHook("VariadicUpdate", "late").call([&](Orlo::Engine&) { order.push_back("variadic"); });

    ASSERT_EQ(frame(0.03f), 1); // 9,091 left over plus 30,000
    EXPECT_THAT(order, ElementsAre("late", "added", "variadic"));
    EXPECT_THAT(fixed.payloads, ElementsAre(Step));
    EXPECT_THAT(variadic.payloads, ElementsAre(0.03f));

    // A later engine over another entity system sends through that one, not the first.
    engine.reset();
    makeInitialized();
    Listener& next = addListener(*entities, "Orlo.Core.Update");
    engine->update(0.1f);
    EXPECT_THAT(next.payloads, ElementsAre(Step, Step, Step));
}

TEST_F(UpdateFixture, ThrowingStepIsOwedAgainAndTheProfilingGroupCloses)
{
    bool fail = true;
    engine->addHook("FixedUpdate", "bad").call([&](Orlo::Engine&) {
        if (fail)
            throw std::runtime_error("step failed");
    });
    int variadicRuns = 0;
    engine->addHook("VariadicUpdate", "t").call([&](Orlo::Engine&) { ++variadicRuns; });

    EXPECT_THROW(engine->update(0.1f), std::runtime_error);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(variadicRuns, 0);

    // "Engine::update" was closed on the way out, or opening it again would fail here; the
    // step that failed was not consumed, so the 100,000 microseconds still give three steps.
    fail = false;
    EXPECT_EQ(frame(0.0f), 3);
    EXPECT_EQ(variadicRuns, 1);
}

TEST_F(UpdateFixture, UpdateIsTimedByTheProfiler)
{
    Orlo::Profiling::reset();
    for (int i = 0; i < 3; ++i)
        engine->update(0.0f);
    const unsigned short id = Orlo::Profiling::getId("Engine::update");
    // Opening the group inside another one fails only when it is known as a root.
    Orlo::Profiling::Block outer("Test.Outer");
    try {
        Orlo::Profiling::start(id);
        Orlo::Profiling::end(id);
        FAIL() << "Engine::update was not a profiling root";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Trying to start a profiling group with a different parent.");
    }
}

TEST_F(UpdateFixture, NonFiniteFrameTimesAreRefused)
{
    for (float dt : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()}) {
        try {
            engine->update(dt);
            ADD_FAILURE() << "accepted " << dt;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Engine::update needs a finite frame time");
        }
    }
    EXPECT_EQ(steps, 0);
    // The accumulator was not touched: the usual 1/60 pattern follows.
    EXPECT_EQ(frame(1.0f / 60.0f), 0);
    EXPECT_EQ(frame(1.0f / 60.0f), 1);
}

TEST_F(UpdateFixture, HugeNegativeFrameDoesNotOverflow)
{
    const float huge = std::numeric_limits<float>::max();
    EXPECT_EQ(frame(-huge), 0);
    EXPECT_EQ(frame(-huge), 0); // stays at the lowest count instead of wrapping round
    EXPECT_EQ(frame(1.0f), 0);
}

TEST_F(EngineFixture, UpdateBeforeInitializeIsRefused)
{
    make();
    int runs = 0;
    engine->addHook("VariadicUpdate", "t").call([&](Orlo::Engine&) { ++runs; });
    try {
        engine->update(1.0f);
        FAIL() << "update ran before initialize";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Engine::update called before Engine::initialize");
    }
    EXPECT_EQ(runs, 0);
    initialize();
    engine->update(1.0f);
    EXPECT_EQ(runs, 1);
}
} // namespace
} // namespace EngineTest
