#include <orlo/Profiling.hpp>

#include "core/InitOrder.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Orlo
{
namespace
{
constexpr std::chrono::microseconds PrintThreshold(250);
constexpr std::size_t IdCount = std::size_t(std::numeric_limits<unsigned short>::max()) + 1;
} // namespace

std::map<std::string, unsigned short> Profiling::mNameToId ORLO_INIT_ORDER(ORLO_INIT_PROFILER);
std::map<unsigned short, std::string> Profiling::mIdToName ORLO_INIT_ORDER(ORLO_INIT_PROFILER);
std::map<unsigned short, std::unique_ptr<Profiling::ProfilingData>> Profiling::mNodes ORLO_INIT_ORDER(ORLO_INIT_PROFILER);
unsigned short Profiling::mNextId = 0;
Profiling::ProfilingData* Profiling::mCurrent = nullptr;
Time::Clock Profiling::mClock ORLO_INIT_ORDER(ORLO_INIT_PROFILER);

Profiling::ProfilingData::ProfilingData(unsigned short id, ProfilingData* parent)
    : parent(parent), id(id), startTime(0), endTime(0), totalTime(0)
{
}

Profiling::Block::Block(const std::string& name) : id(getId(name))
{
    start(id);
}

Profiling::Block::~Block() noexcept(false)
{
    // While an exception unwinds the scope, a block that can no longer close stays open rather
    // than throw: the exception in flight is the one that says what went wrong (and a second one
    // would end the program).
    if (mCurrent && mCurrent->id != id && std::uncaught_exceptions() > 0)
        return;
    end(id);
}

unsigned short Profiling::getId(const std::string& name)
{
    const auto found = mNameToId.find(name);
    if (found != mNameToId.end())
        return found->second;
    // A 16-bit id shared by two names would merge their measurements, so once every id has a
    // name a new one is refused.
    if (mNameToId.size() == IdCount)
        throw std::runtime_error("Every profiling group id is taken; \"" + name + "\" cannot have one.");
    const unsigned short id = mNextId++;
    mNameToId.emplace(name, id);
    mIdToName.emplace(id, name);
    return id;
}

std::string Profiling::getName(unsigned short id)
{
    const auto found = mIdToName.find(id);
    return found != mIdToName.end() ? found->second : std::string();
}

void Profiling::start(unsigned short id)
{
    auto found = mNodes.find(id);
    ProfilingData* node = found != mNodes.end() ? found->second.get() : nullptr;
    if (node && node->parent != mCurrent)
        throw std::runtime_error("Trying to start a profiling group with a different parent.");
    if (!node)
        node = mNodes.emplace(id, std::make_unique<ProfilingData>(id, mCurrent)).first->second.get();
    mCurrent = node;
    node->startTime = mClock.getTime();
}

void Profiling::start(const std::string& name)
{
    start(getId(name));
}

void Profiling::end(unsigned short id)
{
    if (!mCurrent)
        return;
    if (mCurrent->id != id)
        throw std::runtime_error("Trying to end profiling group that's not at top of stack.");
    ProfilingData* node = mCurrent;
    node->endTime = mClock.getTime();
    node->totalTime += node->endTime - node->startTime;
    mCurrent = node->parent;
    if (mCurrent) {
        std::vector<unsigned short>& siblings = mCurrent->children;
        if (std::find(siblings.begin(), siblings.end(), id) == siblings.end())
            siblings.push_back(id);
    }
}

void Profiling::end(const std::string& name)
{
    end(getId(name));
}

void Profiling::reset()
{
    mNodes.clear();
    mCurrent = nullptr;
    mClock.restart();
}

void Profiling::clear()
{
    reset();
}

std::string Profiling::getStats(std::chrono::microseconds& total)
{
    total = std::chrono::microseconds(0);
    std::ostringstream stream;
    for (const auto& [id, node] : mNodes) {
        if (!node->parent)
            total += printer(stream, node.get(), 0);
    }
    return stream.str();
}

void Profiling::print()
{
    std::chrono::microseconds total(0);
    const std::string report = getStats(total);
    std::cout << report << std::endl << "Total time: ";
    ::operator<<(std::cout, total) << "." << std::endl;
}

std::chrono::microseconds Profiling::printer(std::ostream& stream, ProfilingData* node, int depth)
{
    if (node->totalTime < PrintThreshold)
        return node->totalTime;

    stream << std::string(std::size_t(depth) * 2, ' ') << getName(node->id) << " (";
    ::operator<<(stream, node->totalTime);
    if (node->parent) {
        // The share is taken in single precision, as a whole percentage cut toward zero.
        const float share = static_cast<float>(static_cast<double>(node->totalTime.count())) /
                            static_cast<float>(static_cast<double>(node->parent->totalTime.count()));
        stream << ", " << static_cast<int>(share * 100.0) << "%)";
    } else {
        stream << ")";
    }
    stream << std::endl;

    for (const unsigned short child : node->children) {
        const auto found = mNodes.find(child);
        if (found != mNodes.end())
            printer(stream, found->second.get(), depth + 1);
    }
    return node->totalTime;
}
} // namespace Orlo
