// Checksum throughput of Orlo::FastMath::CRC32 beside the peers that do the same work: ISA-L's
// crc32_iscsi (CRC-32C) and crc32_gzip_refl (CRC-32, the polynomial 0xEDB88320), and zlib's
// crc32_z (CRC-32). The library runs through its public interface, on the path it chose for the
// processor, for three polynomials; each of its paths that the processor runs is measured on its
// own as well. Every peer and every path is checked to agree with the library on the bytes before
// it is measured.
#include <orlo/CRC32.hpp>

#include "core/CRC32Paths.hpp"

#include <benchmark/benchmark.h>

#ifdef ORLO_BENCH_ZLIB
#include <zlib.h>
#endif
#ifdef ORLO_BENCH_ISAL
#include <isa-l/crc.h>
#endif
#ifdef ORLO_BENCH_ISAL_KERNELS
// Exported by ISA-L but not declared in its header: the kernels its dispatch picks on processors
// without AVX-512, with the interface of the functions they serve.
extern "C" std::uint32_t crc32_gzip_refl_by8(std::uint32_t crc, const unsigned char* buffer, std::uint64_t length);
extern "C" unsigned int crc32_iscsi_01(unsigned char* buffer, int length, unsigned int crc);
#endif

#include <cstdint>
#include <memory>
#include <random>
#include <string>

using Orlo::FastMath::CRC32;
namespace Paths = Orlo::FastMath::CRCPaths;

namespace
{
const std::size_t Sizes[] = {16, 64, 256, 1024, 4096, 1 << 20};

struct Polynomial
{
    const char* name;
    std::uint32_t value;
};

const Polynomial Polynomials[] = {
    {"CRC32C", Paths::Castagnoli},
    {"CRC32", 0xEDB88320},
    {"CRC32K", 0xEB31D82E},
};

std::string data(std::size_t size)
{
    std::mt19937 engine(17);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(engine() & 0xFF);
    return bytes;
}

const unsigned char* bytesOf(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Measures `checksum`, one checksum of a whole string with the final inversion included, on
// `size` bytes, once it has given what the library gives with `poly`. A template, so that the
// call is as direct for every row as it is for a program's own.
template <typename Checksum>
void measure(benchmark::State& state, std::uint32_t poly, std::size_t size, const Checksum& checksum)
{
    const std::string bytes = data(size);
    CRC32::setPolynomial(static_cast<CRC32::Polynomial>(poly));
    if (checksum(bytes) != CRC32::calculateCRC(bytes)) {
        state.SkipWithError("disagrees with the library");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(checksum(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

template <typename Checksum>
void add(const std::string& name, std::uint32_t poly, const Checksum& checksum)
{
    for (std::size_t size : Sizes)
        benchmark::RegisterBenchmark((name + "/" + std::to_string(size)).c_str(),
                                     [=](benchmark::State& state) { measure(state, poly, size, checksum); });
}


// One path forced, with what it needs built for the polynomial as setPolynomial would.
auto forced(Paths::Path path, std::uint32_t poly)
{
    const auto slices = std::shared_ptr<const Paths::Slices>(Paths::makeSlices(poly));
    const auto fold = std::make_shared<const Paths::FoldConstants>(Paths::makeFoldConstants(poly));
    const Paths::Join join = Paths::bestJoin();
    return [=](const std::string& bytes) -> unsigned {
        const unsigned char* start = bytesOf(bytes);
        const std::size_t size = bytes.size();
        switch (path) {
        case Paths::Path::Table:
            return ~Paths::software(*slices, start, size, 0xFFFFFFFF);
        case Paths::Path::Instruction:
            return ~Paths::hardware(start, size, 0xFFFFFFFF, join);
        case Paths::Path::Fold128:
            return ~Paths::fold128(*fold, start, size, 0xFFFFFFFF);
        case Paths::Path::Fold512:
            return ~Paths::fold512(*fold, start, size, 0xFFFFFFFF);
        case Paths::Path::Castagnoli512:
            return ~Paths::castagnoli512(*fold, start, size, 0xFFFFFFFF);
        }
        return 0;
    };
}
} // namespace

int main(int argc, char** argv)
{
    for (const Polynomial& poly : Polynomials)
        add(std::string("Library/") + poly.name, poly.value,
            [](const std::string& bytes) { return CRC32::calculateCRC(bytes); });

    for (const Polynomial& poly : Polynomials)
        for (Paths::Path path : {Paths::Path::Table, Paths::Path::Instruction, Paths::Path::Fold128,
                                 Paths::Path::Fold512, Paths::Path::Castagnoli512})
            if (Paths::runs(path, poly.value, Orlo::CPUProbe::host()))
                add(std::string("Path/") + Paths::name(path) + "/" + poly.name, poly.value, forced(path, poly.value));

#ifdef ORLO_BENCH_ISAL
    // ISA-L's crc32_iscsi takes the running value as it is and returns it without the final
    // inversion, so the published CRC-32C is the inverse of crc32_iscsi started from 0xFFFFFFFF;
    // crc32_gzip_refl inverts on the way in and out, as zlib does. The same work as
    // calculateCRC, inversions included.
    add("Isal/crc32_iscsi", Paths::Castagnoli, [](const std::string& bytes) {
        auto* start = const_cast<unsigned char*>(bytesOf(bytes));
        return ~crc32_iscsi(start, static_cast<int>(bytes.size()), 0xFFFFFFFF);
    });
    add("Isal/crc32_gzip_refl", 0xEDB88320, [](const std::string& bytes) {
        return static_cast<unsigned>(crc32_gzip_refl(0, bytesOf(bytes), bytes.size()));
    });
#endif
#ifdef ORLO_BENCH_ISAL_KERNELS
    const Orlo::CPUProbe::Processor& host = Orlo::CPUProbe::host();
    if (host.has({Orlo::CPUProbe::Bit_SSE42}))
        add("IsalKernel/crc32_iscsi_01", Paths::Castagnoli, [](const std::string& bytes) {
            auto* start = const_cast<unsigned char*>(bytesOf(bytes));
            return ~crc32_iscsi_01(start, static_cast<int>(bytes.size()), 0xFFFFFFFF);
        });
    if (Paths::runs(Paths::Path::Fold128, 0xEDB88320, host))
        add("IsalKernel/crc32_gzip_refl_by8", 0xEDB88320, [](const std::string& bytes) {
            return static_cast<unsigned>(crc32_gzip_refl_by8(0, bytesOf(bytes), bytes.size()));
        });
#endif
#ifdef ORLO_BENCH_ZLIB
    add("Zlib/crc32_z", 0xEDB88320, [](const std::string& bytes) {
        return static_cast<unsigned>(crc32_z(0, bytesOf(bytes), static_cast<z_size_t>(bytes.size())));
    });
#endif

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
