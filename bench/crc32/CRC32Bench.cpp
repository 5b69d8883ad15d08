// Checksum throughput: the table path (CRC-32, zlib's polynomial), the SSE4.2 path (CRC-32C) and,
// where it is installed, zlib's own crc32 on the same bytes.
#include <orlo/CPUFeatures.hpp>
#include <orlo/CRC32.hpp>

#include <benchmark/benchmark.h>

#ifdef ORLO_BENCH_ZLIB
#include <zlib.h>
#endif

#include <random>
#include <string>

using Orlo::FastMath::CRC32;

namespace
{
const CRC32::Polynomial ZlibPolynomial = static_cast<CRC32::Polynomial>(0xEDB88320);

std::string data(std::size_t size)
{
    std::mt19937 engine(17);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(engine() & 0xFF);
    return bytes;
}

void run(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC32::calculateCRC(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void Table(benchmark::State& state)
{
    const std::string bytes = data(static_cast<std::size_t>(state.range(0)));
    CRC32::setPolynomial(ZlibPolynomial);
    run(state, bytes);
}

void Hardware(benchmark::State& state)
{
    if (!Orlo::CPUFeatures::hasSSE42()) {
        state.SkipWithError("no SSE4.2 on this processor");
        return;
    }
    const std::string bytes = data(static_cast<std::size_t>(state.range(0)));
    CRC32::setPolynomial(CRC32::Poly_CRC32C);
    run(state, bytes);
}

#ifdef ORLO_BENCH_ZLIB
void Zlib(benchmark::State& state)
{
    const std::string bytes = data(static_cast<std::size_t>(state.range(0)));
    CRC32::setPolynomial(ZlibPolynomial);
    const auto* start = reinterpret_cast<const Bytef*>(bytes.data());
    const auto length = static_cast<z_size_t>(bytes.size());
    if (crc32_z(0, start, length) != CRC32::calculateCRC(bytes)) {
        state.SkipWithError("zlib and the table path disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, start, length));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(Zlib)->RangeMultiplier(16)->Range(16, 1 << 20);
#endif

BENCHMARK(Table)->RangeMultiplier(16)->Range(16, 1 << 20);
BENCHMARK(Hardware)->RangeMultiplier(16)->Range(16, 1 << 20);
} // namespace

BENCHMARK_MAIN();
