#include <orlo/Profiling.hpp>

#include "core/InitOrder.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Every Block looks its name up, so beside the ordered name table (which the report and the ids
// need) a hashed index finds a known name with one hash and, almost always, one comparison.
// It points at the ordered table's keys, which stay put: names are never forgotten.
class NameIndex
{
public:
    // The id of `name`, or false when the name has none yet.
    bool find(const std::string& name, unsigned short& id) const
    {
        if (mSlots.empty())
            return false;
        const std::uint64_t hash = hashOf(name);
        for (std::size_t i = hash & mMask;; i = (i + 1) & mMask) {
            const Slot& slot = mSlots[i];
            if (!slot.text)
                return false;
            if (slot.hash == hash && slot.size == name.size() && sameText(slot.text, name.data(), slot.size)) {
                id = slot.id;
                return true;
            }
        }
    }

    // Makes room for one more name, so that `add` cannot fail; may throw std::bad_alloc.
    void reserveOne()
    {
        // At most half full, so that a probe meets an empty slot soon.
        if ((mCount + 1) * 2 <= mSlots.size())
            return;
        std::vector<Slot> larger(std::max<std::size_t>(16, mSlots.size() * 2));
        const std::size_t mask = larger.size() - 1;
        for (const Slot& slot : mSlots)
            if (slot.text)
                place(larger, mask, slot);
        mSlots.swap(larger);
        mMask = mask;
    }

    // Records `name` with `id`; its text must stay in place for the life of the index, and
    // `reserveOne` came first.
    void add(const std::string& name, unsigned short id) noexcept
    {
        place(mSlots, mMask, Slot{hashOf(name), name.data(), name.size(), id});
        ++mCount;
    }

private:
    // The text and size of a name are kept here, so that a lookup reaches the text in one step.
    struct Slot
    {
        std::uint64_t hash = 0;
        const char* text = nullptr; // null: empty slot
        std::size_t size = 0;
        unsigned short id = 0;
    };

    static void place(std::vector<Slot>& slots, std::size_t mask, const Slot& slot) noexcept
    {
        std::size_t i = slot.hash & mask;
        while (slots[i].text)
            i = (i + 1) & mask;
        slots[i] = slot;
    }

    static std::uint64_t load8(const char* p)
    {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }

    static std::uint64_t load4(const char* p)
    {
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }

    // The bytes at the start of a text that the 8-byte words leave over (fewer than eight), read
    // with loads that overlap but stay inside the text.
    static std::uint64_t head(const char* text, std::size_t size)
    {
        if (size >= 4)
            return load4(text) | load4(text + size - 4) << 32;
        if (size > 0)
            return std::uint64_t(std::uint8_t(text[0])) | std::uint64_t(std::uint8_t(text[size / 2])) << 8 |
                   std::uint64_t(std::uint8_t(text[size - 1])) << 16;
        return 0;
    }

    // Texts are read as 8-byte words from the end, then the head. A name is most often built just
    // before the call (a std::string from a literal), and a copy stores its tail last; reading
    // each word within one such store lets the processor forward it rather than wait for it.
    static std::uint64_t hashOf(const std::string& name)
    {
        constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
        const char* text = name.data();
        std::size_t size = name.size();
        std::uint64_t hash = (size + 1) * K;
        for (; size >= 8; size -= 8) {
            hash = (hash ^ load8(text + size - 8)) * K;
            hash ^= hash >> 29;
        }
        hash = (hash ^ head(text, size)) * K;
        return hash ^ (hash >> 29);
    }

    static bool sameText(const char* a, const char* b, std::size_t size)
    {
        for (; size >= 8; size -= 8)
            if (load8(a + size - 8) != load8(b + size - 8))
                return false;
        return head(a, size) == head(b, size);
    }

    std::vector<Slot> mSlots;
    std::size_t mMask = 0;
    std::size_t mCount = 0;
};

NameIndex sNameIndex ORLO_INIT_ORDER(ORLO_INIT_PROFILER);

// Gives `name` the next id. Kept out of line, so that finding a known name stays a short call.
__attribute__((noinline)) unsigned short addName(std::map<std::string, unsigned short>& nameToId,
                                                 std::map<unsigned short, std::string>& idToName,
                                                 unsigned short& nextId, const std::string& name)
{
    // A 16-bit id shared by two names would merge their measurements, so once every id has a
    // name a new one is refused.
    if (nameToId.size() == IdCount)
        throw std::runtime_error("Every profiling group id is taken; \"" + name + "\" cannot have one.");
    // Whatever fails to allocate, the tables stay as they were and the id stays free.
    const unsigned short id = nextId;
    sNameIndex.reserveOne();
    const auto named = nameToId.emplace(name, id).first;
    try {
        idToName.emplace(id, name);
    } catch (...) {
        nameToId.erase(named);
        throw;
    }
    sNameIndex.add(named->first, id);
    ++nextId;
    return id;
}
} // namespace

std::map<std::string, unsigned short> Profiling::mNameToId ORLO_INIT_ORDER(ORLO_INIT_PROFILER);
std::map<unsigned short, std::string> Profiling::mIdToName ORLO_INIT_ORDER(ORLO_INIT_PROFILER);
std::map<unsigned short, std::unique_ptr<Profiling::ProfilingData>> Profiling::mNodes ORLO_INIT_ORDER(ORLO_INIT_PROFILER);
std::vector<Profiling::ProfilingData*> Profiling::mNodeIndex ORLO_INIT_ORDER(ORLO_INIT_PROFILER);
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
    unsigned short id;
    if (sNameIndex.find(name, id))
        return id;
    return addName(mNameToId, mIdToName, mNextId, name);
}

std::string Profiling::getName(unsigned short id)
{
    const auto found = mIdToName.find(id);
    return found != mIdToName.end() ? found->second : std::string();
}

void Profiling::start(unsigned short id)
{
    ProfilingData* node = id < mNodeIndex.size() ? mNodeIndex[id] : nullptr;
    if (node && node->parent != mCurrent)
        throw std::runtime_error("Trying to start a profiling group with a different parent.");
    if (!node) {
        if (mNodeIndex.size() <= id)
            mNodeIndex.resize(std::size_t(id) + 1, nullptr);
        node = mNodes.emplace(id, std::make_unique<ProfilingData>(id, mCurrent)).first->second.get();
        mNodeIndex[id] = node;
    }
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
    mNodeIndex.clear(); // keeps its room, so the nodes made again need no larger one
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
        // A parent held open long after a short first run can see a child many million times
        // its own total; the share is then capped rather than overflowing the conversion.
        const double percent = share * 100.0;
        const int whole = percent < double(std::numeric_limits<int>::max()) ? static_cast<int>(percent)
                                                                            : std::numeric_limits<int>::max();
        stream << ", " << whole << "%)";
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
