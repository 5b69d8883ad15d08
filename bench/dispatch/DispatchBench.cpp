// Sending one message to N requesters, against the same N calls made by a plain loop over
// std::function and by the two common signal libraries; and the life of one entity.
#include <ombrix/Ombrix.hpp>

#include <benchmark/benchmark.h>
#include <boost/signals2/signal.hpp>
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr float Step = 1.0f / 33;

// What every receiver does, whatever carries the call: read the float payload and use it.
struct Sink
{
    float total = 0;
    void take(Ombrix::Message& message) { total += *boost::any_cast<float>(&message.payload); }
};

class Listener : public Ombrix::Component
{
public:
    explicit Listener(Sink& sink) : Component("Bench.Listener"), mSink(sink) {}
    // The same callable as the peers get, so that only the carrier differs.
    void addedToEntity() override
    {
        requestMessage("Orlo.Core.Update", [&sink = mSink](Ombrix::Message& message) { sink.take(message); }, false);
    }

private:
    Sink& mSink;
};

Ombrix::Message updateMessage()
{
    return Ombrix::Message(Ombrix::MessageType::Custom, nullptr, boost::any(Step));
}

void finish(benchmark::State& state, const Sink& sink)
{
    benchmark::DoNotOptimize(sink.total);
    state.counters["requesters"] = static_cast<double>(state.range(0));
}

// N listeners, each a component on its own entity.
struct World
{
    explicit World(Sink& sink, int listeners)
    {
        system.registerComponent("Bench.Listener", [&sink] { return new Listener(sink); });
        for (int i = 0; i < listeners; ++i) {
            const Ombrix::EntityId entity = system.createEntity();
            system.addComponent(entity, "Bench.Listener");
            system.finalizeEntity(entity);
        }
        id = system.getOrCreateId(Ombrix::NameKind::Message, "Orlo.Core.Update");
    }
    Ombrix::EntitySystem system;
    Ombrix::RequestId id = 0;
};

void OmbrixSendGlobalMessage(benchmark::State& state)
{
    Sink sink;
    World world(sink, static_cast<int>(state.range(0)));
    Ombrix::Message message = updateMessage();
    for (auto _ : state)
        world.system.sendGlobalMessage(world.id, message);
    finish(state, sink);
}

// The engine's own form: a name, and a payload copied into a fresh message every send.
void OmbrixSendGlobalMessageByName(benchmark::State& state)
{
    Sink sink;
    World world(sink, static_cast<int>(state.range(0)));
    const boost::any payload(Step);
    for (auto _ : state)
        world.system.sendGlobalMessage("Orlo.Core.Update", payload);
    finish(state, sink);
}

void PlainFunctionLoop(benchmark::State& state)
{
    Sink sink;
    std::vector<std::function<void(Ombrix::Message&)>> callbacks;
    for (int i = 0; i < state.range(0); ++i)
        callbacks.emplace_back([&sink](Ombrix::Message& message) { sink.take(message); });
    Ombrix::Message message = updateMessage();
    for (auto _ : state)
        for (auto& callback : callbacks)
            callback(message);
    finish(state, sink);
}

void BoostSignals2(benchmark::State& state)
{
    Sink sink;
    boost::signals2::signal<void(Ombrix::Message&)> signal;
    for (int i = 0; i < state.range(0); ++i)
        signal.connect([&sink](Ombrix::Message& message) { sink.take(message); });
    Ombrix::Message message = updateMessage();
    for (auto _ : state)
        signal(message);
    finish(state, sink);
}

void Sigcpp3(benchmark::State& state)
{
    Sink sink;
    sigc::signal<void(Ombrix::Message&)> signal;
    for (int i = 0; i < state.range(0); ++i)
        signal.connect([&sink](Ombrix::Message& message) { sink.take(message); });
    Ombrix::Message message = updateMessage();
    for (auto _ : state)
        signal.emit(message);
    finish(state, sink);
}

class Part : public Ombrix::Component
{
public:
    explicit Part(const char* name) : Component(name) {}
    void addedToEntity() override { requestMessage("Orlo.Core.Update", [](Ombrix::Message&) {}, false); }
};

// Create an entity, add three components from their factories, finalize it and destroy it.
void OmbrixEntityLifecycle(benchmark::State& state)
{
    Ombrix::EntitySystem system;
    for (const char* name : {"Bench.Body", "Bench.Sprite", "Bench.Brain"})
        system.registerComponent(name, [name] { return new Part(name); });
    for (auto _ : state) {
        const Ombrix::EntityId entity = system.createEntity();
        system.addComponent(entity, "Bench.Body");
        system.addComponent(entity, "Bench.Sprite");
        system.addComponent(entity, "Bench.Brain");
        benchmark::DoNotOptimize(system.finalizeEntity(entity));
        system.destroyEntity(entity);
    }
}
} // namespace

#define REQUESTERS Arg(0)->Arg(1)->Arg(10)->Arg(100)
BENCHMARK(OmbrixSendGlobalMessage)->REQUESTERS;
BENCHMARK(OmbrixSendGlobalMessageByName)->REQUESTERS;
BENCHMARK(PlainFunctionLoop)->REQUESTERS;
BENCHMARK(BoostSignals2)->REQUESTERS;
BENCHMARK(Sigcpp3)->REQUESTERS;
BENCHMARK(OmbrixEntityLifecycle);

BENCHMARK_MAIN();
