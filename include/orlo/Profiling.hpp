#ifndef ORLO_PROFILING_HPP
#define ORLO_PROFILING_HPP

#include <orlo/Export.hpp>
#include <orlo/Time.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Orlo
{
/// \brief Times named groups of work and reports them as a tree.
///
/// Groups open and close in strict stack order, usually through `Profiling::Block`. Each name gets
/// a small id on first use; each id has one node that sums the time of all runs of its group. A
/// group first opened inside another can only ever be opened inside that one. Everything is
/// static and used from one thread.
///
/// \code
/// {
///     Orlo::Profiling::Block frame("Frame");
///     {
///         Orlo::Profiling::Block physics("Physics");
///         step();
///     }
/// }
/// Orlo::Profiling::print();  // Frame (16ms)
///                            //   Physics (4ms, 25%)
/// \endcode
class ORLO_API Profiling
{
public:
    /// \brief A scope that times one group: opens it when built, closes it when destroyed.
    struct ORLO_API Block
    {
        /// Opens the group `name`; throws what `start` throws.
        explicit Block(const std::string& name);
        /// Closes the group; throws what `end` throws, except while an exception is unwinding the scope.
        ~Block() noexcept(false);
        Block(const Block&) = default;
        Block& operator=(const Block&) = default;

        unsigned short id; ///< The group that the block opened.
    };

    /// The id of `name`; a new name takes the next free id (0, 1, 2, ... in order of first use).
    static unsigned short getId(const std::string& name);
    /// The name of `id`, or an empty string when no name has that id.
    static std::string getName(unsigned short id);

    /// Opens the group `id` inside the innermost open one; throws std::runtime_error
    /// "Trying to start a profiling group with a different parent." when it was first opened elsewhere.
    static void start(unsigned short id);
    /// Opens the group `name`, as `start(getId(name))`.
    static void start(const std::string& name);
    /// Closes the innermost group, which must be `id` (else std::runtime_error "Trying to end
    /// profiling group that's not at top of stack."); does nothing when no group is open.
    static void end(unsigned short id);
    /// Closes the group `name`, as `end(getId(name))`.
    static void end(const std::string& name);

    /// Forgets every measurement and restarts the time base; names keep their ids.
    static void reset();
    /// The same as `reset`.
    static void clear();

    /// The report, one line per group of 250 microseconds or more; `total` gets the sum of all roots.
    static std::string getStats(std::chrono::microseconds& total);
    /// Writes the report and "Total time: <total>." to standard output.
    static void print();

private:
    friend struct ProfilingTestAccess; // lets the library's tests set measured times

    struct ProfilingData
    {
        ProfilingData(unsigned short id, ProfilingData* parent);

        ProfilingData* parent;               ///< The node that was current at creation; null for a root.
        std::vector<unsigned short> children; ///< Groups closed directly inside, in order of first closing.
        unsigned short id;                    ///< The group's id.
        std::chrono::microseconds startTime;  ///< Time of the last opening.
        std::chrono::microseconds endTime;    ///< Time of the last closing.
        std::chrono::microseconds totalTime;  ///< Sum of all finished runs.
    };

    static std::chrono::microseconds printer(std::ostream& stream, ProfilingData* node, int depth);

    static std::map<std::string, unsigned short> mNameToId;
    static std::map<unsigned short, std::string> mIdToName;
    static std::map<unsigned short, std::unique_ptr<ProfilingData>> mNodes;
    static std::vector<ProfilingData*> mNodeIndex; ///< The nodes of mNodes by id (null where none), for opening.
    static unsigned short mNextId;
    static ProfilingData* mCurrent;
    static Time::Clock mClock;
};
} // namespace Orlo

#endif
