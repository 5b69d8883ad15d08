/*
 * Checks the profiler shared by the whole program, where names become ids, start and end calls or
 * scoped blocks build a tree of groups, and reports are printed from that tree. Ids outlive a
 * reset, so tests compare them relative to one another and work with names of their own. Report
 * tests measure nothing: they nest groups once to create the nodes, write total times through the
 * access struct and compare the text exactly. Misuse tests catch the error message and then look
 * at which group is still open.
 */
#include <orlo/Profiling.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Orlo::Profiling;
using testing::ElementsAre;

namespace Orlo
{
// Reads the tree and sets measured times, so that reports can be checked without timing anything.
struct ProfilingTestAccess
{
    // An unknown name gets an id here, but at throws std::out_of_range when that id has no node,
    // so the group must have been opened since the last reset.
    static Profiling::ProfilingData& node(const std::string& name)
    {
        return *Profiling::mNodes.at(Profiling::getId(name));
    }
    // Works by id because a lookup by name cannot reach a group whose id never got a name.
    static void setTotalOf(unsigned short id, long long micros)
    {
        Profiling::mNodes.at(id)->totalTime = std::chrono::microseconds(micros);
    }
    static void setTotal(const std::string& name, long long micros) { setTotalOf(Profiling::getId(name), micros); }
    static std::vector<unsigned short> children(const std::string& name) { return node(name).children; }
    static bool isRoot(const std::string& name) { return node(name).parent == nullptr; }
    // The lookup may register the name, but that creates no node, so asking does not change the
    // tree.
    static bool hasNode(const std::string& name) { return Profiling::mNodes.count(Profiling::getId(name)) != 0; }
    static std::string current()
    {
        return Profiling::mCurrent ? Profiling::getName(Profiling::mCurrent->id) : std::string("<none>");
    }
};
} // namespace Orlo

namespace
{
using Access = Orlo::ProfilingTestAccess;

// A group left open by one test would become the parent of groups in the next. Resetting on both
// sides prevents that, even when an assertion ends a test early.
class ProfilingTest : public testing::Test
{
protected:
    void SetUp() override { Profiling::reset(); }
    void TearDown() override { Profiling::reset(); }

    // Runs `outer` holding `inner` once, creating both nodes.
    static void nest(const std::string& outer, const std::string& inner)
    {
        // Locals are destroyed in reverse order, so the inner group closes first, as the stack of
        // open groups requires.
        Profiling::Block a(outer);
        Profiling::Block b(inner);
    }

    static std::string stats(std::chrono::microseconds& total) { return Profiling::getStats(total); }

    // Returns the message, because both kinds of misuse throw std::runtime_error and only the text
    // tells them apart. Other exception types pass through to the test.
    template <typename F> static std::string errorOf(F&& f)
    {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "<no error>";
    }
};

const char* const DifferentParent = "Trying to start a profiling group with a different parent.";
const char* const NotOnTop = "Trying to end profiling group that's not at top of stack.";
} // namespace

TEST_F(ProfilingTest, NamesKeepTheIdsTheyGetOnFirstUse)
{
    // Other tests may have used up ids already, so only the distance is fixed: if this one is 7,
    // the next two are 8 and 9, and 10 has no name yet.
    const unsigned short first = Profiling::getId("Ids.First");
    EXPECT_EQ(Profiling::getId("Ids.Second"), first + 1);
    EXPECT_EQ(Profiling::getId("Ids.Third"), first + 2);
    EXPECT_EQ(Profiling::getId("Ids.First"), first);
    EXPECT_EQ(Profiling::getName(first + 1), "Ids.Second");
    EXPECT_EQ(Profiling::getName(first + 3), "");

    // reset forgets measurements, not names.
    Profiling::reset();
    EXPECT_EQ(Profiling::getId("Ids.Second"), first + 1);
    EXPECT_EQ(Profiling::getId("Ids.Fourth"), first + 3);
}

TEST_F(ProfilingTest, NamesThatDifferInAnySingleByteAreDifferentGroups)
{
    // Every length up to a few words, each name differing from the plain one in one position,
    // an embedded NUL among them.
    std::vector<std::string> names;
    // The prefix takes 6 bytes, so the names are 6 to 32 bytes long.
    for (std::size_t length = 0; length <= 26; ++length) {
        const std::string plain = "Bytes." + std::string(length, 'a');
        names.push_back(plain);
        for (std::size_t at = 0; at < plain.size(); ++at)
            for (const char other : {'b', '\0'}) {
                std::string changed = plain;
                changed[at] = other;
                names.push_back(changed);
            }
    }
    names.emplace_back();

    std::set<unsigned short> ids;
    for (const std::string& name : names)
        ids.insert(Profiling::getId(name));
    // Fewer ids than distinct names would mean that two names share a group.
    EXPECT_EQ(ids.size(), std::set<std::string>(names.begin(), names.end()).size());
    for (const std::string& name : names) {
        const unsigned short id = Profiling::getId(name);
        EXPECT_EQ(Profiling::getName(id), name);
        // A copy has its own storage, so this finds the id only if names are matched by content,
        // not by address.
        EXPECT_EQ(Profiling::getId(std::string(name)), id);
    }
}

TEST_F(ProfilingTest, NestedBlocksBuildATreeThatGrowsOnlyOnce)
{
    nest("Tree.A", "Tree.B");
    // The second run must find the existing child; adding it again would list the same id twice.
    nest("Tree.A", "Tree.B");
    EXPECT_TRUE(Access::isRoot("Tree.A"));
    EXPECT_FALSE(Access::isRoot("Tree.B"));
    EXPECT_THAT(Access::children("Tree.A"), ElementsAre(Profiling::getId("Tree.B")));
    EXPECT_EQ(Access::current(), "<none>");

    // Children are listed in the order of their first closing.
    {
        Profiling::Block a("Tree.A");
        Profiling::Block c("Tree.C");
    }
    EXPECT_THAT(Access::children("Tree.A"), ElementsAre(Profiling::getId("Tree.B"), Profiling::getId("Tree.C")));
}

TEST_F(ProfilingTest, AGroupOpensOnlyUnderTheParentItWasFirstOpenedIn)
{
    nest("Parent.A", "Parent.B");

    EXPECT_EQ(errorOf([] { Profiling::start("Parent.B"); }), DifferentParent);
    EXPECT_EQ(Access::current(), "<none>");

    Profiling::Block a("Parent.A");
    // The open group is Parent.A itself, whereas it was recorded as a root, so the parents differ.
    EXPECT_EQ(errorOf([] { Profiling::start("Parent.A"); }), DifferentParent);
    // When the constructor throws, no destructor runs, so the failed block does not close the
    // outer group.
    EXPECT_EQ(errorOf([] { Profiling::Block again("Parent.A"); }), DifferentParent);
    EXPECT_EQ(Access::current(), "Parent.A");

    // A group first opened inside another cannot then be opened at the top level, and vice versa.
    Profiling::Block newChild("Parent.New");
    EXPECT_FALSE(Access::isRoot("Parent.New"));
}

TEST_F(ProfilingTest, ClosingAGroupBelowTheTopFailsAndChangesNothing)
{
    Profiling::start("Top.A");
    Profiling::start("Top.B");
    EXPECT_EQ(errorOf([] { Profiling::end("Top.A"); }), NotOnTop);
    EXPECT_EQ(Access::current(), "Top.B");
    EXPECT_EQ(Access::node("Top.A").totalTime, 0us);
    Profiling::end("Top.B");
    Profiling::end("Top.A");
    EXPECT_EQ(Access::current(), "<none>");
}

TEST_F(ProfilingTest, ClosingWithNothingOpenDoesNothing)
{
    Profiling::end("Closed.Never");
    {
        Profiling::Block block("Closed.AcrossReset");
        // Takes the open group away, so the block's destructor ends a group with nothing open. It
        // must neither throw nor create the node again.
        Profiling::reset();
    }
    EXPECT_FALSE(Access::hasNode("Closed.AcrossReset"));
    EXPECT_EQ(Access::current(), "<none>");
}

TEST_F(ProfilingTest, BlockClosedOutOfOrderThrowsButNotWhileUnwinding)
{
    auto misuse = [] {
        Profiling::Block block("Unwind.A");
        Profiling::start("Unwind.B"); // left open: the block is no longer on top when it closes
    };
    EXPECT_EQ(errorOf(misuse), NotOnTop);
    // Both groups are still open after the failed close, and opening Unwind.A beneath them would
    // be refused for its different parent.
    Profiling::reset();

    // An exception leaving the same scope reaches its handler instead of ending the program.
    try {
        Profiling::Block block("Unwind.A");
        Profiling::start("Unwind.B");
        // A second exception leaving the block's destructor during unwinding would call
        // std::terminate, so the destructor has to keep its own error to itself.
        throw std::logic_error("the real failure");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "the real failure");
    }
}

TEST_F(ProfilingTest, BlocksMeasureElapsedTime)
{
    {
        Profiling::Block block("Measured.Sleep");
        Orlo::Time::sleep(2ms);
    }
    // Only lower bounds are checked, since a busy system may stretch the sleep.
    EXPECT_GE(Access::node("Measured.Sleep").totalTime, 2ms);
    EXPECT_GE(Access::node("Measured.Sleep").endTime - Access::node("Measured.Sleep").startTime, 2ms);
    std::chrono::microseconds total;
    EXPECT_THAT(stats(total), testing::HasSubstr("Measured.Sleep ("));
    EXPECT_GE(total, 2ms);
}

TEST_F(ProfilingTest, ReportPrintsTheTreeAboveTheThresholdAndCountsEveryRoot)
{
    nest("Report.Short", "Report.UnderShort");
    nest("Report.Frame", "Report.Physics");
    nest("Report.Frame", "Report.Audio");
    nest("Report.Edge", "Report.EdgeChild");
    // The limit is 250 microseconds, inclusive. A root at 249 disappears with its whole subtree,
    // although its child has 5000, while a root at exactly 250 is printed.
    Access::setTotal("Report.Short", 249);
    Access::setTotal("Report.UnderShort", 5000);
    Access::setTotal("Report.Frame", 3000);
    Access::setTotal("Report.Physics", 1000);
    Access::setTotal("Report.Audio", 249);
    Access::setTotal("Report.Edge", 250);
    Access::setTotal("Report.EdgeChild", 250);

    // Starting at -1 shows that the total is set, not added to.
    std::chrono::microseconds total(-1);
    EXPECT_EQ(stats(total), "Report.Frame (3ms)\n"
                            "  Report.Physics (1ms, 33%)\n"
                            "Report.Edge (0ms)\n"
                            "  Report.EdgeChild (0ms, 100%)\n");
    // Roots hidden from the report still count, giving 3499. Children are left out because their
    // time is already part of their parent's.
    EXPECT_EQ(total, 249us + 3000us + 250us);
}

TEST_F(ProfilingTest, ShareIsTakenInSinglePrecision)
{
    nest("Share.Parent", "Share.Child");
    Access::setTotal("Share.Parent", 1000);
    Access::setTotal("Share.Child", 700); // 0.7f * 100 is just under 70
    std::chrono::microseconds total;
    EXPECT_EQ(stats(total), "Share.Parent (1ms)\n  Share.Child (0ms, 69%)\n");

    // A parent held open for hours after a short first run: the share is capped, not garbage.
    Access::setTotal("Share.Parent", 250);
    // The ratio is 4e10, or 4e12 percent, which is more than an int holds, so the share stops at
    // the largest int.
    Access::setTotal("Share.Child", 10000000000000);
    EXPECT_EQ(stats(total), "Share.Parent (0ms)\n  Share.Child (10000000000ms, 2147483647%)\n");
}

TEST_F(ProfilingTest, AnIdWithoutANamePrintsWithAnEmptyName)
{
    // Ids are given out counting up from zero, so a high one is likely to be free; the loop moves
    // on if it is not.
    unsigned short unnamed = 65000;
    while (!Profiling::getName(unnamed).empty())
        ++unnamed;
    Profiling::start(unnamed);
    Profiling::end(unnamed);
    Access::setTotalOf(unnamed, 300);
    std::chrono::microseconds total;
    EXPECT_EQ(stats(total), " (0ms)\n");
}

TEST_F(ProfilingTest, ResetForgetsEveryMeasurement)
{
    nest("Forget.A", "Forget.B");
    Access::setTotal("Forget.A", 5000);
    // Left open on purpose, so that clear also has to drop the current group.
    Profiling::start("Forget.A");
    Profiling::clear();

    std::chrono::microseconds total(-1);
    EXPECT_EQ(stats(total), "");
    EXPECT_EQ(total, 0us);
    EXPECT_EQ(Access::current(), "<none>");
    // The tree is gone too: B may now be a root.
    Profiling::Block b("Forget.B");
    EXPECT_TRUE(Access::isRoot("Forget.B"));
}

TEST_F(ProfilingTest, PrintWritesTheReportAnEmptyLineAndTheTotal)
{
    testing::internal::CaptureStdout();
    Profiling::print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTotal time: 0ms.\n");

    { Profiling::Block frame("Engine::update"); }
    // 16500 microseconds is cut, not rounded, to 16ms in both places.
    Access::setTotal("Engine::update", 16500);
    testing::internal::CaptureStdout();
    Profiling::print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Engine::update (16ms)\n\nTotal time: 16ms.\n");
}
