/*
 * These tests pin down what freezing a request id holds back and what the unfreeze then does. Each
 * one places probes through the World fixture, freezes ids, asks for registrations, removals or
 * destructions, and compares the log and the death count before and after the unfreeze. Request
 * operations wait for their own id, while destructions wait until no id is frozen at all. Every
 * test has a fresh system, so components number from 1 in creation order, and the "#n" in the
 * expected logs depends on that order.
 */
#include "World.hpp"

using namespace OmbrixTest;

namespace
{
class OmbrixFreezing : public World
{
protected:
    // Logs "removed <name>" for every removal of a component named `name`.
    void watchRemovals(const std::string& name)
    {
        // Called first in a test, this gives the watcher component id 1, so the components placed
        // afterwards start at "removed #2".
        Probe* watcher = place(system.createEntity(), "Watcher");
        watcher->requestComponent(name, [this](Message& message) {
            if (message.type == MessageType::ComponentRemoved)
                log.push_back("removed #" + std::to_string(message.sender->getId()));
        }, false);
    }
};

TEST_F(OmbrixFreezing, FreezesDoNotNestAndUnfreezingTwiceRaises)
{
    const std::string notFrozen = "Tried to unfreeze a request that wasn't frozen!";
    EXPECT_EQ(errorOf([&] { system.unfreeze(1); }), notFrozen);
    system.freeze(1);
    // A second freeze of the same id adds no count: the single unfreeze below releases it.
    system.freeze(1);
    system.freeze(2);
    EXPECT_TRUE(system.isFrozen(1));
    system.unfreeze(1);
    EXPECT_FALSE(system.isFrozen(1));
    // Without an argument the question is whether any id is frozen, and 2 still is.
    EXPECT_TRUE(system.isFrozen());
    system.unfreeze(2);
    EXPECT_FALSE(system.isFrozen());
    EXPECT_EQ(errorOf([&] { system.unfreeze(1); }), notFrozen);
    EXPECT_FALSE(system.isFrozen());
}

TEST_F(OmbrixFreezing, RequestOperationsWaitForTheUnfreezeWhileSendsGoOn)
{
    Probe* early = place(system.createEntity(), "R");
    early->requestMessage("Tick", note("early"), false);
    Probe* late = place(system.createEntity(), "R");
    const Ombrix::RequestId tick = messageId("Tick");
    system.freeze(tick);
    // Both operations below are queued, so the send still sees the state from before the freeze:
    // "early" registered, "late" not.
    late->requestMessage("Tick", note("late"), false);
    early->unrequestMessage("Tick", false);
    send("Tick");
    EXPECT_EQ(log, (Strings{"early"}));
    system.unfreeze(tick);
    log.clear();
    send("Tick");
    EXPECT_EQ(log, (Strings{"late"}));
}

// Registrations replay before removals and priority changes, whatever order they were asked in.
TEST_F(OmbrixFreezing, ReplayPutsRegistrationsFirst)
{
    Probe* first = place(system.createEntity(), "R");
    first->requestMessage("Tick", note("first"), false);
    first->changeRequestPriority(messageId("Tick"), -5);
    Probe* moved = place(system.createEntity(), "R");
    Probe* gone = place(system.createEntity(), "R");
    const Ombrix::RequestId tick = messageId("Tick");
    system.freeze(tick);
    // The priority change is asked for before the request it applies to exists. It takes effect
    // only because the replay registers first, and -10 then puts "moved" ahead of "first" at -5.
    moved->changeRequestPriority(tick, -10);
    moved->requestMessage("Tick", note("moved"), false);
    // Asked for as removal then registration, but replayed the other way round, so no request is
    // left and the local send below logs nothing.
    gone->unrequestMessage("Tick", true);
    gone->requestMessage("Tick", note("gone"), true);
    system.unfreeze(tick);
    send("Tick");
    Message message(MessageType::Custom, nullptr, boost::any());
    system.sendLocalMessage(gone->getOwnerId(), tick, message);
    EXPECT_EQ(log, (Strings{"moved", "first"}));
}

TEST_F(OmbrixFreezing, DestructionsWaitForTheLastFrozenId)
{
    watchRemovals("A");
    const Ombrix::EntityId entity = system.createEntity();
    // The request is made from the added-to-entity callback, before the freeze, so it is live
    // while the destruction waits.
    Probe* doomed = place(entity, "A", [this](Probe& self) { self.requestMessage("Tick", note("doomed"), false); });
    Probe* other = place(system.createEntity(), "R");
    const Ombrix::RequestId tick = messageId("Tick");
    const Ombrix::RequestId draw = messageId("Draw");
    system.freeze(tick);
    system.freeze(draw);
    doomed->destroy();
    // The flag is set at once, yet the component can still be found on its entity and still
    // receives messages.
    EXPECT_TRUE(doomed->destroyedFlag());
    EXPECT_EQ(system.findComponents(entity, "A"), (std::vector<Ombrix::Component*>{doomed}));
    send("Tick");
    EXPECT_EQ(log, (Strings{"doomed"}));

    // This registration depends on "Draw" alone, so unfreezing that id replays it, while the
    // destruction goes on waiting for "Tick".
    other->requestMessage("Draw", note("draw"), false);
    system.unfreeze(draw);
    send("Draw");
    EXPECT_EQ(log, (Strings{"doomed", "draw"}));
    EXPECT_EQ(deaths, 0);

    system.unfreeze(tick);
    EXPECT_EQ(log, (Strings{"doomed", "draw", "removed #2"}));
    EXPECT_EQ(deaths, 1);
    log.clear();
    send("Tick");
    EXPECT_TRUE(log.empty());
}

// A component whose destruction waits may still be taken off its entity: it is then the caller's,
// whose deleting it ends it, and the unfreeze destroys nothing more.
TEST_F(OmbrixFreezing, ARemovedComponentNoLongerWaitsForItsDestruction)
{
    watchRemovals("A");
    const Ombrix::EntityId entity = system.createEntity();
    // With the watcher as #1, this is #2 and the next is #3.
    Probe* doomed = place(entity, "A");
    Probe* kept = place(entity, "A");
    system.freeze(1);
    doomed->destroy();
    kept->destroy();
    // Taking a component off is not held back by the freeze: the removal is reported immediately
    // and the owner id drops to 0.
    system.removeComponent(entity, doomed);
    EXPECT_EQ(log, (Strings{"removed #2"}));
    EXPECT_EQ(doomed->getOwnerId(), 0u);
    delete doomed;
    EXPECT_EQ(deaths, 1);
    system.unfreeze(1);
    EXPECT_EQ(log, (Strings{"removed #2", "removed #3"}));
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(system.findComponents(entity, "").empty());
}

TEST_F(OmbrixFreezing, WaitingComponentsGoBeforeWaitingEntities)
{
    watchRemovals("A");
    const Ombrix::EntityId entity = system.createEntity();
    place(entity, "A");
    Probe* second = place(entity, "A");
    system.freeze(1);
    system.destroyEntity(entity);
    EXPECT_EQ(system.findComponents(entity, "A").size(), 2u);
    // This is #3, asked for after the entity. It still goes first at the unfreeze, and the entity
    // then takes the remaining #2 with it, hence the order 3, 2.
    second->destroy();
    // Asked for twice, each destruction still runs once.
    second->destroy();
    system.destroyEntity(entity);
    system.unfreeze(1);
    EXPECT_EQ(log, (Strings{"removed #3", "removed #2"}));
    EXPECT_EQ(deaths, 2);
    // The entity itself is gone, so the lookup raises rather than returning an empty list.
    EXPECT_EQ(errorOf([&] { system.findComponents(entity, ""); }), "Can't check for components on a non-existant entity");
}

// A callback that freezes an id while an entity is being destroyed: the rest of it waits.
TEST_F(OmbrixFreezing, AFreezeDuringAnEntitysDestructionHoldsBackTheRest)
{
    const Ombrix::RequestId tick = messageId("Tick");
    bool froze = false;
    Probe* watcher = place(system.createEntity(), "Watcher");
    watcher->requestComponent("A", [&](Message& message) {
        if (message.type != MessageType::ComponentRemoved)
            return;
        log.push_back("removed #" + std::to_string(message.sender->getId()));
        // The second removal happens inside the unfreeze below; without this flag it would freeze
        // the id again there. The captured locals stay valid because both "A" components are gone
        // before the test returns.
        if (!froze) {
            froze = true;
            system.freeze(tick);
        }
    }, false);
    const Ombrix::EntityId entity = system.createEntity();
    place(entity, "A");
    place(entity, "A");
    system.destroyEntity(entity);
    EXPECT_EQ(log, (Strings{"removed #2"}));
    // Component #3 is left, so the half-destroyed entity still exists and can be queried.
    EXPECT_EQ(system.findComponents(entity, "A").size(), 1u);
    system.unfreeze(tick);
    EXPECT_EQ(log, (Strings{"removed #2", "removed #3"}));
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(errorOf([&] { system.findComponents(entity, ""); }), "Can't check for components on a non-existant entity");
}

TEST_F(OmbrixFreezing, FinalizingWhileFrozenDefersTheFailedEntity)
{
    factories({"Needy"});
    // The setup has to be stored before the component is created, because the factory copies it
    // into the probe at that moment. Nothing provides "B", so finalizing fails.
    setups["Needy"] = [this](Probe& self) { self.requireComponent("B", note("b"), false); };
    const Ombrix::EntityId entity = system.createEntity();
    system.addComponent(entity, "Needy");
    system.freeze(1);
    EXPECT_FALSE(system.finalizeEntity(entity));
    // The failed entity keeps its component until the unfreeze, which then deletes it.
    EXPECT_EQ(system.findComponents(entity, "").size(), 1u);
    system.unfreeze(1);
    EXPECT_EQ(deaths, 1);
}

TEST_F(OmbrixFreezing, AReplayThatRaisesStillUnfreezes)
{
    // An existing "A" gives the replayed registration something to report, which is what makes its
    // callback throw.
    place(system.createEntity(), "A");
    Probe* requester = place(system.createEntity(), "R");
    const Ombrix::RequestId a = system.getOrCreateId(NameKind::Component, "A");
    system.freeze(a);
    requester->requestComponent("A", [](Message&) { throw std::runtime_error("report failed"); }, false);
    // Queued behind the throwing registration, this one is discarded with the rest of the replay:
    // the log stays empty although an "A" exists.
    requester->requestComponent("A", note("never replayed"), false);
    EXPECT_EQ(errorOf([&] { system.unfreeze(a); }), "report failed");
    EXPECT_FALSE(system.isFrozen(a));
    EXPECT_FALSE(system.isFrozen());
    EXPECT_TRUE(log.empty());
}

// A component taken off its entity, or deleted, takes its waiting request operations along, so a
// replay never reaches a component deleted since.
TEST_F(OmbrixFreezing, WaitingRequestsOfARemovedComponentAreDropped)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* probe = place(entity, "R");
    Probe* keeper = place(entity, "R");
    const Ombrix::RequestId tick = messageId("Tick");
    system.freeze(tick);
    probe->requestMessage("Tick", note("removed"), false);
    probe->changeRequestPriority(tick, 3);
    keeper->requestMessage("Tick", note("kept"), false);
    system.removeComponent(entity, probe);
    // The component is on no entity any more, so it is deleted right away even though an id is
    // frozen. That is why two deaths are counted before the unfreeze.
    system.destroyComponent(probe);
    // A component on no entity may queue a priority change too; deleting it drops the change.
    Probe* loose = make("R");
    loose->changeRequestPriority(tick, 5);
    system.destroyComponent(loose);
    EXPECT_EQ(deaths, 2);
    system.unfreeze(tick);
    send("Tick");
    EXPECT_EQ(log, (Strings{"kept"}));
}
} // namespace
