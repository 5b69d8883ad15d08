#ifndef ORLO_PLATFORM_COUNTER_HPP
#define ORLO_PLATFORM_COUNTER_HPP

#include <cstdint>

namespace Orlo
{
namespace Platform
{
/// The high-resolution counter: the monotonic clock in nanoseconds.
std::int64_t readCounter();
/// The counter's ticks per second: 1,000,000,000.
std::int64_t counterFrequency();
} // namespace Platform
} // namespace Orlo

#endif
