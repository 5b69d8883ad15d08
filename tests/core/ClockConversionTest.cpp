#include "core/ClockConversion.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Orlo::Time::Conversion;

TEST(ClockConversion, SleepLastsTheWholeMillisecondsOfTheSpan)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0},
        {999, 0},
        {1000, 1},
        {1500, 1},
        {-1, 0},
        {-5000, 0},
        // Past 32 bits of milliseconds the span is slept in full, not cut to its low bits.
        {(std::int64_t(1) << 32) * 1000 + 5000, (std::int64_t(1) << 32) + 5},
    };
    for (const auto& [micros, millis] : cases)
        EXPECT_EQ(sleepMilliseconds(std::chrono::microseconds(micros)), millis) << micros << " microseconds";
}

TEST(ClockConversion, TicksPerMicrosecondIsTruncated)
{
    EXPECT_EQ(ticksPerMicrosecond(1000000000), 1000);
    EXPECT_EQ(ticksPerMicrosecond(10000000), 10);
    EXPECT_EQ(ticksPerMicrosecond(14318180), 14);
    EXPECT_EQ(ticksPerMicrosecond(999999), 0);
}

TEST(ClockConversion, CounterReadingsBecomeMicroseconds)
{
    struct Case
    {
        std::int64_t frequency;
        std::int64_t ticks;
        std::int64_t micros;
    };
    const Case cases[] = {
        {1000000000, 1234567890, 1234567},
        {10000000, 25, 2},
        // 14 whole ticks per microsecond of 14.31818: the clock runs fast by the dropped fraction.
        {14318180, 14318180, 1022727},
        // A counter with no whole tick per microsecond goes through its frequency instead.
        {32768, 32768, 1000000},
        {32768, 3 * 32768 + 16384, 3500000},
        {32768, std::int64_t(32768) * 86400 * 365 * 100, std::int64_t(86400) * 365 * 100 * 1000000},
        {0, 12345, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(counterToMicroseconds(c.ticks, ticksPerMicrosecond(c.frequency), c.frequency), c.micros)
            << c.ticks << " ticks at " << c.frequency << " per second";
}
