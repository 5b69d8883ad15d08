#ifndef ORLO_TIME_HPP
#define ORLO_TIME_HPP

#include <orlo/Export.hpp>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <ostream>
#include <ratio>
#include <string>

namespace Orlo
{
namespace Time
{
class ClockStartup;

/// \brief The library's clock, in signed 64-bit microseconds, driven by the system's monotonic counter.
///
/// A clock in the manner of the standard chrono clocks: `ClockImpl::now()` reads it, and its time
/// points convert to wall-clock seconds with `to_time_t`. It is set up while the library is loaded,
/// before any other clock of the library starts.
class ORLO_API ClockImpl
{
public:
    using duration = std::chrono::microseconds;                   ///< Signed 64-bit microseconds.
    using rep = duration::rep;                                    ///< Signed 64-bit integer.
    using period = duration::period;                              ///< One microsecond.
    using time_point = std::chrono::time_point<ClockImpl, duration>; ///< A reading of this clock.
    static constexpr bool is_steady = true;                       ///< It reads a monotonic counter.

    /// Microseconds since the counter's own origin.
    static time_point now();
    /// The wall-clock time of `t`, in whole seconds since 1970-01-01 00:00 UTC.
    static std::int64_t to_time_t(const time_point& t);

private:
    friend class ClockStartup;
    using RealTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>;

    static std::int64_t init();

    static std::int64_t mFreq;     ///< Counter ticks per microsecond.
    static time_point mStart;      ///< This clock's reading when the library was loaded.
    static RealTime mRealStart;    ///< The wall-clock time when the library was loaded, in 100 ns units.
};

/// \brief A stopwatch on `ClockImpl`.
///
/// \code
/// Orlo::Time::Clock clock;
/// work();
/// std::chrono::microseconds spent = clock.restart();  // and counts again from here
/// \endcode
class ORLO_API Clock
{
public:
    /// Starts the stopwatch.
    Clock();
    /// The time elapsed since the start or the last restart.
    std::chrono::microseconds getTime() const;
    /// Returns the elapsed time as `getTime` does, then starts counting again.
    std::chrono::microseconds restart();

private:
    ClockImpl::time_point mStart; ///< The moment of the start or the last restart.
};

/// Blocks the calling thread for `duration`, in whole milliseconds; under one millisecond (or a
/// negative span) it only gives up the rest of the thread's time slice.
ORLO_API void sleep(const std::chrono::microseconds& duration);
/// Blocks the calling thread until `until`, in whole milliseconds; a point already passed only yields.
ORLO_API void sleep(const ClockImpl::time_point& until);
} // namespace Time
} // namespace Orlo

/// Writes a duration as whole milliseconds and "ms" (1999 microseconds as 1ms, -1500 as -1ms).
inline std::ostream& operator<<(std::ostream& stream, const std::chrono::microseconds& duration)
{
    return stream << static_cast<std::int64_t>(duration.count() / 1000) << "ms";
}

/// Writes a time point as its local date and time, "%Y-%m-%d %H:%M:%S" (2014-11-21 18:05:09).
inline std::ostream& operator<<(std::ostream& stream, const Orlo::Time::ClockImpl::time_point& point)
{
    const std::time_t seconds = static_cast<std::time_t>(Orlo::Time::ClockImpl::to_time_t(point));
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return stream;
    char text[256];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return stream << std::string(text, length);
}

#endif
