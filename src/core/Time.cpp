#include <orlo/Time.hpp>

#include "core/ClockConversion.hpp"
#include "core/InitOrder.hpp"
#include "platform/Counter.hpp"
#include "platform/Sleep.hpp"

namespace Orlo
{
namespace Time
{
namespace
{
// The counter's ticks per second, kept for a counter too slow for a whole tick per microsecond.
std::int64_t sFrequency = 0;
} // namespace

std::int64_t ClockImpl::mFreq = 0;
ClockImpl::time_point ClockImpl::mStart;
ClockImpl::RealTime ClockImpl::mRealStart;

// Reads the counter frequency while the library is loaded, before any clock of the library starts.
class ClockStartup
{
public:
    ClockStartup() { ClockImpl::mFreq = ClockImpl::init(); }
};

namespace
{
ClockStartup sClockStartup ORLO_INIT_ORDER(ORLO_INIT_COUNTER);
}

std::int64_t ClockImpl::init()
{
    const std::int64_t frequency = Platform::counterFrequency();
    const std::int64_t ticksPerMicrosecond = Conversion::ticksPerMicrosecond(frequency);
    sFrequency = frequency;
    mStart = time_point(duration(Conversion::counterToMicroseconds(Platform::readCounter(), ticksPerMicrosecond, frequency)));
    mRealStart = std::chrono::time_point_cast<RealTime::duration>(std::chrono::system_clock::now());
    return ticksPerMicrosecond;
}

ClockImpl::time_point ClockImpl::now()
{
    return time_point(duration(Conversion::counterToMicroseconds(Platform::readCounter(), mFreq, sFrequency)));
}

std::int64_t ClockImpl::to_time_t(const time_point& t)
{
    return (mRealStart.time_since_epoch().count() + (t - mStart).count() * 10) / 10000000;
}

Clock::Clock() : mStart(ClockImpl::now())
{
}

std::chrono::microseconds Clock::getTime() const
{
    return ClockImpl::now() - mStart;
}

std::chrono::microseconds Clock::restart()
{
    const std::chrono::microseconds elapsed = getTime();
    mStart = ClockImpl::now();
    return elapsed;
}

void sleep(const std::chrono::microseconds& duration)
{
    Platform::sleepMilliseconds(Conversion::sleepMilliseconds(duration));
}

void sleep(const ClockImpl::time_point& until)
{
    // A point already passed only yields; testing first also keeps the subtraction in range
    // for a point as far back as time_point::min().
    const ClockImpl::time_point now = ClockImpl::now();
    sleep(until > now ? until - now : std::chrono::microseconds(0));
}
} // namespace Time
} // namespace Orlo
