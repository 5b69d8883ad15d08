/*
 * Checks two helpers behind the JSON serializer directly: the count of leading whitespace and the
 * powers of ten. The scalar and the vector count must agree on buffers that end at a page without
 * access, so reading too far crashes the test program instead of passing unseen. The powers are
 * compared exactly with strtod, and the results past both ends of their range are pinned.
 */
#include "data/JSONSerializer.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
// `size` bytes that end exactly where a page without any access begins, so a read past them faults.
class GuardedBuffer
{
public:
    explicit GuardedBuffer(std::size_t size) : mSize(size)
    {
        mPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // The size rounded up to whole pages, plus one for the guard: with 4096-byte pages, 50
        // bytes give 8192 and 0 bytes give the guard alone.
        mLength = ((size + mPage - 1) / mPage + 1) * mPage;
        void* base = mmap(nullptr, mLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        mBase = static_cast<char*>(base);
        if (mprotect(mBase + mLength - mPage, mPage, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
    }
    ~GuardedBuffer() { munmap(mBase, mLength); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    char* data() { return mBase + mLength - mPage - mSize; }

private:
    std::size_t mSize;
    std::size_t mPage = 0;
    std::size_t mLength = 0;
    char* mBase = nullptr;
};
} // namespace

TEST(JSONWhitespace, VectorAndScalarRunsAgreeUpToThePageEnd)
{
    // every length of whitespace (the four kinds mixed) before a stop byte or the end of the
    // storage, placed so that the storage ends at a guard page
    const char kinds[] = {' ', '\n', '\r', '\t'};
    // 0x0b and 0x0c lie between '\n' and '\r' but are no JSON whitespace; 0xa0 shares its low four
    // bits with the space.
    const char stops[] = {'\0', 'x', '\x0b', '\x0c', '\xa0', '{'};
    for (std::size_t size = 0; size <= 50; ++size) {
        for (std::size_t run = 0; run <= size; ++run) {
            GuardedBuffer buffer(size);
            char* text = buffer.data();
            for (std::size_t i = 0; i < run; ++i)
                text[i] = kinds[(i * 7 + size) % 4];
            for (char stop : stops) {
                // When run equals size no stop byte is written, so the length alone must end the
                // count.
                if (run < size)
                    std::memset(text + run, stop, size - run);
                ASSERT_EQ(jsonWhitespaceRunScalar(text, size), run) << size << " " << run;
                ASSERT_EQ(jsonWhitespaceRunVector(text, size), run) << size << " " << run;
            }
        }
    }
}

TEST(JSONWhitespace, StopsAtTheFirstNonBlankOfAFullBlock)
{
    std::string text(40, ' ');
    for (std::size_t stop = 0; stop < 32; ++stop) {
        // Blanks follow the stop again, so counting all blanks would give 39.
        std::string t = text;
        t[stop] = '7';
        EXPECT_EQ(jsonWhitespaceRunVector(t.data(), t.size()), stop);
    }
}

TEST(JSONPow10, TableAndRange)
{
    EXPECT_EQ(JSONSerializer::Pow10(0), 1.0);
    EXPECT_EQ(JSONSerializer::Pow10(1), 10.0);
    EXPECT_EQ(JSONSerializer::Pow10(22), 1e22);
    EXPECT_EQ(JSONSerializer::Pow10(-1), 0.1);
    EXPECT_EQ(JSONSerializer::Pow10(308), 1e308);
    EXPECT_EQ(JSONSerializer::Pow10(-308), 1e-308);
    EXPECT_EQ(JSONSerializer::Pow10(-309), 0.0);
    EXPECT_EQ(JSONSerializer::Pow10(-100000), 0.0);
    for (int n = -308; n <= 308; ++n)
        EXPECT_EQ(JSONSerializer::Pow10(n), std::strtod(("1e" + std::to_string(n)).c_str(), nullptr)) << n;
    try {
        JSONSerializer::Pow10(309);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Assertion \"n <= 308\" failed!");
    }
}
