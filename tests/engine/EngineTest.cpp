// The engine object: one at a time, its registry, its start-up and teardown.
#include "EngineFixture.hpp"

#include <orlo/FileSystem.hpp>

#include <SFML/Graphics/RenderTarget.hpp>

#include <physfs.h>

#include <stdexcept>

namespace EngineTest
{
namespace
{
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Service
{
    int value = 7;
};

struct DerivedService : Service
{
};

TEST_F(EngineFixture, OnlyOneEngineExistsAtATime)
{
    Orlo::Engine& first = make();
    Ombrix::EntitySystem otherEntities;
    try {
        Orlo::Engine second(otherEntities, 0);
        FAIL() << "a second engine was built";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Only one engine can be active at any given time");
    }
    EXPECT_EQ(&Orlo::Engine::getSingleton(), &first);

    engine.reset();
    try {
        Orlo::Engine::getSingleton();
        FAIL() << "getSingleton answered with no engine";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No engine is active");
    }

    Orlo::Engine& next = make();
    EXPECT_EQ(&Orlo::Engine::getSingleton(), &next);
}

TEST_F(EngineFixture, FreshEngineState)
{
    Orlo::Engine& e = make(0x40);
    EXPECT_TRUE(e.isFocused());
    EXPECT_EQ(e.getEngineID(), 0u);
    EXPECT_EQ(e.lastDt(), 0.0f);
    EXPECT_EQ(e.get<Orlo::FileSystem>(), nullptr);
    EXPECT_EQ(e.get<Ombrix::EntitySystem>(), nullptr);

    e.setFocused(false);
    EXPECT_FALSE(e.isFocused());
}

TEST_F(EngineFixture, RenderTargetIsKeptByAddress)
{
    Orlo::Engine& e = make();
    try {
        e.getGlobalRT();
        FAIL() << "getGlobalRT answered before storeRT";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "No render target has been stored");
    }

    // The engine only keeps the address, so storage of the right size stands in for a target.
    alignas(sf::RenderTarget) unsigned char storage[sizeof(sf::RenderTarget)];
    sf::RenderTarget& target = *reinterpret_cast<sf::RenderTarget*>(storage);
    e.storeRT(target);
    EXPECT_EQ(&e.getGlobalRT(), &target);
}

TEST_F(EngineFixture, RegistryKeepsTheFirstServiceOfAType)
{
    Orlo::Engine& e = make();
    EXPECT_EQ(e.get<Service>(), nullptr);

    Service first;
    Service second;
    e.add(&first);
    e.add(&second);
    e.add<Service>();
    EXPECT_EQ(e.get<Service>(), &first);

    // Lookups are by the exact type: a service registered under a derived type is not found
    // under its base, nor the other way round.
    DerivedService derived;
    e.add(&derived);
    EXPECT_EQ(e.get<DerivedService>(), &derived);
    EXPECT_EQ(e.get<Service>(), &first);
    EXPECT_EQ(e.get<int>(), nullptr);
}

TEST_F(EngineFixture, RegistryCreatingFormAndNullPointer)
{
    Orlo::Engine& e = make();
    e.add<int>(nullptr); // registers nothing, so a real service can still come
    EXPECT_EQ(e.get<int>(), nullptr);

    e.add<Service>();
    Service* created = e.get<Service>();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->value, 7);
    e.add<Service>();
    EXPECT_EQ(e.get<Service>(), created);
    delete created; // a service of the host's type stays the host's
}

TEST_F(EngineFixture, InitializeRegistersTheServicesAndTheEngineEntity)
{
    Orlo::Engine& e = makeInitialized();
    EXPECT_EQ(e.get<Ombrix::EntitySystem>(), entities.get());
    EXPECT_NE(e.get<Orlo::FileSystem>(), nullptr);
    ASSERT_NE(e.getEngineID(), 0u);

    const auto components = entities->findComponents(e.getEngineID(), "Orlo.Engine");
    ASSERT_EQ(components.size(), 1u);
    EXPECT_TRUE(components[0]->isValid());
}

TEST_F(EngineFixture, EngineQueryAnswersWithTheEngine)
{
    Orlo::Engine& e = makeInitialized();
    const Ombrix::Message answer = queryEngine(*entities);
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(boost::any_cast<Orlo::Engine*>(answer.payload), &e);
    ASSERT_NE(answer.sender, nullptr);
    EXPECT_EQ(answer.sender->getName(), "Orlo.Engine");
    EXPECT_EQ(answer.sender->getOwnerId(), e.getEngineID());
}

TEST_F(EngineFixture, EngineEntityOutlivesTheEngineAndAnswersNull)
{
    const unsigned int id = makeInitialized().getEngineID();
    engine.reset();

    ASSERT_EQ(entities->findComponents(id, "Orlo.Engine").size(), 1u);
    const Ombrix::Message answer = queryEngine(*entities);
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(boost::any_cast<Orlo::Engine*>(answer.payload), nullptr);
}

TEST_F(EngineFixture, StartUpGroupsRunInOrderWithWhatEachMaySee)
{
    Orlo::Engine& e = make();
    std::vector<std::string> seen;
    e.addHook("Init", "t").call([&](Orlo::Engine& en) {
        seen.push_back("Init id=" + std::to_string(en.getEngineID()));
        EXPECT_NE(en.get<Orlo::FileSystem>(), nullptr);
        EXPECT_EQ(en.get<Ombrix::EntitySystem>(), entities.get());
    });
    e.addHook("Components", "t").call([&](Orlo::Engine& en) {
        // The engine's own hook ran first: its component is already on the engine entity.
        seen.push_back("Components engine components=" +
                       std::to_string(entities->findComponents(en.getEngineID(), "Orlo.Engine").size()));
    });
    e.addHook("ScriptExtensions", "t").call([&](Orlo::Engine& en) {
        seen.push_back("ScriptExtensions id=" + std::to_string(en.getEngineID()));
    });

    initialize();
    const std::string id = std::to_string(e.getEngineID());
    EXPECT_THAT(seen, ElementsAre("Init id=0", "Components engine components=1", "ScriptExtensions id=" + id));
}

// A component that requires another one on its entity: finalizing an entity without it destroys
// the entity, which shows where the engine finalizes its entity.
class NeedsPartner : public Ombrix::Component
{
public:
    NeedsPartner() : Ombrix::Component("Test.NeedsPartner") {}
    void addedToEntity() override { requireComponent("Test.Partner", [](Ombrix::Message&) {}, true); }
};

TEST_F(EngineFixture, EngineEntityIsFinalizedBetweenComponentsAndScriptExtensions)
{
    Orlo::Engine& e = make();
    entities->registerComponent("Test.NeedsPartner", [] { return new NeedsPartner; });
    bool aliveInComponents = false;
    bool aliveInScriptExtensions = true;
    auto alive = [this](Ombrix::EntityId id) {
        Ombrix::Message probe(Ombrix::MessageType::Custom, nullptr, boost::any());
        try {
            entities->sendLocalMessage(id, entities->getOrCreateId(Ombrix::NameKind::Message, "Test.Probe"), probe);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    e.addHook("Components", "t").call([&](Orlo::Engine& en) {
        entities->addComponent(en.getEngineID(), "Test.NeedsPartner");
        aliveInComponents = alive(en.getEngineID());
    });
    e.addHook("ScriptExtensions", "t").call([&](Orlo::Engine& en) { aliveInScriptExtensions = alive(en.getEngineID()); });

    initialize(); // the failed finalize is not an error of initialize
    EXPECT_TRUE(aliveInComponents);
    EXPECT_FALSE(aliveInScriptExtensions);
}

TEST_F(EngineFixture, DestroyHooksSeeEveryServiceAndRunWithoutInitialize)
{
    make();
    int runs = 0;
    engine->addHook("Destroy", "t").call([&](Orlo::Engine& en) {
        ++runs;
        EXPECT_EQ(en.get<Orlo::FileSystem>(), nullptr);
    });
    engine.reset();
    EXPECT_EQ(runs, 1);

    makeInitialized();
    bool sawFileSystem = false;
    engine->addHook("Destroy", "t").call([&](Orlo::Engine& en) { sawFileSystem = en.get<Orlo::FileSystem>() != nullptr; });
    engine.reset();
    EXPECT_TRUE(sawFileSystem);
}

TEST_F(EngineFixture, DestroyHookThatThrowsDoesNotStopTheTeardown)
{
    makeInitialized();
    engine->addHook("Destroy", "bad").call([](Orlo::Engine&) { throw std::runtime_error("hook failed"); });
    testing::internal::CaptureStderr();
    engine.reset();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("hook failed"), std::string::npos) << logged;

    // The singleton was cleared and PhysicsFS shut down: a new engine starts cleanly.
    makeInitialized();
    EXPECT_EQ(&Orlo::Engine::getSingleton(), engine.get());
}

TEST_F(EngineFixture, InitializeRefusesAnArgumentListWithoutProgramPath)
{
    Orlo::Engine& e = make();
    char* none[] = {nullptr};
    char* argv[] = {programName, nullptr};
    struct Case
    {
        int argc;
        char** argv;
    };
    for (const Case& c : {Case{0, argv}, Case{-1, argv}, Case{1, nullptr}, Case{1, none}}) {
        try {
            e.initialize(c.argc, c.argv);
            FAIL() << "initialize accepted argc " << c.argc;
        } catch (const std::invalid_argument& ex) {
            EXPECT_STREQ(ex.what(), "Engine::initialize needs the program's path as the first argument");
        }
    }
    // Nothing was started, so a correct call still works.
    EXPECT_EQ(e.get<Ombrix::EntitySystem>(), nullptr);
    initialize();
    EXPECT_NE(e.getEngineID(), 0u);
}

TEST_F(EngineFixture, SecondInitializeFailsAtTheFileSystemStart)
{
    Orlo::Engine& e = makeInitialized();
    const unsigned int id = e.getEngineID();
    try {
        initialize();
        FAIL() << "a second initialize went through";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "Assertion \"PHYSFS_init(path.c_str()) != 0\" failed!");
    }
    EXPECT_EQ(e.getEngineID(), id);
}

TEST_F(EngineFixture, FileSystemRefusedByTheRegistryIsNotLeaked)
{
    Orlo::Engine& e = makeInitialized();
    Orlo::FileSystem* const first = e.get<Orlo::FileSystem>();
    // With PhysicsFS stopped behind the engine's back, a second initialize starts a second file
    // system; the registry keeps the first, and the second is deleted at once (no leak).
    ASSERT_NE(PHYSFS_deinit(), 0);
    EXPECT_THROW(initialize(), std::runtime_error);
    EXPECT_EQ(e.get<Orlo::FileSystem>(), first);
    EXPECT_EQ(PHYSFS_isInit(), 0);

    // The engine's own file system then fails to stop PhysicsFS; the teardown says so and ends.
    testing::internal::CaptureStderr();
    engine.reset();
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("Engine teardown: deleting the file system: Assertion \"PHYSFS_deinit() != 0\" failed!"));
}

TEST_F(EngineFixture, FileSystemTheHostRegisteredStaysTheHosts)
{
    // Built before the engine, so destroyed after it: the engine must neither delete it nor
    // stop the virtual file system it runs.
    Orlo::FileSystem hostFileSystem{std::string(programName)};
    Orlo::Engine& e = make();
    e.add(&hostFileSystem);
    try {
        initialize();
        FAIL() << "a second file system started";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "Assertion \"PHYSFS_init(path.c_str()) != 0\" failed!");
    }
    EXPECT_EQ(e.get<Orlo::FileSystem>(), &hostFileSystem);
    engine.reset();
    EXPECT_NE(PHYSFS_isInit(), 0);
}

TEST_F(EngineFixture, SecondEngineOverTheSameEntitySystemFailsInComponents)
{
    makeInitialized();
    engine.reset();
    make(0, true);
    int scriptExtensionsRuns = 0;
    engine->addHook("ScriptExtensions", "t").call([&](Orlo::Engine&) { ++scriptExtensionsRuns; });
    try {
        initialize();
        FAIL() << "the engine component was registered twice";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "Registered components must have unique names");
    }
    EXPECT_EQ(scriptExtensionsRuns, 0);
}
} // namespace
} // namespace EngineTest
