// Runs in a program of its own: it uses up the profiler's ids, which last as long as the library.
#include <orlo/Profiling.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using Orlo::Profiling;

// Tests run in the order written; this one needs a profiler that has seen no name yet.
TEST(ProfilingIds, CountFromZeroInOrderOfFirstUse)
{
    EXPECT_EQ(Profiling::getId("first"), 0);
    EXPECT_EQ(Profiling::getId("second"), 1);
    EXPECT_EQ(Profiling::getId("third"), 2);
    EXPECT_EQ(Profiling::getId("first"), 0);
    EXPECT_EQ(Profiling::getName(3), "");
}

TEST(ProfilingIds, ANewNameIsRefusedOnceEveryIdIsTaken)
{
    const unsigned short before = Profiling::getId("before");
    for (unsigned id = before + 1; id <= 65535; ++id)
        ASSERT_EQ(Profiling::getId("group " + std::to_string(id)), id);
    EXPECT_EQ(Profiling::getName(65535), "group 65535");

    try {
        Profiling::getId("one too many");
        FAIL() << "a 65,537th name got an id";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Every profiling group id is taken; \"one too many\" cannot have one.");
    }
    // Nothing was shared: old names keep their ids and names.
    EXPECT_EQ(Profiling::getId("before"), before);
    EXPECT_EQ(Profiling::getName(before), "before");
    EXPECT_EQ(Profiling::getId("group 65535"), 65535);
}
