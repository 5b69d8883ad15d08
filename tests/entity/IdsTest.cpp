/*
 * These tests check how ids are handed out and what destroying an entity system does to its
 * contents. The first group compares exact numbers, which works because each test begins with a
 * fresh system. The destruction tests build their system in an inner block and keep counters
 * outside it, since component destructors and callbacks write to those counters while the system
 * goes.
 */
#include "World.hpp"

#include <memory>

using namespace OmbrixTest;

namespace
{
class OmbrixIds : public World
{
};

TEST_F(OmbrixIds, MessageAndComponentNamesDrawFromOneCounter)
{
    EXPECT_EQ(system.getOrCreateId(NameKind::Message, "Orlo.Engine"), 1u);
    // The same text under another kind is a separate name with its own id, but the number comes
    // from the shared counter: message 1, component 2. Asking again returns the id already issued.
    EXPECT_EQ(system.getOrCreateId(NameKind::Component, "Orlo.Engine"), 2u);
    EXPECT_EQ(system.getOrCreateId(NameKind::Message, "Orlo.Engine"), 1u);
    EXPECT_EQ(system.getId(NameKind::Component, "Orlo.Engine"), 2u);
}

TEST_F(OmbrixIds, GetIdNeverIssuesOne)
{
    // An unknown name yields 0 and uses up no number, so the first id created below is still 1.
    EXPECT_EQ(system.getId(NameKind::Message, "Orlo.Core.Update"), 0u);
    EXPECT_EQ(system.getId(NameKind::Component, "Orlo.Core.Update"), 0u);
    EXPECT_EQ(system.getOrCreateId(NameKind::Component, "Other"), 1u);
    EXPECT_EQ(system.getOrCreateId(NameKind::Message, "Orlo.Core.Update"), 2u);
}

TEST_F(OmbrixIds, EntityComponentAndRequestCountersAreIndependent)
{
    // Two message ids are taken first to show that they do not shift the entity and component
    // numbers, which both start at 1.
    messageId("a");
    messageId("b");
    EXPECT_EQ(system.createEntity(), 1u);
    Probe* first = make("A");
    EXPECT_EQ(first->getId(), 1u);
    EXPECT_EQ(system.createEntity(), 2u);
    Probe* second = make("A");
    EXPECT_EQ(second->getId(), 2u);
    // Neither component was put on an entity, so the test ends them itself.
    system.destroyComponent(first);
    system.destroyComponent(second);
}

TEST_F(OmbrixIds, FreshSystemHasNothingFrozen)
{
    EXPECT_FALSE(system.isFrozen());
    // An id that was never issued may be asked about; the answer is false, not an error.
    EXPECT_FALSE(system.isFrozen(5));
}

// Entities go oldest first: the watcher, on the newest, hears of every other removal.
TEST(OmbrixSystemDestruction, DestroysEveryEntityAndReportsTheRemovals)
{
    int deaths = 0;
    std::vector<std::string> removed;
    bool watcherAlive = true;
    int diedWhileWatched = 0;
    struct Watched : Probe
    {
        Watched(int* deaths, const bool* watcherAlive, int* diedWhileWatched)
            : Probe("Watched", deaths), alive(watcherAlive), counted(diedWhileWatched) {}
        // Counts this death only while the watcher still exists, which is how the test proves that
        // the watcher's entity goes last.
        ~Watched() override { *counted += *alive ? 1 : 0; }
        const bool* alive;
        int* counted;
    };
    struct Watcher : Probe
    {
        Watcher(int* deaths, bool* alive) : Probe("Watcher", deaths), alive(alive) {}
        ~Watcher() override { *alive = false; }
        bool* alive;
    };
    {
        auto system = std::make_unique<Ombrix::EntitySystem>(false);
        system->registerComponent("Watched", [&] { return new Watched(&deaths, &watcherAlive, &diedWhileWatched); });
        system->registerComponent("Watcher", [&] { return new Watcher(&deaths, &watcherAlive); });
        // These become components 1 to 3 on entities 1 to 3; the watcher follows as component 4 on
        // entity 4.
        for (int i = 0; i < 3; ++i)
            system->addComponent(system->createEntity(), "Watched");
        const Ombrix::EntityId watching = system->createEntity();
        Ombrix::Component* watcher = system->createComponent("Watcher");
        system->addComponent(watching, watcher);
        watcher->requestComponent("Watched", [&](Ombrix::Message& message) {
            // The text is taken during the report, when the sender still names its owner; the
            // expected strings rely on that.
            if (message.type == Ombrix::MessageType::ComponentRemoved)
                removed.push_back(message.sender->toString());
        }, false);
        system.reset();
    }
    // Three watched components plus the watcher itself.
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(diedWhileWatched, 3);
    EXPECT_EQ(removed, (std::vector<std::string>{"Component #1 \"Watched\" owned by entity #1",
                           "Component #2 \"Watched\" owned by entity #2", "Component #3 \"Watched\" owned by entity #3"}));
}
} // namespace

namespace
{
// Destroying the system while ids are frozen still destroys everything: nothing deferred is
// dropped, and nothing is destroyed twice.
class OmbrixFrozenSystemDestruction : public ::testing::TestWithParam<bool>
{
};

TEST_P(OmbrixFrozenSystemDestruction, DestroysDeferredAndLiveEntities)
{
    int deaths = 0;
    int calls = 0;
    {
        Ombrix::EntitySystem system(GetParam());
        system.registerComponent("A", [&] { return new Probe("A", &deaths); });
        const Ombrix::EntityId first = system.createEntity();
        system.addComponent(first, "A");
        system.addComponent(first, "A");
        const Ombrix::EntityId second = system.createEntity();
        system.addComponent(second, "A");
        system.addComponent(second, "A");
        const Ombrix::RequestId id = system.getOrCreateId(NameKind::Message, "Tick");
        system.freeze(id);
        system.freeze(system.getOrCreateId(NameKind::Message, "Other"));
        // The first entity is queued for destruction twice, yet its two components must be deleted
        // once each.
        system.destroyEntity(first);
        system.destroyEntity(first);
        Ombrix::Component* waiting = system.findComponents(second, "A")[0];
        // The second entity is never asked to go. It holds one component waiting for destruction
        // and one with a queued registration, so teardown meets deferred and live parts together.
        waiting->destroy();
        system.findComponents(second, "A")[1]->requestMessage("Tick", [&](Ombrix::Message&) { ++calls; }, false);
        ASSERT_TRUE(system.isFrozen());
        ASSERT_EQ(deaths, 0);
    }
    // Two components on each of two entities, with neither frozen id ever released.
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(calls, 0);
}

// A callback that freezes an id while the system goes, and never unfreezes it, holds nothing up.
TEST_P(OmbrixFrozenSystemDestruction, GoesOnWhenCallbacksFreezeMeanwhile)
{
    int deaths = 0;
    {
        Ombrix::EntitySystem system(GetParam());
        // The name is captured by value because each factory runs after its loop step has ended.
        for (const char* name : {"A", "Watcher"})
            system.registerComponent(name, [&deaths, name] { return new Probe(name, &deaths); });
        for (int i = 0; i < 3; ++i) {
            const Ombrix::EntityId entity = system.createEntity();
            system.addComponent(entity, "A");
            system.addComponent(entity, "A");
        }
        const Ombrix::EntityId watching = system.createEntity();
        system.addComponent(watching, "Watcher");
        // Every reported removal freezes "Tick", which would normally hold back the remaining
        // destructions; teardown has to carry on regardless.
        system.findComponents(watching, "Watcher")[0]->requestComponent("A", [&system](Ombrix::Message& message) {
            if (message.type == Ombrix::MessageType::ComponentRemoved)
                system.freeze(system.getOrCreateId(NameKind::Message, "Tick"));
        }, false);
    }
    // Three entities with two "A" components each, plus the watcher: 3 * 2 + 1.
    EXPECT_EQ(deaths, 7);
}

// Runs each parameterized test twice, passing the flag to the system's constructor, with "Plain"
// for false and "ThreadSafe" for true in the test names.
INSTANTIATE_TEST_SUITE_P(BothModes, OmbrixFrozenSystemDestruction, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ThreadSafe" : "Plain"; });
} // namespace
