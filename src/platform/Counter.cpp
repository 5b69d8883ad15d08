/*
 * Turns the monotonic clock into one tick count for measuring elapsed time.
 */
#include "platform/Counter.hpp"

#include <time.h>

namespace Orlo
{
namespace Platform
{
std::int64_t readCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, lest a 32-bit time_t overflow.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t counterFrequency()
{
    return 1000000000;
}
} // namespace Platform
} // namespace Orlo
