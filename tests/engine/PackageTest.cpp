// Packages: registered under flags, run by the next initialize whose engine flags match.
#include "EngineFixture.hpp"

#include <dlfcn.h>

#include <functional>
#include <set>

namespace EngineTest
{
namespace
{
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// addPackage is called without an engine, so the packages wait in a table that outlives any single
// engine and links one initializeWith to the next.
class PackageFixture : public EngineFixture
{
protected:
    Orlo::Engine::Function record(const std::string& name)
    {
        return [this, name](Orlo::Engine&) { ran.push_back(name); };
    }

    /// Builds and initializes an engine with `flags`, then destroys it.
    void initializeWith(int flags)
    {
        makeInitialized(flags);
        engine.reset();
    }

    std::vector<std::string> ran;
};

// One round: packages registered in the listed order as flag and name, the flags of the engine
// then initialized, and the names that should run, in any order.
struct PackageCase
{
    std::vector<std::pair<int, std::string>> registrations;
    int engineFlags;
    std::vector<std::string> expected;
};

TEST_F(PackageFixture, PackagesRunWhenTheirFlagSharesABitWithTheEngine)
{
    // A package runs when its flag AND the engine flags is not zero: 4 & 0x44 is 4, but 4 & 0x40
    // is 0. Engine flags 10 are 8 + 2, so they match 8, 2 and -1, which has every bit set.
    const PackageCase cases[] = {
        {{{0x40, "f"}, {0x40, "g"}}, 0x40, {"g"}}, // a later registration replaces an earlier one
        {{{4, "f"}}, 0x44, {"f"}},
        {{{4, "f"}}, 0x40, {}},
        {{{0, "f"}}, 0x7fffffff, {}}, // flag 0 never matches
        {{{0x41, "f"}}, 1, {"f"}},
        {{{-1, "all"}, {2, "two"}, {8, "eight"}}, 10, {"all", "two", "eight"}},
        {{{1, "a"}}, 0, {}},
    };
    for (const PackageCase& c : cases) {
        ran.clear();
        // Cases share the table, so each relies on the previous initialize having dropped even
        // unmatched entries. A leftover flag 4 from the third case would run under 0x7fffffff in
        // the fourth.
        for (const auto& registration : c.registrations)
            Orlo::Engine::addPackage(registration.first, record(registration.second));
        initializeWith(c.engineFlags);
        EXPECT_THAT(ran, UnorderedElementsAreArray(c.expected)) << "engine flags " << c.engineFlags;
    }
}

TEST_F(PackageFixture, InitializeEmptiesTheTable)
{
    Orlo::Engine::addPackage(1, record("first"));
    Orlo::Engine::addPackage(2, record("unmatched"));
    initializeWith(1);
    EXPECT_THAT(ran, ElementsAre("first"));

    ran.clear();
    Orlo::Engine::addPackage(1, record("later"));
    // 3 includes bit 2, so "unmatched" would run here had it survived the first initialize.
    initializeWith(3);
    EXPECT_THAT(ran, ElementsAre("later"));
}

TEST_F(PackageFixture, PackagesRunBeforeTheInitHooksAndSeeTheServices)
{
    make(1);
    engine->addHook("Init", "hook").call(record("Init hook"));
    Orlo::Engine::addPackage(1, [this](Orlo::Engine& e) {
        ran.push_back("package");
        EXPECT_EQ(e.get<Ombrix::EntitySystem>(), entities.get());
        // The engine ID still reads 0 while packages run, so a package cannot rely on it.
        EXPECT_EQ(e.getEngineID(), 0u);
    });
    initialize();
    EXPECT_THAT(ran, ElementsAre("package", "Init hook"));
}

TEST_F(PackageFixture, EmptyPackageFunctionFailsInitializeAndKeepsTheTable)
{
    Orlo::Engine::addPackage(1, record("kept"));
    // Registration accepts an empty function; the failure comes when initialize calls it. Engine
    // flags 2 select only this entry, so "kept" is not run.
    Orlo::Engine::addPackage(2, Orlo::Engine::Function());
    make(2);
    engine->addHook("Init", "hook").call(record("Init hook"));
    EXPECT_THROW(initialize(), std::bad_function_call);
    EXPECT_THAT(ran, IsEmpty());
    engine.reset();

    // The failed initialize did not empty the table; this completed one does.
    initializeWith(1);
    EXPECT_THAT(ran, ElementsAre("kept"));
    ran.clear();
    // Both flags match 3. A surviving "kept" would be recorded, and a surviving empty function
    // would throw.
    initializeWith(3);
    EXPECT_THAT(ran, IsEmpty());
}

TEST_F(PackageFixture, PackageRegisteredByAPackageIsNotRunNorKept)
{
    // Seven flags, 1 to 64, each adding 64 entries. The late flags, from 0x10001 up, also match
    // the engine flags used below, so only the walk itself keeps them from running.
    for (int flag = 1; flag <= 64; flag <<= 1) {
        Orlo::Engine::addPackage(flag, [this, flag](Orlo::Engine&) {
            // Enough new entries to make the table grow while it is being walked.
            for (int i = 0; i < 64; ++i)
                Orlo::Engine::addPackage(0x10000 * (i + 1) + flag, record("registered late"));
            ran.push_back("outer");
        });
    }
    initializeWith(0x7f | 0x7fff0000);
    EXPECT_EQ(ran.size(), 7u);
    ran.clear();
    // -1 matches every flag but 0, so an empty result means none of the late entries stayed in the
    // table.
    initializeWith(-1);
    EXPECT_THAT(ran, IsEmpty());
}

TEST_F(PackageFixture, ExportedAddPackageHasAnUndecoratedName)
{
    using AddPackage = void (*)(int, std::function<void(Orlo::Engine&)>);
    // dlsym looks up the literal symbol name, so a C++-mangled export would give null here.
    void* symbol = dlsym(RTLD_DEFAULT, "addPackage");
    ASSERT_NE(symbol, nullptr) << dlerror();
    // The cast is unchecked: AddPackage must agree with the exported function's real signature,
    // including the std::function passed by value.
    reinterpret_cast<AddPackage>(symbol)(8, record("through the export"));
    initializeWith(8);
    EXPECT_THAT(ran, ElementsAre("through the export"));
}
} // namespace
} // namespace EngineTest
