// Runs in a program of its own: it needs a profiler that has never been reset and uses up its
// ids, which last as long as the library.
#include <orlo/Profiling.hpp>
#include <orlo/Time.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace std::chrono_literals;
using Orlo::Profiling;

namespace Orlo
{
struct ProfilingTestAccess
{
    static std::chrono::microseconds startTimeOf(unsigned short id) { return Profiling::mNodes.at(id)->startTime; }
};
} // namespace Orlo

// Tests run in the order written; the first needs a profiler that has seen no name yet.
TEST(FreshProfiler, IdsCountFromZeroInOrderOfFirstUse)
{
    EXPECT_EQ(Profiling::getId("first"), 0);
    EXPECT_EQ(Profiling::getId("second"), 1);
    EXPECT_EQ(Profiling::getId("third"), 2);
    EXPECT_EQ(Profiling::getId("first"), 0);
    EXPECT_EQ(Profiling::getName(3), "");
}

// The profiler's clock starts while the library is loaded, after the counter frequency is read:
// it counts from the loading, not from the counter's origin (which lies at least the system's
// uptime before it).
TEST(FreshProfiler, ClockCountsFromTheLoadingOfTheLibrary)
{
    const unsigned short id = Profiling::getId("first");
    const auto counterTime = Orlo::Time::ClockImpl::now().time_since_epoch();
    Profiling::start(id);
    Profiling::end(id);
    const std::chrono::microseconds sinceLoad = Orlo::ProfilingTestAccess::startTimeOf(id);
    EXPECT_GE(sinceLoad.count(), 0);
    EXPECT_LT((sinceLoad + 1ms).count(), counterTime.count());
}

// Leaves no id for any other name, so it comes last.
TEST(FreshProfiler, ANewNameIsRefusedOnceEveryIdIsTaken)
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
