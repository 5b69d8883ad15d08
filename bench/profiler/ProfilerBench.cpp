// Cost of opening and closing a profiling group that already exists, against a bare pair of
// clock reads (the profiler reads the clock once on opening and once on closing). Every global
// allocation of the process, the library's included, is counted, and reported per iteration.
#include <orlo/Profiling.hpp>
#include <orlo/Time.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

// Counted by the replaced global operator new (CountingNew.cpp).
extern std::atomic<long long> gAllocations;

namespace
{
// Opens and closes the group once so that its node exists, then counts what the loop allocates.
class AllocationCount
{
public:
    explicit AllocationCount(benchmark::State& state) : mState(state), mStart(gAllocations.load()) {}
    ~AllocationCount()
    {
        mState.counters["allocs/iter"] =
            benchmark::Counter(double(gAllocations.load() - mStart), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& mState;
    long long mStart;
};

void BareClockPair(benchmark::State& state)
{
    AllocationCount count(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Orlo::Time::ClockImpl::now());
        benchmark::DoNotOptimize(Orlo::Time::ClockImpl::now());
    }
}
BENCHMARK(BareClockPair);

void BlockKnownRoot(benchmark::State& state)
{
    Orlo::Profiling::reset();
    const std::string name = "Bench.Root";
    { Orlo::Profiling::Block warm(name); }
    AllocationCount count(state);
    for (auto _ : state) {
        Orlo::Profiling::Block block(name);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BlockKnownRoot);

void BlockKnownRootFromLiteral(benchmark::State& state)
{
    // "Engine::update" is what the engine opens every frame; it fits the string's inline buffer.
    Orlo::Profiling::reset();
    { Orlo::Profiling::Block warm("Engine::update"); }
    AllocationCount count(state);
    for (auto _ : state) {
        Orlo::Profiling::Block block("Engine::update");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BlockKnownRootFromLiteral);

void BlockKnownChild(benchmark::State& state)
{
    Orlo::Profiling::reset();
    const std::string parent = "Bench.Frame", child = "Bench.Child";
    // A parent with a few known children, so the child list is searched on every closing.
    Orlo::Profiling::Block frame(parent);
    for (const char* sibling : {"Bench.A", "Bench.B", "Bench.C"})
        Orlo::Profiling::Block warm(sibling);
    { Orlo::Profiling::Block warm(child); }
    {
        AllocationCount count(state);
        for (auto _ : state) {
            Orlo::Profiling::Block block(child);
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BlockKnownChild);

void StartEndById(benchmark::State& state)
{
    Orlo::Profiling::reset();
    const unsigned short id = Orlo::Profiling::getId("Bench.ById");
    Orlo::Profiling::start(id);
    Orlo::Profiling::end(id);
    AllocationCount count(state);
    for (auto _ : state) {
        Orlo::Profiling::start(id);
        Orlo::Profiling::end(id);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(StartEndById);

void BlockKnownRootFromLongLiteral(benchmark::State& state)
{
    // A name past the inline buffer: the std::string that the call builds from the literal is the
    // caller's allocation, made before the profiler is reached.
    Orlo::Profiling::reset();
    { Orlo::Profiling::Block warm("Bench.A.Rather.Long.Group.Name"); }
    AllocationCount count(state);
    for (auto _ : state) {
        Orlo::Profiling::Block block("Bench.A.Rather.Long.Group.Name");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BlockKnownRootFromLongLiteral);

void FirstOpeningOfNewGroups(benchmark::State& state)
{
    // For contrast, and as a check that the counter sees the library's allocations: every
    // iteration creates a node (after reset, the names are known but the nodes are not).
    const std::string name = "Bench.Fresh";
    AllocationCount count(state);
    for (auto _ : state) {
        Orlo::Profiling::reset();
        Orlo::Profiling::Block block(name);
    }
}
BENCHMARK(FirstOpeningOfNewGroups);
} // namespace

BENCHMARK_MAIN();
