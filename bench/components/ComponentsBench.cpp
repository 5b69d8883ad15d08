// One fixed step's "Orlo.Core.Update" delivered to N script components through the entity
// system, against the floor: the same Update(float) called on N script objects of the same class
// in a plain loop with one reused context. Also the memory one script component costs.
#include <ombrix/Ombrix.hpp>
#include <orlo/Orlo.hpp>

#include <benchmark/benchmark.h>

#include <boost/any.hpp>

#include <malloc.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace AngelScript;

namespace
{
constexpr float Step = 1.0f / 33;

const char* const Script = R"(
class Mover : IComponent {
    Entity@ mEntity;
    float x = 0;
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ e) { @mEntity = e; }
    void Update(float dt) { x += dt; }
}
void setup() { RegisterEntity(Mover(), array<string>()); }
)";

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// An initialized engine with script components on, and the class "Mover" registered.
struct World
{
    World()
    {
        char program[] = "bench-components";
        char* argv[] = {program, nullptr};
        engine.initialize(1, argv);
        components = std::make_unique<Orlo::ScriptComponents>(engine);
        asIScriptEngine& scripts = engine.get<Orlo::ScriptEngine>()->getEngine();
        module = scripts.GetModule("bench", asGM_ALWAYS_CREATE);
        module->AddScriptSection("bench", Script, std::strlen(Script));
        if (module->Build() < 0)
            throw std::runtime_error("the benchmark's script does not build");
        asIScriptContext* context = scripts.CreateContext();
        context->Prepare(module->GetFunctionByDecl("void setup()"));
        context->Execute();
        context->Release();
    }
    ~World()
    {
        components.reset();
    }

    Ombrix::EntitySystem entities;
    Orlo::Engine engine{entities, 0};
    std::unique_ptr<Orlo::ScriptComponents> components;
    asIScriptModule* module = nullptr;
};

void ScriptComponentsUpdate(benchmark::State& state)
{
    World world;
    const auto count = static_cast<int>(state.range(0));
    const std::size_t before = heapInUse();
    for (int i = 0; i < count; ++i)
        world.entities.instantiateTemplate("Script.Mover");
    const std::size_t after = heapInUse();
    // Exactly what the engine's fixed step sends.
    for (auto _ : state)
        world.entities.sendGlobalMessage("Orlo.Core.Update", boost::any(Step));
    state.counters["components"] = count;
    state.counters["bytes_each"] = static_cast<double>(after - before) / count;
    state.SetItemsProcessed(state.iterations() * count);
}

void PlainContextLoop(benchmark::State& state)
{
    World world;
    const auto count = static_cast<int>(state.range(0));
    asIScriptEngine& scripts = world.engine.get<Orlo::ScriptEngine>()->getEngine();
    asITypeInfo* type = world.module->GetTypeInfoByName("Mover");
    asIScriptFunction* update = type->GetMethodByDecl("void Update(float)");
    const std::size_t before = heapInUse();
    std::vector<asIScriptObject*> objects;
    for (int i = 0; i < count; ++i)
        objects.push_back(static_cast<asIScriptObject*>(scripts.CreateScriptObject(type)));
    const std::size_t after = heapInUse();
    asIScriptContext* context = scripts.CreateContext();
    for (auto _ : state) {
        for (asIScriptObject* object : objects) {
            context->Prepare(update);
            context->SetObject(object);
            context->SetArgFloat(0, Step);
            context->Execute();
        }
    }
    context->Release();
    for (asIScriptObject* object : objects)
        object->Release();
    state.counters["components"] = count;
    state.counters["bytes_each"] = static_cast<double>(after - before) / count;
    state.SetItemsProcessed(state.iterations() * count);
}
} // namespace

BENCHMARK(ScriptComponentsUpdate)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(PlainContextLoop)->Arg(1)->Arg(100)->Arg(10000);

BENCHMARK_MAIN();
