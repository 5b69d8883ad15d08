// Checksum throughput of both paths of Orlo::FastMath::CRC32 beside the peers that do the same
// work: zlib's crc32_z (CRC-32, the polynomial 0xEDB88320) next to the table path, and ISA-L's
// crc32_iscsi (CRC-32C) next to the SSE4.2 path. Each peer is checked to agree with the library
// on the bytes before it is measured.
#include <orlo/CPUFeatures.hpp>
#include <orlo/CRC32.hpp>

#include <benchmark/benchmark.h>

#ifdef ORLO_BENCH_ZLIB
#include <zlib.h>
#endif
#ifdef ORLO_BENCH_ISAL
#include <isa-l/crc.h>
#endif

#include <cstdint>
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

void countBytes(benchmark::State& state, std::size_t size)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void run(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC32::calculateCRC(bytes));
    countBytes(state, bytes.size());
}

bool hardwareMissing(benchmark::State& state)
{
    if (Orlo::CPUFeatures::hasSSE42())
        return false;
    state.SkipWithError("no SSE4.2 on this processor");
    return true;
}

void Table(benchmark::State& state)
{
    const std::string bytes = data(static_cast<std::size_t>(state.range(0)));
    CRC32::setPolynomial(ZlibPolynomial);
    run(state, bytes);
}

void Hardware(benchmark::State& state)
{
    if (hardwareMissing(state))
        return;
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
    countBytes(state, bytes.size());
}
BENCHMARK(Zlib)->RangeMultiplier(16)->Range(16, 1 << 20);
#endif

#ifdef ORLO_BENCH_ISAL
// ISA-L takes the running value as it is and returns it without the final inversion, so the
// published CRC-32C is the inverse of crc32_iscsi started from 0xFFFFFFFF: the same work as
// calculateCRC, inversions included.
unsigned isalCRC32C(const std::string& bytes)
{
    auto* start = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    return ~crc32_iscsi(start, static_cast<int>(bytes.size()), 0xFFFFFFFF);
}

void Isal(benchmark::State& state)
{
    if (hardwareMissing(state))
        return;
    const std::string bytes = data(static_cast<std::size_t>(state.range(0)));
    CRC32::setPolynomial(CRC32::Poly_CRC32C);
    if (isalCRC32C(bytes) != CRC32::calculateCRC(bytes)) {
        state.SkipWithError("ISA-L and the SSE4.2 path disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(isalCRC32C(bytes));
    countBytes(state, bytes.size());
}
BENCHMARK(Isal)->RangeMultiplier(16)->Range(16, 1 << 20);
#endif

BENCHMARK(Table)->RangeMultiplier(16)->Range(16, 1 << 20);
BENCHMARK(Hardware)->RangeMultiplier(16)->Range(16, 1 << 20);
} // namespace

BENCHMARK_MAIN();
