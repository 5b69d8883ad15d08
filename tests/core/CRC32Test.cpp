// Checksums through the library's public interface: published check values, the polynomial's
// life cycle, and agreement with a bitwise reference.
#include <orlo/CPUFeatures.hpp>
#include <orlo/CRC32.hpp>

#include "CRCReference.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using Orlo::FastMath::CRC32;

namespace
{
// Lets the loops below pass the raw constants of CRCReference to setPolynomial, which takes the
// enum type.
CRC32::Polynomial poly(std::uint32_t value)
{
    return static_cast<CRC32::Polynomial>(value);
}

// Taken while the test program starts, before any test chooses a polynomial.
const unsigned sBeforeAnyPolynomial = CRC32::calculateCRC("123456789");

// The chosen polynomial is static state shared by the whole program, so it is set back to
// Poly_None after each test. Otherwise a test would start with whatever the one before it had
// selected.
class CRC32Test : public testing::Test
{
protected:
    void TearDown() override { CRC32::setPolynomial(CRC32::Poly_None); }
};
} // namespace

TEST_F(CRC32Test, NoPolynomialMeansZero)
{
    EXPECT_EQ(sBeforeAnyPolynomial, 0u);
    CRC32::setPolynomial(CRC32::Poly_CRC32C);
    // A nonzero result here shows that a polynomial was active, so the zero two lines further on
    // must come from switching back to Poly_None.
    ASSERT_NE(CRC32::calculateCRC("123456789"), 0u);
    CRC32::setPolynomial(CRC32::Poly_None);
    EXPECT_EQ(CRC32::calculateCRC("123456789"), 0u);
    EXPECT_EQ(CRC32::calculateCRC(std::string(1000, 'x')), 0u);
}

TEST_F(CRC32Test, PublishedCheckValues)
{
    struct Case
    {
        std::uint32_t poly;
        const char* text;
        unsigned crc;
    };
    const Case cases[] = {
        {CRCReference::CRC32C, "123456789", 0xE3069283},
        {CRCReference::CRC32C, "The quick brown fox jumps over the lazy dog", 0x22620404},
        {CRCReference::CRC32C, "a", 0xC1D04330},
        {CRCReference::CRC32, "123456789", 0xCBF43926},
        {CRCReference::CRC32, "The quick brown fox jumps over the lazy dog", 0x414FA339},
        {CRCReference::CRC32, "a", 0xE8B7BE43},
        {CRCReference::CRC32K, "123456789", 0x2D3DD0AE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CRC32::setPolynomial(poly(c.poly));
        EXPECT_EQ(CRC32::calculateCRC(c.text), c.crc) << std::hex << c.poly;
        // With no input the register keeps its start value 0xFFFFFFFF, and the final inversion
        // turns that into 0 for each polynomial.
        EXPECT_EQ(CRC32::calculateCRC(""), 0u);
    }
}

TEST_F(CRC32Test, EveryByteCounts)
{
    // Zero bytes inside the string and bytes above 0x7F are data like any other.
    CRC32::setPolynomial(CRC32::Poly_CRC32C);
    // The explicit length of 8 is needed: built from the bare literal, the string would end at the
    // first zero byte and hold only "ab".
    const std::string withZeros("ab\0\0cd\xFF\x80", 8);
    EXPECT_EQ(CRC32::calculateCRC(withZeros), CRCReference::bitwise(CRCReference::CRC32C, withZeros));
    EXPECT_NE(CRC32::calculateCRC(withZeros), CRC32::calculateCRC("abcd\xFF\x80"));
    // Zero bytes change the checksum because the register starts nonzero. Started from 0, it would
    // stay 0 over one zero byte and over two.
    EXPECT_NE(CRC32::calculateCRC(std::string(1, '\0')), CRC32::calculateCRC(std::string(2, '\0')));
}

TEST_F(CRC32Test, AgreesWithTheBitwiseReferenceAcrossLengths)
{
    // Up to lengths that run through every block size of the instruction path and of folding, for
    // the named polynomials and a made-up one, on whatever path this processor runs each.
    const std::size_t longest = 40000;
    const std::string data = CRCReference::noise(longest, 1);
    for (std::uint32_t p : {CRCReference::CRC32C, CRCReference::CRC32, CRCReference::CRC32K, 0x9A6C9329u}) {
        CRC32::setPolynomial(poly(p));
        for (std::size_t size : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 191, 192, 1023, 5000, 16383, 40000}) {
            const std::string part = data.substr(longest - size);
            EXPECT_EQ(CRC32::calculateCRC(part), CRCReference::bitwise(p, part)) << std::hex << p << " " << size;
        }
    }
}

TEST_F(CRC32Test, SwitchingPolynomialsKeepsEachRight)
{
    // From one path to another (where this processor has more than one) and back, and a repeated
    // choice.
    const std::string data = CRCReference::noise(777, 2);
    const std::uint32_t order[] = {CRCReference::CRC32C, CRCReference::CRC32C, CRCReference::CRC32,
                                   CRCReference::CRC32K, CRCReference::CRC32,  CRCReference::CRC32C};
    for (std::uint32_t p : order) {
        CRC32::setPolynomial(poly(p));
        EXPECT_EQ(CRC32::calculateCRC(data), CRCReference::bitwise(p, data)) << std::hex << p;
    }
}

TEST_F(CRC32Test, ManyThreadsReadAtOnce)
{
    // The polynomial is set before the first thread starts and left alone until all have joined,
    // so the threads only read the shared state.
    CRC32::setPolynomial(CRC32::Poly_CRC32C);
    const std::string data = CRCReference::noise(10000, 3);
    const unsigned expected = CRCReference::bitwise(CRCReference::CRC32C, data);
    // Sized up front and never resized, since the threads hold references to its elements. Each
    // thread writes its own element, so no lock is needed.
    std::vector<unsigned> results(4);
    std::vector<std::thread> threads;
    for (unsigned& result : results)
        threads.emplace_back([&data, &result] {
            // Repeating the calculation keeps the threads running long enough to overlap.
            for (int i = 0; i < 50; ++i)
                result = CRC32::calculateCRC(data);
        });
    // Joining first makes the threads' last writes visible to the comparison below.
    for (std::thread& thread : threads)
        thread.join();
    for (unsigned result : results)
        EXPECT_EQ(result, expected);
}
