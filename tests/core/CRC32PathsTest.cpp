// The instruction path, with either way of joining its streams, and the table path, byte for
// byte, at every start alignment and over lengths that end in every part of each path.
#include <orlo/CPUFeatures.hpp>

#include "core/CRC32Paths.hpp"

#include "CRCReference.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Paths = Orlo::FastMath::CRCPaths;
using Paths::Join;

namespace
{
std::uint32_t viaTable(const Paths::Slices& slices, const unsigned char* data, std::size_t size)
{
    return ~Paths::software(slices, data, size, 0xFFFFFFFF);
}

std::uint32_t viaHardware(Join join, const unsigned char* data, std::size_t size)
{
    return ~Paths::hardware(data, size, 0xFFFFFFFF, join);
}

// A buffer whose start is 64-byte aligned, so that `data + offset` has a known alignment, long
// enough for two blocks of the longest streams and some.
struct Buffer
{
    alignas(64) unsigned char bytes[1 << 15];

    explicit Buffer(unsigned seed)
    {
        const std::string noise = CRCReference::noise(sizeof bytes, seed);
        std::memcpy(bytes, noise.data(), sizeof bytes);
    }
};

// Lengths that end in each part of the instruction path: the single stream and its 4-, 2- and
// 1-byte tails, exactly at and around each stream length's block of three, two blocks, and all
// block sizes at once.
std::vector<std::size_t> pathLengths()
{
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 80; ++size)
        sizes.push_back(size);
    std::size_t all = 0;
    for (std::size_t length : Paths::StreamLengths) {
        for (std::size_t block : {3 * length, 6 * length})
            for (std::size_t size : {block - 9, block - 1, block, block + 1, block + 7, block + 8, block + 15})
                sizes.push_back(size);
        all += 3 * length;
    }
    sizes.push_back(all);
    sizes.push_back(all + 63);
    return sizes;
}

// The joins this processor can run; the multiply only with CLMUL.
std::vector<Join> availableJoins()
{
    std::vector<Join> joins{Join::Lookup};
    if (Orlo::CPUFeatures::hasCLMUL())
        joins.push_back(Join::CarrylessMultiply);
    return joins;
}

// What this processor cannot run of the instruction path, said by a test once it checked the rest.
std::string unavailablePaths()
{
    if (!Orlo::CPUFeatures::hasSSE42())
        return "no SSE4.2 on this processor: the instruction path was not checked";
    if (!Orlo::CPUFeatures::hasCLMUL())
        return "no CLMUL on this processor: the carry-less multiply join was not checked";
    return "";
}

const char* name(Join join)
{
    return join == Join::Lookup ? "lookup" : "carry-less multiply";
}

const std::uint32_t Polynomials[] = {CRCReference::CRC32C, CRCReference::CRC32, CRCReference::CRC32K, 0x80000000u,
                                     1u};
} // namespace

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

    const unsigned char check[] = "123456789";
    EXPECT_EQ(viaTable(*Paths::makeSlices(CRCReference::CRC32C), check, 9), 0xE3069283u);
    EXPECT_EQ(viaTable(*Paths::makeSlices(CRCReference::CRC32), check, 9), 0xCBF43926u);
    const unsigned char sixteen[] = "1234567890abcdef"; // one whole step of the sliced loop
    EXPECT_EQ(viaTable(*Paths::makeSlices(CRCReference::CRC32), sixteen, 16),
              CRCReference::bitwise(CRCReference::CRC32, sixteen, 16));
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

TEST(CRCTable, AgreesWithTheBitwiseReference)
{
    static const Buffer buffer(4);
    for (std::uint32_t poly : Polynomials) {
        const auto slices = Paths::makeSlices(poly);
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t size : {0, 1, 2, 3, 5, 15, 16, 17, 31, 32, 33, 47, 48, 1000, 4099}) {
                const unsigned char* data = buffer.bytes + offset;
                ASSERT_EQ(viaTable(*slices, data, size), CRCReference::bitwise(poly, data, size))
                    << std::hex << poly << std::dec << " offset " << offset << " size " << size;
            }
    }
}

TEST(CRCHardware, AgreesWithTheTableAtEveryAlignment)
{
    if (!Orlo::CPUFeatures::hasSSE42())
        GTEST_SKIP() << "no SSE4.2 on this processor";
    static const Buffer buffer(5);
    const auto slices = Paths::makeSlices(CRCReference::CRC32C);
    const std::vector<std::size_t> sizes = pathLengths();
    for (Join join : availableJoins())
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t size : sizes) {
                ASSERT_LE(offset + size, sizeof buffer.bytes);
                const unsigned char* data = buffer.bytes + offset;
                ASSERT_EQ(viaHardware(join, data, size), viaTable(*slices, data, size))
                    << name(join) << " offset " << offset << " size " << size;
            }
    const unsigned char check[] = "123456789";
    for (Join join : availableJoins())
        EXPECT_EQ(viaHardware(join, check, 9), 0xE3069283u) << name(join);
    if (const std::string skipped = unavailablePaths(); !skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST(CRCHardware, JoinsAgreeWithTheBitwiseReference)
{
    // Independent of the table path: data long enough for blocks of every stream length.
    if (!Orlo::CPUFeatures::hasSSE42())
        GTEST_SKIP() << "no SSE4.2 on this processor";
    static const Buffer buffer(7);
    for (Join join : availableJoins())
        for (std::size_t size : {std::size_t(192), std::size_t(12288 + 3072 + 768 + 192 + 13), sizeof buffer.bytes - 3})
            EXPECT_EQ(viaHardware(join, buffer.bytes + 3, size),
                      CRCReference::bitwise(CRCReference::CRC32C, buffer.bytes + 3, size))
                << name(join) << " size " << size;
    if (const std::string skipped = unavailablePaths(); !skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST(CRCHardware, SplitsCarryTheRunningValue)
{
    // A checksum run in two pieces equals the one of the whole, wherever the cut falls: the
    // second piece starts at any alignment with a running value the first left, on every path.
    static const Buffer buffer(6);
    const auto slices = Paths::makeSlices(CRCReference::CRC32C);
    const bool hardware = Orlo::CPUFeatures::hasSSE42();
    for (std::size_t size : {61, 900}) {
        const unsigned char* data = buffer.bytes + 1;
        const std::uint32_t whole = viaTable(*slices, data, size);
        for (std::size_t cut = 0; cut <= size; ++cut) {
            const std::uint32_t first = Paths::software(*slices, data, cut, 0xFFFFFFFF);
            EXPECT_EQ(~Paths::software(*slices, data + cut, size - cut, first), whole) << "cut " << cut;
            if (!hardware)
                continue;
            for (Join join : availableJoins()) {
                const std::uint32_t head = Paths::hardware(data, cut, 0xFFFFFFFF, join);
                EXPECT_EQ(~Paths::hardware(data + cut, size - cut, head, join), whole) << name(join) << " cut " << cut;
            }
        }
    }
    if (const std::string skipped = unavailablePaths(); !skipped.empty())
        GTEST_SKIP() << skipped;
}
