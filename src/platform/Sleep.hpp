#ifndef ORLO_PLATFORM_SLEEP_HPP
#define ORLO_PLATFORM_SLEEP_HPP

#include <cstdint>

namespace Orlo
{
namespace Platform
{
/// Blocks the calling thread for `milliseconds`, resuming after any signal until the whole span
/// has passed; 0 (or less) only yields the rest of the time slice.
void sleepMilliseconds(std::int64_t milliseconds);
} // namespace Platform
} // namespace Orlo

#endif
