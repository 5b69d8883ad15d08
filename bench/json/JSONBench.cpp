/*
 * Times how fast JSON documents are read and written by Orlo's serializer and by whichever of
 * RapidJSON, nlohmann and simdjson the build enables, and how fast two functions skip whitespace.
 * The rows are registered at run time: registerAll pairs the documents with the libraries and add
 * wraps each pair as a benchmark. The bodies get their input from text, which keeps loaded files
 * in memory, and report throughput through count. Reading rows parse inside the timed loop;
 * writing rows parse once before it, so that only the output is timed.
 */
#include "data/JSONSerializer.hpp"

#include <orlo/KVTree.hpp>
#include <orlo/Serializer.hpp>

#include <benchmark/benchmark.h>

#if defined(ORLO_BENCH_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#if defined(ORLO_BENCH_NLOHMANN)
#include <nlohmann/json.hpp>
#endif
#if defined(ORLO_BENCH_SIMDJSON)
#include <simdjson.h>
#endif

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Orlo::KVTree;

namespace
{
// One generated document: its name in the rows and its text as make_documents.py wrote it.
struct Document
{
    const char* row;
    // Both the file name below ORLO_BENCH_JSON_DOCUMENTS and the key under which text keeps the
    // content.
    const char* file;
};

const Document kRead[] = {
    {"numbers", "numbers.json"},
    {"posts-escaped", "posts-escaped.json"},
    {"posts-utf8", "posts-utf8.json"},
    {"config", "config.json"},
};
// Writing starts from the tree of a document; the posts are written from their UTF-8 form.
const Document kWrite[] = {
    {"numbers", "numbers.json"},
    {"posts", "posts-utf8.json"},
    {"config", "config.json"},
};

// Loads a document on first use and returns the kept copy afterwards. The reference holds only
// until a call loads another document, since growing the vector may move its strings. A body
// should therefore finish with one document before asking for a different one.
const std::string& text(const char* file)
{
    static std::vector<std::pair<std::string, std::string>> loaded;
    for (const auto& entry : loaded)
        if (entry.first == file)
            return entry.second;
    // Binary mode keeps the bytes as they are on disk, so the size that count uses is the size of
    // the file.
    std::ifstream in(std::string(ORLO_BENCH_JSON_DOCUMENTS) + "/" + file, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot open the generated document ") + file);
    std::ostringstream content;
    content << in.rdbuf();
    loaded.emplace_back(file, content.str());
    return loaded.back().second;
}

// Every row counts the bytes of the generated document, so rows of one document compare as
// documents per second whatever text each writer produces.
void count(benchmark::State& state, const std::string& input)
{
    // Ten iterations over a document of 2000 bytes count as 20000 bytes, even if a writer's own
    // output is longer or shorter.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void readOrlo(benchmark::State& state, const char* file)
{
    const std::string& input = text(file);
    const std::shared_ptr<Orlo::Serializer> json = Orlo::Serializer::JSON();
    for (auto _ : state) {
        // A fresh tree for each pass, so building and freeing it is part of the measured time.
        KVTree out;
        try {
            benchmark::DoNotOptimize(json->deserialize(out, input));
        } catch (const std::runtime_error& error) {
            // SkipWithError only marks the row as failed; the loop has to be left explicitly.
            state.SkipWithError(error.what());
            break;
        }
        benchmark::DoNotOptimize(out.getChildrenCount());
    }
    count(state, input);
}

// The tree is built once, with the compact serializer in both cases, because pretty affects only
// the output. A document that cannot be read fails the row before any timing starts.
void writeOrlo(benchmark::State& state, const char* file, bool pretty)
{
    const std::string& input = text(file);
    KVTree tree;
    try {
        Orlo::Serializer::JSON()->deserialize(tree, input);
    } catch (const std::runtime_error& error) {
        state.SkipWithError(error.what());
        return;
    }
    const std::shared_ptr<Orlo::Serializer> json = pretty ? Orlo::Serializer::PrettyJSON() : Orlo::Serializer::JSON();
    for (auto _ : state) {
        const std::string output = json->serialize(tree);
        benchmark::DoNotOptimize(output.data());
    }
    count(state, input);
}

#if defined(ORLO_BENCH_RAPIDJSON)
void readRapidJSON(benchmark::State& state, const char* file)
{
    const std::string& input = text(file);
    for (auto _ : state) {
        // Made anew in each pass, so that its allocations are timed as the tree's are in readOrlo.
        rapidjson::Document document;
        document.Parse(input.c_str(), input.size());
        if (document.HasParseError()) {
            state.SkipWithError("RapidJSON refused the document");
            break;
        }
        benchmark::DoNotOptimize(document.IsObject());
    }
    count(state, input);
}

template <typename Writer> void writeRapidJSON(benchmark::State& state, const char* file)
{
    const std::string& input = text(file);
    rapidjson::Document document;
    document.Parse(input.c_str(), input.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        // Only the pretty writer has SetIndent. The compile-time test drops the call for the plain
        // writer, which would not compile with it. Two spaces match the indent that writeNlohmann
        // asks for.
        if constexpr (!std::is_same_v<Writer, rapidjson::Writer<rapidjson::StringBuffer>>)
            writer.SetIndent(' ', 2);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    count(state, input);
}
#endif

#if defined(ORLO_BENCH_NLOHMANN)
void readNlohmann(benchmark::State& state, const char* file)
{
    const std::string& input = text(file);
    for (auto _ : state) {
        nlohmann::json document = nlohmann::json::parse(input);
        benchmark::DoNotOptimize(document.is_object());
    }
    count(state, input);
}

void writeNlohmann(benchmark::State& state, const char* file, bool pretty)
{
    const std::string& input = text(file);
    const nlohmann::json document = nlohmann::json::parse(input);
    for (auto _ : state) {
        // An indent of -1 makes dump write everything on one line; 2 puts members on lines of
        // their own.
        const std::string output = document.dump(pretty ? 2 : -1);
        benchmark::DoNotOptimize(output.data());
    }
    count(state, input);
}
#endif

#if defined(ORLO_BENCH_SIMDJSON)
// simdjson's DOM parser is meant to be kept and reused, so it is made once per row.
void readSimdjson(benchmark::State& state, const char* file)
{
    const std::string& input = text(file);
    // simdjson reads in blocks that may pass the end of the text, so it needs padding behind it.
    // The padded copy is made outside the loop and is not timed.
    const simdjson::padded_string padded(input);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the document");
            break;
        }
        benchmark::DoNotOptimize(root.is_object());
    }
    count(state, input);
}
#endif

// The places of the config document (indented) where the reader skips: after every opening bracket,
// comma and colon.
const std::vector<std::size_t>& skipPlaces()
{
    // Built on the first call and then shared by both skip rows. For the text "[1, 2]" the bracket
    // at 0 gives place 1 and the comma at 2 gives place 3.
    static const std::vector<std::size_t> places = [] {
        std::vector<std::size_t> found;
        const std::string& input = text("config.json");
        for (std::size_t at = 0; at < input.size(); ++at)
            if (input[at] == '{' || input[at] == '[' || input[at] == ',' || input[at] == ':')
                found.push_back(at + 1);
        return found;
    }();
    return places;
}

// Both variants are called through the same function pointer type, so the cost of the call is
// alike in the two rows.
void skip(benchmark::State& state, std::size_t (*run)(const char*, std::size_t))
{
    const std::string& input = text("config.json");
    const std::vector<std::size_t>& places = skipPlaces();
    for (auto _ : state) {
        std::size_t skipped = 0;
        // The length includes the terminating null that std::string keeps behind its text. A place
        // at the very end, equal to input.size(), therefore still has a length of 1.
        for (const std::size_t at : places)
            skipped += run(input.data() + at, input.size() + 1 - at);
        benchmark::DoNotOptimize(skipped);
    }
    // The number of places visited in one pass, not a rate.
    state.counters["skips"] = static_cast<double>(places.size());
    count(state, input);
}

// The body is captured by value because it runs only later, from RunSpecifiedBenchmarks, when this
// call has long returned.
void add(const std::string& name, std::function<void(benchmark::State&)> body)
{
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); })
        ->Unit(benchmark::kMicrosecond);
}

void registerAll()
{
    for (const Document& d : kRead) {
        // Gives names such as "read/numbers/orlo", so a name filter can pick out one document or
        // one library.
        const std::string row = std::string("read/") + d.row + "/";
        add(row + "orlo", [d](benchmark::State& s) { readOrlo(s, d.file); });
#if defined(ORLO_BENCH_RAPIDJSON)
        add(row + "rapidjson", [d](benchmark::State& s) { readRapidJSON(s, d.file); });
#endif
#if defined(ORLO_BENCH_NLOHMANN)
        add(row + "nlohmann", [d](benchmark::State& s) { readNlohmann(s, d.file); });
#endif
#if defined(ORLO_BENCH_SIMDJSON)
        add(row + "simdjson", [d](benchmark::State& s) { readSimdjson(s, d.file); });
#endif
    }
    for (const bool pretty : {false, true}) {
        for (const Document& d : kWrite) {
            const std::string row = std::string(pretty ? "write-indented/" : "write-compact/") + d.row + "/";
            add(row + "orlo", [d, pretty](benchmark::State& s) { writeOrlo(s, d.file, pretty); });
#if defined(ORLO_BENCH_RAPIDJSON)
            // The writer is a template argument, fixed at compile time, so the run-time flag has
            // to choose between two instantiations.
            if (pretty)
                add(row + "rapidjson",
                    [d](benchmark::State& s) { writeRapidJSON<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(s, d.file); });
            else
                add(row + "rapidjson",
                    [d](benchmark::State& s) { writeRapidJSON<rapidjson::Writer<rapidjson::StringBuffer>>(s, d.file); });
#endif
#if defined(ORLO_BENCH_NLOHMANN)
            add(row + "nlohmann", [d, pretty](benchmark::State& s) { writeNlohmann(s, d.file, pretty); });
#endif
        }
    }
    add("skip/config/scalar", [](benchmark::State& s) { skip(s, jsonWhitespaceRunScalar); });
    add("skip/config/vector", [](benchmark::State& s) { skip(s, jsonWhitespaceRunVector); });
}
} // namespace

int main(int argc, char** argv)
{
    // Initialize removes the flags it knows from argv, so whatever is left for the next check is a
    // mistake. The rows must be registered before RunSpecifiedBenchmarks, which runs only those it
    // finds.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
