#include "platform/Counter.hpp"
#include "platform/Sleep.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/time.h>

namespace
{
volatile std::sig_atomic_t gAlarms = 0;

void onAlarm(int)
{
    gAlarms = gAlarms + 1;
}
} // namespace

TEST(PlatformCounter, CountsNanosecondsForward)
{
    EXPECT_EQ(Orlo::Platform::counterFrequency(), 1000000000);
    const std::int64_t first = Orlo::Platform::readCounter();
    const std::int64_t second = Orlo::Platform::readCounter();
    EXPECT_GT(first, 0);
    EXPECT_LE(first, second);
}

TEST(PlatformSleep, ZeroAndNegativeOnlyYield)
{
    Orlo::Platform::sleepMilliseconds(0);
    Orlo::Platform::sleepMilliseconds(-1000);
    SUCCEED() << "returned without sleeping";
}

TEST(PlatformSleep, SleepsOnAfterASignalInterruptsIt)
{
    struct sigaction action{};
    struct sigaction previous{};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the signal interrupts nanosleep with EINTR
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);

    // Every 5 ms, so that on a busy machine too, where this thread may reach the sleep late,
    // alarms still fall inside it.
    gAlarms = 0;
    itimerval timer{};
    timer.it_value.tv_usec = 5000;
    timer.it_interval.tv_usec = 5000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    const std::int64_t start = Orlo::Platform::readCounter();
    Orlo::Platform::sleepMilliseconds(40);
    const std::int64_t slept = Orlo::Platform::readCounter() - start;

    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(gAlarms, 1);
    EXPECT_GE(slept, 40 * 1000000);
}
