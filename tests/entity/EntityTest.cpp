/*
 * Checks the life of entities and components: numbering, placing, removing and destroying, who is
 * told and when, required components, templates, and the errors for missing things. Adding puts a
 * component on its entity, runs its onAdded hook, which may register requests, and only then
 * announces it; several tests lean on that order. Callbacks write to the shared log, and deaths
 * counts deletions. Expected texts contain component and entity numbers, so whatever a test
 * creates beforehand, a watcher included, shifts them.
 */
#include "World.hpp"

using namespace OmbrixTest;

namespace
{
class OmbrixEntities : public World
{
protected:
    // Setups are keyed by component name and take effect for probes of that name, placed directly
    // or made from a template. Both names require a B, Needy through a global request and
    // NeedyHere through a local one.
    OmbrixEntities()
    {
        setups["Needy"] = [this](Probe& self) { self.requireComponent("B", note("told of B"), false); };
        setups["NeedyHere"] = [this](Probe& self) { self.requireComponent("B", note("told of B here"), true); };
    }

    // Logs every notification about components named `name` as "<added|removed> <sender>".
    void watch(const std::string& name)
    {
        // Uses up one entity and one component number: after one watch() in a fresh test, the next
        // of each is 2.
        Probe* watcher = place(system.createEntity(), "Watcher");
        watcher->requestComponent(name, [this](Message& message) {
            EXPECT_NO_THROW(boost::any_cast<std::nullptr_t>(message.payload));
            log.push_back((message.type == MessageType::ComponentAdded ? "added " : "removed ")
                + message.sender->toString());
        }, false);
    }
};

TEST_F(OmbrixEntities, IdsCountOnAndAreNotReused)
{
    EXPECT_EQ(system.createEntity(), 1u);
    EXPECT_EQ(system.createEntity(), 2u);
    // Numbering starts at 1, and 0 stands for no entity. Freeing 1 does not bring it back, so 3
    // follows.
    system.destroyEntity(1);
    EXPECT_EQ(system.createEntity(), 3u);
}

TEST_F(OmbrixEntities, AddingAndRemovingNotifyTheRequesters)
{
    watch("A");
    const Ombrix::EntityId entity = system.createEntity();
    Probe* a = place(entity, "A");
    system.removeComponent(entity, a);
    // removeComponent clears the owner before it tells anyone, hence entity #0 in the second text.
    // Destroying a component tells of it with the owner still set.
    EXPECT_EQ(log, (Strings{"added Component #2 \"A\" owned by entity #2", "removed Component #2 \"A\" owned by entity #0"}));
    system.destroyComponent(a);
}

// A notification is not a query: a requester that marks it handled stops nobody.
TEST_F(OmbrixEntities, EveryRequesterIsToldWhateverTheOthersDo)
{
    // second registers later and is told first. The flag it sets carries over to the next
    // requester, so first sees it, but the walk does not stop for it.
    for (const char* tag : {"first", "second"}) {
        Probe* watcher = place(system.createEntity(), "Watcher");
        watcher->requestComponent("A", [this, tag](Message& message) {
            log.push_back(std::string(tag) + (message.handled ? " after handled" : ""));
            message.handled = true;
        }, false);
    }
    const Ombrix::EntityId entity = system.createEntity();
    // Local requesters are told after the global ones, although this one is the newest of the
    // three.
    place(entity, "Local", [this](Probe& self) { self.requestComponent("A", note("local"), true); });
    place(entity, "A");
    EXPECT_EQ(log, (Strings{"second", "first after handled", "local"}));
}

TEST_F(OmbrixEntities, AComponentWithoutRequestersGivesItsNameNoId)
{
    place(system.createEntity(), "Unwatched");
    EXPECT_EQ(system.getId(NameKind::Component, "Unwatched"), 0u);
}

TEST_F(OmbrixEntities, AComponentHearsOfItsOwnAdditionOnlyThroughALocalRequest)
{
    const Ombrix::EntityId entity = system.createEntity();
    // Both hooks run before the addition is announced, so the requests are in time for it; the
    // global one passes over its own component, the local one does not. The second G later shows
    // that the global request was in force.
    place(entity, "G", [this](Probe& self) { self.requestComponent("G", note("global"), false); });
    Probe* local = place(entity, "L", [this](Probe& self) { self.requestComponent("L", note("local"), true); });
    EXPECT_EQ(log, (Strings{"local"}));
    // Its requests are gone before its removal is told.
    system.removeComponent(entity, local);
    EXPECT_EQ(log, (Strings{"local"}));
    place(system.createEntity(), "G");
    EXPECT_EQ(log, (Strings{"local", "global"}));
    system.destroyComponent(local);
}

TEST_F(OmbrixEntities, RemovedComponentsKeepNoRequestsAndCanBeAddedAgain)
{
    const Ombrix::EntityId entity = system.createEntity();
    // Registering in the hook means that a second placement brings the requests back by itself.
    Probe* probe = place(entity, "A", [this](Probe& self) {
        self.requestMessage("Tick", note("tick"), false);
        self.requestMessage("Tick", note("local tick"), true);
    });
    system.removeComponent(entity, probe);
    EXPECT_EQ(probe->getOwnerId(), 0u);
    EXPECT_EQ(deaths, 0);
    send("Tick");
    Message message(MessageType::Custom, nullptr, boost::any());
    system.sendLocalMessage(entity, messageId("Tick"), message);
    EXPECT_TRUE(log.empty());

    const Ombrix::EntityId other = system.createEntity();
    system.addComponent(other, probe);
    EXPECT_EQ(probe->timesAdded, 2);
    send("Tick");
    // A single tick: the second placement registered once, and nothing was left over from the
    // first.
    EXPECT_EQ(log, (Strings{"tick"}));
}

TEST_F(OmbrixEntities, DestroyingNotifiesUnlessTheComponentWasNeverPlaced)
{
    watch("A");
    Probe* loose = make("A");
    system.destroyComponent(loose);
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(log.empty());

    const Ombrix::EntityId entity = system.createEntity();
    Probe* placed = place(entity, "A");
    // Taken now because the component cannot be asked after destroy(). One text serves both
    // messages, since the owner is still shown while a destruction is told.
    const std::string text = placed->toString();
    placed->destroy();
    EXPECT_EQ(log, (Strings{"added " + text, "removed " + text}));
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(system.findComponents(entity, "A").empty());
}

TEST_F(OmbrixEntities, OperationsOnMissingThingsRaise)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* placed = place(entity, "A");
    Probe* loose = make("A");
    // Registration accepts all three; the wrong type, the null and the empty function come to
    // light only when createComponent runs the factory.
    system.registerComponent("Impostor", [this] { return new Probe("Other", &deaths); });
    system.registerComponent("Null", [] { return nullptr; });
    system.registerComponent("Empty", Ombrix::ComponentFactory());
    // Rows that break two rules also fix which check comes first: placed with entity 99 is refused
    // for being on an entity already, not for the missing one.
    const struct
    {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[&] { system.addComponent(99, placed); }, "Can't add a component to several entities"},
        {[&] { system.addComponent(0, loose); }, "Can't add a component to a non-existant entity"},
        {[&] { system.addComponent(99, "A"); }, "Can't add a component to a non-existant entity"},
        {[&] { system.removeComponent(99, placed); }, "Can't remove a component from a non-existant entity"},
        {[&] { system.removeComponent(entity, loose); }, "Can't remove a component from an entity that doesn't contain it"},
        {[&] { system.addComponent(entity, nullptr); }, "Can't add a null component"},
        {[&] { placed->addComponent(nullptr); }, "Can't add a null component"},
        {[&] { system.removeComponent(entity, nullptr); }, "Can't remove a component from an entity that doesn't contain it"},
        {[&] { system.destroyEntity(0); }, "Can't destroy a non-existant entity"},
        {[&] { system.finalizeEntity(99); }, "Can't finalize a non-existant entity"},
        {[&] { system.findComponents(0, ""); }, "Can't check for components on a non-existant entity"},
        {[&] { system.registerComponent("A", [] { return nullptr; }); }, "Registered components must have unique names"},
        {[&] { system.createComponent("Nothing"); }, "Can't create a non-existant component"},
        {[&] { system.createComponent("Impostor"); }, "The factory function for Impostor creates components of type Other"},
        {[&] { system.createComponent("Null"); }, "The factory function for Null returned no component"},
        {[&] { system.instantiateTemplate("Nothing"); }, "Can't instantiate a template that doesn't exist"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(errorOf(row.call), row.text);
    EXPECT_THROW(system.createComponent("Empty"), std::bad_function_call);
    // The impostor was deleted, no component was made for entity 99, and no entity for the template.
    EXPECT_EQ(deaths, 1);
    // Failed creations use up no component number: next follows loose directly, even though the
    // impostor had been constructed.
    Probe* next = make("A");
    EXPECT_EQ(next->getId(), loose->getId() + 1);
    EXPECT_EQ(system.createEntity(), entity + 1);
    system.destroyComponent(loose);
    system.destroyComponent(next);
}

TEST_F(OmbrixEntities, FinalizingDestroysAnEntityMissingARequiredComponent)
{
    watch("A");
    factories({"A", "B", "Needy", "NeedyHere"});
    // Requirements are judged at finalization, which instantiateTemplate performs at its end.
    // Entity 2 gets A and Needy but no B, so it is destroyed with both components and 0 is
    // returned.
    system.registerTemplate("Incomplete", {"A", "Needy"});
    EXPECT_EQ(system.instantiateTemplate("Incomplete"), 0u);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(log, (Strings{"added Component #2 \"A\" owned by entity #2", "removed Component #2 \"A\" owned by entity #2"}));
    EXPECT_EQ(errorOf([&] { system.findComponents(2, ""); }), "Can't check for components on a non-existant entity");

    log.clear();
    system.registerTemplate("Complete", {"NeedyHere", "Needy", "B"});
    const Ombrix::EntityId complete = system.instantiateTemplate("Complete");
    EXPECT_EQ(complete, 3u);
    // Both requesters are placed before B and hear of it, the global request ahead of the local
    // one.
    EXPECT_EQ(log, (Strings{"told of B", "told of B here"}));
    EXPECT_EQ(system.findComponents(complete, "").size(), 3u);
}

TEST_F(OmbrixEntities, RequiredComponentsCountOnlyWhenPresentAtFinalization)
{
    // removeB takes B away again before the check, and finalizeFirst finalizes the entity while it
    // is still empty. The last row lacks B just like the second, yet passes: a requirement made
    // after a successful finalization is no longer checked.
    const struct
    {
        std::string requester;
        bool removeB;
        bool finalizeFirst;
        bool expected;
    } cases[] = {
        {"Needy", false, false, true},
        {"Needy", true, false, false},
        {"NeedyHere", true, false, false},
        {"Needy", true, true, true},
    };
    for (const auto& row : cases) {
        const Ombrix::EntityId entity = system.createEntity();
        if (row.finalizeFirst) {
            ASSERT_TRUE(system.finalizeEntity(entity));
        }
        place(entity, row.requester);
        Probe* b = place(entity, "B");
        if (row.removeB) {
            system.removeComponent(entity, b);
            system.destroyComponent(b);
        }
        EXPECT_EQ(system.finalizeEntity(entity), row.expected) << row.requester << " removeB " << row.removeB;
        if (row.expected) {
            system.destroyEntity(entity);
        } else {
            // The failed finalization has already destroyed the entity, so asking about it raises
            // and there is nothing left to clean up.
            EXPECT_EQ(errorOf([&] { system.findComponents(entity, ""); }),
                "Can't check for components on a non-existant entity");
        }
    }
}

TEST_F(OmbrixEntities, FindComponentsListsByNameInOrderOfAddition)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* a1 = place(entity, "A");
    Probe* b = place(entity, "B");
    Probe* a2 = place(entity, "A");
    EXPECT_EQ(system.findComponents(entity, "A"), (std::vector<Ombrix::Component*>{a1, a2}));
    EXPECT_TRUE(system.findComponents(entity, "C").empty());
    // This result is compared without regard to order, so both lists are sorted by address first.
    std::vector<Ombrix::Component*> all = system.findComponents(entity, "");
    std::sort(all.begin(), all.end());
    std::vector<Ombrix::Component*> expected{a1, b, a2};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST_F(OmbrixEntities, TemplatesAreReplacedAndMayNameLaterFactories)
{
    system.registerTemplate("T", {"A"});
    system.registerTemplate("T", {"B", "B"});
    // The factories come only now: a template's names are looked up when it is instantiated, not
    // when it is registered.
    factories({"A", "B"});
    const Ombrix::EntityId entity = system.instantiateTemplate("T");
    EXPECT_EQ(system.findComponents(entity, "B").size(), 2u);
    EXPECT_TRUE(system.findComponents(entity, "A").empty());
}

TEST_F(OmbrixEntities, AFailedInstantiationLeavesTheEntityAsFarAsItGot)
{
    factories({"A"});
    system.registerTemplate("Broken", {"A", "Missing", "A"});
    // Components are made one by one in list order: the first A is placed, Missing raises, and the
    // last A is never reached.
    EXPECT_EQ(errorOf([&] { system.instantiateTemplate("Broken"); }), "Can't create a non-existant component");
    EXPECT_EQ(system.findComponents(1, "A").size(), 1u);
    // Still unfinalized: a required request made now is checked.
    factories({"Needy"});
    // Needy requires a B that entity 1 lacks. Had the failed call finalized the entity, this
    // requirement would go unchecked and the result would be true.
    system.addComponent(1, "Needy");
    EXPECT_FALSE(system.finalizeEntity(1));
}

TEST_F(OmbrixEntities, AFailingAddedToEntityLeavesTheComponentPlacedAndUnannounced)
{
    watch("Throws");
    const Ombrix::EntityId entity = system.createEntity();
    Probe* probe = make("Throws");
    // The component is already on the entity when the hook raises, so it can be found there, but
    // the announcement that would follow is never made.
    probe->onAdded = [](Probe&) { throw std::runtime_error("setup failed"); };
    EXPECT_EQ(errorOf([&] { system.addComponent(entity, probe); }), "setup failed");
    EXPECT_EQ(system.findComponents(entity, "Throws"), (std::vector<Ombrix::Component*>{probe}));
    EXPECT_TRUE(log.empty());
}

// A component that ends itself, or its entity, while being added: its removal is told, its
// addition is not told afterwards, and it is deleted once.
// Destroyed, taken down with its entity, or taken off and deleted by its owner (a removed
// component is the caller's): the addition is not announced, and the component is not touched again.
TEST_F(OmbrixEntities, AComponentEndedByItsOwnAddedToEntityIsNotAnnounced)
{
    watch("A");
    const struct
    {
        std::function<void(Probe&)> ending;
        bool removalShowsEntity;
    } endings[] = {
        {[](Probe& self) { self.destroy(); }, true},
        {[this](Probe& self) { system.destroyEntity(self.getOwnerId()); }, true},
        {[this](Probe& self) {
            system.removeComponent(self.getOwnerId(), &self);
            delete &self;
        }, false},
    };
    for (const auto& row : endings) {
        log.clear();
        const int before = deaths;
        const Ombrix::EntityId entity = system.createEntity();
        Probe* probe = make("A");
        probe->onAdded = row.ending;
        // Built beforehand, since the probe is gone once addComponent returns. In the first row
        // the watcher holds number 1 of each, so the text reads Component #2 "A" owned by entity
        // #2.
        const std::string text = "Component #" + std::to_string(probe->getId()) + " \"A\" owned by entity #"
            + std::to_string(row.removalShowsEntity ? entity : 0);
        system.addComponent(entity, probe);
        // A removal with no addition before or after it: once the hook returns, addComponent has
        // to know that the component is gone without reading its memory.
        EXPECT_EQ(log, (Strings{"removed " + text}));
        EXPECT_EQ(deaths, before + 1);
    }
}

// A callback told of a destruction that asks for the same destruction again changes nothing, and
// the component going cannot register new requests.
TEST_F(OmbrixEntities, AComponentWhoseRemovalIsBeingToldIsNotDestroyedTwiceNorRegistersAgain)
{
    Probe* watcher = place(system.createEntity(), "Watcher");
    watcher->requestComponent("A", [this](Message& message) {
        if (message.type != MessageType::ComponentRemoved)
            return;
        log.push_back("removed");
        // The destruction is already under way, so this inner call neither tells a second removal
        // nor deletes again.
        message.sender->destroy();
        // The component still exists while its removal is told, so it can be called, but
        // registering already treats it as invalid.
        log.push_back(errorOf([&] { message.sender->requestMessage("Tick", note("too late"), false); }));
    }, false);
    place(system.createEntity(), "A")->destroy();
    EXPECT_EQ(log, (Strings{"removed", "Can't register a request from an invalid component"}));
    EXPECT_EQ(deaths, 1);
    send("Tick");
    EXPECT_EQ(log.size(), 2u);
}

// The error of a callback told of a destruction reaches the caller; the component goes all the same.
TEST_F(OmbrixEntities, ADestroyedComponentIsDeletedEvenWhenARemovalCallbackRaises)
{
    Probe* watcher = place(system.createEntity(), "Watcher");
    watcher->requestComponent("A", [](Message& message) {
        if (message.type == MessageType::ComponentRemoved)
            throw std::runtime_error("listener failed");
    }, false);
    const Ombrix::EntityId entity = system.createEntity();
    Probe* a = place(entity, "A");
    // The error reaches the caller of destroy(), yet the destruction is carried through: the
    // component is deleted and its entity no longer lists it.
    EXPECT_EQ(errorOf([&] { a->destroy(); }), "listener failed");
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(system.findComponents(entity, "A").empty());
}
} // namespace
