#include "platform/Sleep.hpp"

#include <cerrno>
#include <sched.h>
#include <time.h>

namespace Orlo
{
namespace Platform
{
void sleepMilliseconds(std::int64_t milliseconds)
{
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec remaining{};
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    // nanosleep leaves the time still to sleep in `remaining` when a signal wakes it.
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}
} // namespace Platform
} // namespace Orlo
