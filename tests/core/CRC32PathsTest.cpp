// Every way the checksum can run, each forced in turn, byte for byte against a bitwise reference:
// at every length up to past several blocks of each path, at every start alignment, with the
// running value carried over cuts; and the choice among them for made-up processors.
#include "core/CPUProbe.hpp"
#include "core/CRC32Paths.hpp"

#include "CRCReference.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace Paths = Orlo::FastMath::CRCPaths;
namespace Probe = Orlo::CPUProbe;
using Paths::Join;
using Paths::Path;

namespace
{
// The named polynomials, one drawn at random once, and two odd ones: x^32 + 1, and x^32 + x^31,
// which lacks the x^0 term that every useful polynomial has.
const std::uint32_t Polynomials[] = {CRCReference::CRC32C, CRCReference::CRC32, CRCReference::CRC32K, 0x9A6C9329u,
                                     0x80000000u, 1u};

// A buffer whose start is 64-byte aligned, so that `bytes + offset` has a known alignment, long
// enough for two blocks of the instruction path's longest streams and some.
struct Buffer
{
    alignas(64) unsigned char bytes[1 << 15];

    explicit Buffer(unsigned seed)
    {
        const std::string noise = CRCReference::noise(sizeof bytes, seed);
        std::memcpy(bytes, noise.data(), sizeof bytes);
    }
};

// A copy of `size` bytes, `offset` bytes into an allocation aligned to 64 bytes that ends with
// them: the sanitizer build then catches a path that reads a byte past the end (or, at offset 0,
// before the start), which the larger buffers around the data would hide.
class Exact
{
public:
    Exact(const unsigned char* source, std::size_t offset, std::size_t size)
        : mBase(static_cast<unsigned char*>(::operator new(offset + size, std::align_val_t(64)))), mData(mBase + offset)
    {
        if (size > 0)
            std::memcpy(mData, source, size);
    }
    ~Exact() { ::operator delete(mBase, std::align_val_t(64)); }
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;

    const unsigned char* data() const { return mData; }

private:
    unsigned char* mBase;
    unsigned char* mData;
};

// The register after each prefix of the data: entry n is the one after n bytes.
std::vector<std::uint32_t> prefixes(std::uint32_t poly, const unsigned char* data, std::size_t size)
{
    std::vector<std::uint32_t> registers{0xFFFFFFFF};
    for (std::size_t n = 0; n < size; ++n)
        registers.push_back(CRCReference::bitwiseRegister(poly, registers.back(), data + n, 1));
    return registers;
}

// One way to run a checksum: a path, and for the instruction path the way it joins its streams.
struct Way
{
    const char* name;
    Path path;
    Join join;
};

const Way Ways[] = {
    {"Table", Path::Table, Join::Lookup},
    {"InstructionJoinedByLookup", Path::Instruction, Join::Lookup},
    {"InstructionJoinedByMultiply", Path::Instruction, Join::CarrylessMultiply},
    {"Fold128", Path::Fold128, Join::Lookup},
    {"Fold512", Path::Fold512, Join::Lookup},
    {"Castagnoli512", Path::Castagnoli512, Join::Lookup},
};

void PrintTo(const Way& way, std::ostream* out)
{
    *out << way.name;
}

// What a way needs of the processor, said when it is skipped.
const char* needs(const Way& way)
{
    switch (way.path) {
    case Path::Table:
        return "nothing";
    case Path::Instruction:
        return way.join == Join::Lookup ? "SSE4.2" : "SSE4.2 and CLMUL";
    case Path::Fold128:
        return "CLMUL, SSSE3 and SSE4.1";
    case Path::Fold512:
    case Path::Castagnoli512:
        return "AVX-512 Foundation and VPCLMULQDQ, with the operating system saving the AVX-512 registers";
    }
    return "?";
}

// The way, with what it needs built for one polynomial as setPolynomial builds it.
class Runner
{
public:
    Runner(const Way& way, std::uint32_t poly)
        : mWay(way), mSlices(Paths::makeSlices(poly)), mFold(Paths::makeFoldConstants(poly))
    {
    }

    // Runs `size` bytes through the running value `crc`.
    std::uint32_t run(const unsigned char* data, std::size_t size, std::uint32_t crc) const
    {
        switch (mWay.path) {
        case Path::Table:
            return Paths::software(*mSlices, data, size, crc);
        case Path::Instruction:
            return Paths::hardware(data, size, crc, mWay.join);
        case Path::Fold128:
            return Paths::fold128(mFold, data, size, crc);
        case Path::Fold512:
            return Paths::fold512(mFold, data, size, crc);
        case Path::Castagnoli512:
            return Paths::castagnoli512(mFold, data, size, crc);
        }
        return 0;
    }

    // The checksum: started from 0xFFFFFFFF, inverted at the end.
    std::uint32_t checksum(const unsigned char* data, std::size_t size) const
    {
        return ~run(data, size, 0xFFFFFFFF);
    }

private:
    Way mWay;
    std::unique_ptr<Paths::Slices> mSlices;
    Paths::FoldConstants mFold;
};

class CRCPath : public testing::TestWithParam<Way>
{
protected:
    void SetUp() override
    {
        for (std::uint32_t poly : Polynomials)
            if (serves(poly))
                mPolynomials.push_back(poly);
        const Probe::Processor& host = Probe::host();
        const bool clmul = GetParam().join == Join::Lookup || host.has({Probe::Bit_CLMUL});
        if (!Paths::runs(GetParam().path, mPolynomials.front(), host) || !clmul)
            GTEST_SKIP() << GetParam().name << " needs " << needs(GetParam()) << ", which this processor lacks";
    }

    // Whether the way is meant for `poly`: the instruction computes CRC-32C alone.
    bool serves(std::uint32_t poly) const
    {
        const Path path = GetParam().path;
        return poly == Paths::Castagnoli || (path != Path::Instruction && path != Path::Castagnoli512);
    }

    std::vector<std::uint32_t> mPolynomials;
};

// Lengths past 4200 where the instruction path changes block size: around one and two blocks of
// three of its longest streams, and around all its block sizes at once.
std::vector<std::size_t> longLengths()
{
    std::vector<std::size_t> sizes;
    std::size_t all = 0;
    for (std::size_t length : Paths::StreamLengths)
        all += 3 * length;
    for (std::size_t block : {3 * Paths::StreamLengths[0], 6 * Paths::StreamLengths[0], all})
        for (std::size_t size : {block - 9, block - 1, block, block + 1, block + 15, block + 63})
            sizes.push_back(size);
    return sizes;
}
} // namespace

TEST_P(CRCPath, PublishedCheckValues)
{
    struct Case
    {
        std::uint32_t poly;
        std::uint32_t crc;
    };
    const unsigned char check[] = "123456789";
    for (const Case& c : {Case{CRCReference::CRC32C, 0xE3069283}, Case{CRCReference::CRC32, 0xCBF43926},
                          Case{CRCReference::CRC32K, 0x2D3DD0AE}})
        if (serves(c.poly)) {
            EXPECT_EQ(Runner(GetParam(), c.poly).checksum(check, 9), c.crc) << std::hex << c.poly;
        }
}

TEST_P(CRCPath, AgreesWithTheBitwiseReferenceAtEveryLength)
{
    // Every length to 4200 ends in every part of every path: short data, the single lanes and
    // the tails of each register width, one loop iteration and many, at any alignment mod 16.
    static const Buffer buffer(4);
    const std::vector<std::size_t> longer = longLengths();
    for (std::uint32_t poly : mPolynomials) {
        const Runner runner(GetParam(), poly);
        for (std::size_t offset : {0, 3, 13}) {
            const unsigned char* data = buffer.bytes + offset;
            const std::vector<std::uint32_t> expected = prefixes(poly, data, 4200);
            for (std::size_t size = 0; size <= 4200; ++size)
                ASSERT_EQ(runner.checksum(Exact(data, offset, size).data(), size), ~expected[size])
                    << std::hex << poly << std::dec << " offset " << offset << " size " << size;
            for (std::size_t size : longer) {
                ASSERT_LE(offset + size, sizeof buffer.bytes);
                ASSERT_EQ(runner.checksum(data, size), CRCReference::bitwise(poly, data, size))
                    << std::hex << poly << std::dec << " offset " << offset << " size " << size;
            }
        }
    }
}

TEST_P(CRCPath, AgreesAtEveryStartAlignment)
{
    // Every start within a 64-byte line, for every length that ends short of, at, or past one to
    // four registers of 64 bytes.
    static const Buffer buffer(5);
    for (std::uint32_t poly : mPolynomials) {
        const Runner runner(GetParam(), poly);
        for (std::size_t offset = 0; offset < 64; ++offset) {
            const unsigned char* data = buffer.bytes + offset;
            const std::vector<std::uint32_t> expected = prefixes(poly, data, 320);
            for (std::size_t size = 0; size <= 320; ++size)
                ASSERT_EQ(runner.checksum(Exact(data, offset, size).data(), size), ~expected[size])
                    << std::hex << poly << std::dec << " offset " << offset << " size " << size;
        }
    }
}

TEST_P(CRCPath, CarriesTheRunningValueOverCuts)
{
    // A checksum run in pieces equals the one of the whole: each piece starts from the value the
    // one before left, at whatever alignment its cut gives it.
    static const Buffer buffer(6);
    const unsigned char* data = buffer.bytes + 1;
    for (std::uint32_t poly : mPolynomials) {
        const Runner runner(GetParam(), poly);
        for (std::size_t size : {61, 1000}) {
            const std::uint32_t whole = CRCReference::bitwise(poly, data, size);
            for (std::size_t cut = 0; cut <= size; ++cut) {
                const std::uint32_t head = runner.run(data, cut, 0xFFFFFFFF);
                ASSERT_EQ(~runner.run(data + cut, size - cut, head), whole)
                    << std::hex << poly << std::dec << " size " << size << " cut " << cut;
            }
        }
        // Pieces of 0, 1, 2, ... bytes one after the other, to 4200 bytes.
        std::uint32_t running = 0xFFFFFFFF;
        std::size_t done = 0;
        for (std::size_t piece = 0; done + piece <= 4200; done += piece++)
            running = runner.run(data + done, piece, running);
        EXPECT_EQ(~running, CRCReference::bitwise(poly, data, done)) << std::hex << poly;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CRCPath, testing::ValuesIn(Ways),
                         [](const testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

TEST(CRCTable, KnownEntriesAndCheckValues)
{
    // Entries of the table that zlib publishes for its polynomial.
    const Paths::Table table = Paths::makeTable(CRCReference::CRC32);
    EXPECT_EQ(table[0], 0x00000000u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
    for (std::uint32_t entry : Paths::makeTable(0))
        EXPECT_EQ(entry, 0u);
}

TEST(CRCTable, SliceKIsAByteFollowedByKZeros)
{
    for (std::uint32_t poly : Polynomials) {
        const auto slices = Paths::makeSlices(poly);
        EXPECT_EQ((*slices)[0], Paths::makeTable(poly)) << std::hex << poly;
        unsigned char bytes[16] = {};
        for (std::size_t k = 0; k < slices->size(); ++k)
            for (unsigned n = 0; n < 256; ++n) {
                bytes[0] = static_cast<unsigned char>(n);
                ASSERT_EQ((*slices)[k][n], CRCReference::bitwiseRegister(poly, 0, bytes, k + 1))
                    << std::hex << poly << std::dec << " slice " << k << " byte " << n;
            }
    }
}

namespace
{
// A made-up processor: its feature bits and the register state its operating system saves.
Probe::Processor processor(std::initializer_list<Probe::FeatureBit> bits, std::uint64_t savedState)
{
    Probe::Processor result{{0, 0}, savedState};
    for (Probe::FeatureBit bit : bits)
        result.flags[bit / 64] |= std::uint64_t(1) << (bit % 64);
    return result;
}
} // namespace

TEST(CRCPathChoice, WidestPathTheProcessorAndItsSystemRun)
{
    using namespace Probe;
    const std::uint64_t avx512State = State_X87 | State_SSE | State_AVX | State_AVX512;
    struct Case
    {
        const char* processor;
        Processor cpu;
        Path castagnoli; // for CRC-32C
        Path other;      // for every other polynomial
    };
    const Case cases[] = {
        {"no extension at all", processor({}, 0), Path::Table, Path::Table},
        {"SSE4.2 without CLMUL", processor({Bit_SSSE3, Bit_SSE41, Bit_SSE42}, 0), Path::Instruction, Path::Table},
        {"CLMUL", processor({Bit_SSSE3, Bit_SSE41, Bit_SSE42, Bit_CLMUL}, 0), Path::Instruction, Path::Fold128},
        {"CLMUL without SSE4.1", processor({Bit_SSSE3, Bit_CLMUL}, 0), Path::Table, Path::Table},
        {"AVX-512 and VPCLMULQDQ",
         processor({Bit_SSSE3, Bit_SSE41, Bit_SSE42, Bit_CLMUL, Bit_AVX, Bit_AVX2, Bit_AVX512F, Bit_VPCLMULQDQ,
                    Bit_OSXSAVE},
                   avx512State),
         Path::Castagnoli512, Path::Fold512},
        {"AVX-512 whose registers the system does not save",
         processor({Bit_SSSE3, Bit_SSE41, Bit_SSE42, Bit_CLMUL, Bit_AVX, Bit_AVX2, Bit_AVX512F, Bit_VPCLMULQDQ,
                    Bit_OSXSAVE},
                   State_X87 | State_SSE | State_AVX),
         Path::Instruction, Path::Fold128},
        {"AVX-512 without OSXSAVE (XGETBV not enabled)",
         processor({Bit_SSSE3, Bit_SSE41, Bit_SSE42, Bit_CLMUL, Bit_AVX, Bit_AVX2, Bit_AVX512F, Bit_VPCLMULQDQ}, 0),
         Path::Instruction, Path::Fold128},
        {"AVX-512 without VPCLMULQDQ",
         processor({Bit_SSSE3, Bit_SSE41, Bit_SSE42, Bit_CLMUL, Bit_AVX, Bit_AVX2, Bit_AVX512F, Bit_OSXSAVE},
                   avx512State),
         Path::Instruction, Path::Fold128},
        {"VPCLMULQDQ on AVX2 alone",
         processor({Bit_SSSE3, Bit_SSE41, Bit_SSE42, Bit_CLMUL, Bit_AVX, Bit_AVX2, Bit_VPCLMULQDQ, Bit_OSXSAVE},
                   avx512State),
         Path::Instruction, Path::Fold128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processor);
        EXPECT_STREQ(Paths::name(Paths::choosePath(CRCReference::CRC32C, c.cpu)), Paths::name(c.castagnoli));
        for (std::uint32_t poly : {CRCReference::CRC32, CRCReference::CRC32K, 0x9A6C9329u})
            EXPECT_STREQ(Paths::name(Paths::choosePath(poly, c.cpu)), Paths::name(c.other)) << std::hex << poly;
    }
}

TEST(CRCPathChoice, HostChoiceIsTheExpectedOne)
{
    // The runs under emulated processors say which paths their processor model should get, as
    // "CRC-32C path,other path".
    const char* expected = std::getenv("ORLO_EXPECTED_CRC_PATHS");
    if (expected == nullptr)
        GTEST_SKIP() << "ORLO_EXPECTED_CRC_PATHS is set only by the runs under emulated processors";
    const Probe::Processor& host = Probe::host();
    EXPECT_EQ(std::string(Paths::name(Paths::choosePath(CRCReference::CRC32C, host))) + "," +
                  Paths::name(Paths::choosePath(CRCReference::CRC32, host)),
              expected);
}
