#ifndef ORLO_CORE_CLOCKCONVERSION_HPP
#define ORLO_CORE_CLOCKCONVERSION_HPP

#include <chrono>
#include <cstdint>

namespace Orlo
{
namespace Time
{
namespace Conversion
{
/// Counter ticks per microsecond for a frequency in ticks per second, truncated.
constexpr std::int64_t ticksPerMicrosecond(std::int64_t frequency)
{
    return frequency / 1000000;
}

/// Microseconds of a counter reading. A counter too slow to have a whole tick per microsecond
/// is converted through its frequency instead of being divided by zero.
constexpr std::int64_t counterToMicroseconds(std::int64_t ticks, std::int64_t ticksPerMicro, std::int64_t frequency)
{
    // The POSIX counter counts nanoseconds: a constant divisor compiles to a multiplication,
    // which keeps the division out of every clock read.
    if (ticksPerMicro == 1000)
        return ticks / 1000;
    if (ticksPerMicro > 0)
        return ticks / ticksPerMicro;
    if (frequency <= 0)
        return 0;
    // Split so that the product stays far below the 64-bit range: the remainder is below the
    // frequency, itself below a million.
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

/// The whole milliseconds that a sleep of `span` lasts: none for a negative span, and never cut
/// to 32 bits, so a very long sleep is not turned into a short one.
constexpr std::int64_t sleepMilliseconds(std::chrono::microseconds span)
{
    return span.count() > 0 ? span.count() / 1000 : 0;
}
} // namespace Conversion
} // namespace Time
} // namespace Orlo

#endif
