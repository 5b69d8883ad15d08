#include "data/JSONSerializer.hpp"

#include <orlo/KVTree.hpp>
#include <orlo/Serializer.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

using Orlo::KVTree;

namespace
{
KVTree named(const std::string& name, const KVTree& value)
{
    KVTree node(value);
    node.setName(name);
    return node;
}

// A level file of the kind a game keeps: `count` entities with a name, an id, a position, flags and
// a few properties. 1500 entities give about 300 KiB of indented text.
KVTree level(int count)
{
    KVTree entities;
    entities.setType(KVTree::Type_Array);
    for (int i = 0; i < count; ++i) {
        KVTree position;
        position.setType(KVTree::Type_Array);
        position.addChild(KVTree(i * 1.25));
        position.addChild(KVTree(-i * 0.5));
        position.addChild(KVTree(0.001 * i));
        KVTree tags;
        tags.setType(KVTree::Type_Array);
        tags.addChild(KVTree("solid"));
        tags.addChild(KVTree(i % 3 == 0 ? "enemy" : "prop"));
        const KVTree properties(std::vector<KVTree>{named("health", 100 + i % 50), named("speed", 3.5),
                                                    named("script", KVTree("scripts/actor_" + std::to_string(i % 20) + ".as")),
                                                    named("visible", true), named("parent", KVTree())});
        entities.addChild(KVTree(std::vector<KVTree>{named("name", KVTree("entity \"" + std::to_string(i) + "\"")),
                                                     named("id", i), named("position", position),
                                                     named("tags", tags), named("properties", properties)}));
    }
    return KVTree(std::vector<KVTree>{named("version", 3), named("entities", entities)});
}

const KVTree& document()
{
    static const KVTree tree = level(1500);
    return tree;
}

const std::string& text(bool pretty)
{
    static const std::string compact = Orlo::Serializer::JSON()->serialize(document());
    static const std::string indented = Orlo::Serializer::PrettyJSON()->serialize(document());
    return pretty ? indented : compact;
}

void read(benchmark::State& state)
{
    const std::string& input = text(state.range(0) != 0);
    const std::shared_ptr<Orlo::Serializer> json = Orlo::Serializer::JSON();
    for (auto _ : state) {
        KVTree out;
        benchmark::DoNotOptimize(json->deserialize(out, input));
        benchmark::DoNotOptimize(out.getChildrenCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["KiB"] = static_cast<double>(input.size()) / 1024.0;
}

void write(benchmark::State& state)
{
    const bool pretty = state.range(0) != 0;
    const std::shared_ptr<Orlo::Serializer> json = pretty ? Orlo::Serializer::PrettyJSON() : Orlo::Serializer::JSON();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string output = json->serialize(document());
        size = output.size();
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The places of the indented text where the reader skips: after every opening bracket, comma and colon.
const std::vector<std::size_t>& skipPlaces()
{
    static const std::vector<std::size_t> places = [] {
        std::vector<std::size_t> found;
        const std::string& input = text(true);
        for (std::size_t at = 0; at < input.size(); ++at)
            if (input[at] == '{' || input[at] == '[' || input[at] == ',' || input[at] == ':')
                found.push_back(at + 1);
        return found;
    }();
    return places;
}

// Every skip of the indented text, with the kind of whitespace run given as the template argument.
template <std::size_t (*Run)(const char*, std::size_t)> void skip(benchmark::State& state)
{
    const std::string& input = text(true);
    const std::vector<std::size_t>& places = skipPlaces();
    for (auto _ : state) {
        std::size_t skipped = 0;
        for (const std::size_t at : places)
            skipped += Run(input.data() + at, input.size() + 1 - at);
        benchmark::DoNotOptimize(skipped);
    }
    state.counters["skips"] = static_cast<double>(places.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
} // namespace

BENCHMARK(read)->ArgName("pretty")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(write)->ArgName("pretty")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(skip, jsonWhitespaceRunScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(skip, jsonWhitespaceRunVector)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
