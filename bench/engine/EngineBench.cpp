// Orlo::Engine::update with N components requesting "Orlo.Core.Update", at 60 frames per second
// of simulated time, next to the same dispatch sent straight through the entity system: the
// difference is what the engine itself costs per fixed step.
#include <ombrix/Ombrix.hpp>
#include <orlo/Orlo.hpp>

#include <benchmark/benchmark.h>

#include <boost/any.hpp>

#include <memory>
#include <vector>

namespace
{
constexpr float FrameTime = 1.0f / 60.0f;
constexpr float StepTime = 1.0f / 33.0f;

class Ticker : public Ombrix::Component
{
public:
    Ticker() : Ombrix::Component("Bench.Ticker") {}
    void addedToEntity() override { requestMessage("Orlo.Core.Update", &Ticker::tick, false); }
    void tick(const Ombrix::Message& message)
    {
        elapsed += boost::any_cast<float>(message.payload);
        ++ticks;
    }

    float elapsed = 0.0f;
    long long ticks = 0;
};

/// An initialized engine over an entity system holding `count` tickers, one per entity.
struct World
{
    explicit World(int count)
    {
        entities.registerComponent("Bench.Ticker", [] { return new Ticker; });
        for (int i = 0; i < count; ++i) {
            Ombrix::Component* component = entities.createComponent("Bench.Ticker");
            entities.addComponent(entities.createEntity(), component);
            tickers.push_back(static_cast<Ticker*>(component));
        }
        char program[] = "bench-engine";
        char* argv[] = {program, nullptr};
        engine = std::make_unique<Orlo::Engine>(entities, 0);
        engine->initialize(1, argv);
    }

    Ombrix::EntitySystem entities;
    std::vector<Ticker*> tickers;
    std::unique_ptr<Orlo::Engine> engine;
};

void setPerStepCounters(benchmark::State& state, long long steps, int components)
{
    const auto perUnit = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    state.counters["per_step"] = benchmark::Counter(static_cast<double>(steps), perUnit);
    state.counters["per_component"] = benchmark::Counter(static_cast<double>(steps) * components, perUnit);
}

// One frame of 1/60 s per iteration; about 0.55 fixed steps a frame.
void EngineUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    World world(count);
    for (auto _ : state)
        world.engine->update(FrameTime);
    const long long steps = world.tickers.front()->ticks;
    state.counters["steps_per_frame"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
    setPerStepCounters(state, steps, count);
}

// Frames of exactly one fixed step (1/33 s each, after the first): the time of a step together with
// the per-frame work, which EngineUpdateNoStep measures alone.
void EngineOneStepPerFrame(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    World world(count);
    world.engine->update(StepTime);
    for (auto _ : state)
        world.engine->update(StepTime);
    setPerStepCounters(state, world.tickers.front()->ticks, count);
}

// The fixed step's own message, sent by name as the engine's hook sends it, one per iteration.
void DispatchByName(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    World world(count);
    for (auto _ : state)
        world.entities.sendGlobalMessage("Orlo.Core.Update", boost::any(StepTime));
    setPerStepCounters(state, world.tickers.front()->ticks, count);
}

// The bare dispatch: a prepared message sent by id.
void DispatchById(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    World world(count);
    const Ombrix::RequestId id = world.entities.getOrCreateId(Ombrix::NameKind::Message, "Orlo.Core.Update");
    Ombrix::Message message(Ombrix::MessageType::Custom, nullptr, boost::any(StepTime));
    for (auto _ : state)
        world.entities.sendGlobalMessage(id, message);
    setPerStepCounters(state, world.tickers.front()->ticks, count);
}

// The bare dispatch with a message built for each send, as the engine's fixed-step hook builds it.
void DispatchByIdFreshMessage(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    World world(count);
    const Ombrix::RequestId id = world.entities.getOrCreateId(Ombrix::NameKind::Message, "Orlo.Core.Update");
    for (auto _ : state) {
        Ombrix::Message message(Ombrix::MessageType::Custom, nullptr, boost::any(StepTime));
        world.entities.sendGlobalMessage(id, message);
    }
    setPerStepCounters(state, world.tickers.front()->ticks, count);
}

// A frame with no fixed step due: the per-frame work alone ("VariadicUpdate", profiling block).
void EngineUpdateNoStep(benchmark::State& state)
{
    World world(1);
    for (auto _ : state)
        world.engine->update(0.0f);
    benchmark::DoNotOptimize(world.tickers.front()->ticks);
}
} // namespace

BENCHMARK(EngineUpdate)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(EngineOneStepPerFrame)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(DispatchByName)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(DispatchById)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(DispatchByIdFreshMessage)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(EngineUpdateNoStep);

BENCHMARK_MAIN();
