#include <orlo/Time.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>

using namespace std::chrono_literals;
using Orlo::Time::Clock;
using Orlo::Time::ClockImpl;

namespace
{
template <typename T> std::string printed(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// The time point whose wall-clock second is `seconds` since 1970.
ClockImpl::time_point pointAt(std::int64_t seconds)
{
    const ClockImpl::time_point now = ClockImpl::now();
    return now + std::chrono::seconds(seconds - ClockImpl::to_time_t(now));
}

// Runs the test with local time set to a given zone and restores the zone afterwards.
class LocalZone
{
public:
    explicit LocalZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            mOld = old, mHadOld = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone()
    {
        if (mHadOld)
            setenv("TZ", mOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string mOld;
    bool mHadOld = false;
};
} // namespace

TEST(ClockImpl, IsASteadyMicrosecondClock)
{
    static_assert(ClockImpl::is_steady);
    static_assert(std::is_same_v<ClockImpl::duration, std::chrono::microseconds>);
    static_assert(std::is_same_v<ClockImpl::time_point::clock, ClockImpl>);
    const ClockImpl::time_point first = ClockImpl::now();
    EXPECT_LE(first, ClockImpl::now());
}

TEST(ClockImpl, ToTimeTGivesTheWallClockSecond)
{
    const std::int64_t before = std::time(nullptr);
    const std::int64_t clock = ClockImpl::to_time_t(ClockImpl::now());
    const std::int64_t after = std::time(nullptr);
    // The two clocks differ by the drift since the library was loaded and by where each cuts the second.
    EXPECT_GE(clock, before - 1);
    EXPECT_LE(clock, after + 1);
}

TEST(Clock, CountsFromItsStartOrLastRestart)
{
    Clock early;
    EXPECT_GE(early.getTime(), 0us);
    Clock late;
    Orlo::Time::sleep(2ms);
    const std::chrono::microseconds elapsed = early.restart();
    EXPECT_GE(elapsed, 2ms);

    // `early` restarted after `late` started, so read afterwards it must show no more time than `late`.
    const std::chrono::microseconds sinceRestart = early.getTime();
    EXPECT_GE(late.getTime(), sinceRestart + 2ms);
}

TEST(Clock, CopyKeepsTheStartPoint)
{
    Clock original;
    Orlo::Time::sleep(2ms);
    Clock copy = original;
    EXPECT_GE(copy.getTime(), 2ms);
    Clock assigned;
    assigned = original;
    EXPECT_GE(assigned.getTime(), 2ms);
}

TEST(TimeOutput, DurationIsWrittenAsWholeMilliseconds)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0ms"}, {999, "0ms"}, {1999, "1ms"}, {-999, "0ms"}, {-1500, "-1ms"}, {16500, "16ms"},
    };
    for (const auto& [micros, text] : cases)
        EXPECT_EQ(printed(std::chrono::microseconds(micros)), text) << micros << " microseconds";
}

TEST(TimeOutput, TimePointIsWrittenAsLocalDateAndTime)
{
    LocalZone zone("UTC");
    EXPECT_EQ(printed(pointAt(1416593109)), "2014-11-21 18:05:09");

    const std::regex layout(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    // Years 1000 and 9999: always the 19 characters of the layout.
    for (const std::int64_t seconds : {-30610224000LL, 253402300000LL})
        EXPECT_TRUE(std::regex_match(printed(pointAt(seconds)), layout)) << printed(pointAt(seconds));
}

TEST(TimeOutput, TimePointFollowsTheLocalZone)
{
    LocalZone zone("JST-9");
    EXPECT_EQ(printed(pointAt(1416593109)), "2014-11-22 03:05:09");
}

TEST(Sleep, BlocksAtLeastTheWholeMilliseconds)
{
    Clock clock;
    Orlo::Time::sleep(1500us);
    EXPECT_GE(clock.getTime(), 1ms);

    clock.restart();
    Orlo::Time::sleep(ClockImpl::now() + 3ms);
    EXPECT_GE(clock.getTime(), 2ms);
}

TEST(Sleep, NegativeSpansAndPassedPointsReturnAtOnce)
{
    // Cut to 32 unsigned bits, these would ask for about 49 days.
    Orlo::Time::sleep(std::chrono::microseconds(-5000));
    Orlo::Time::sleep(ClockImpl::now() - 1h);
    Orlo::Time::sleep(ClockImpl::time_point::min());
    Orlo::Time::sleep(0us);
    SUCCEED() << "no sleep hung";
}
