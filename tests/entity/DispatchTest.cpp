/*
 * Pins down how messages and component notifications are delivered: the order of requests, when a
 * send stops, who may register or send, and what happens when a callback changes or deletes things
 * during a walk. Probes placed on entities register callbacks that append tags to the shared log;
 * a send or an addition runs them, and the test compares the log with the expected sequence.
 * Registration order matters throughout, since a newer request goes ahead of older ones of equal
 * priority. The deaths counter shows when a component is really deleted, as opposed to leaving its
 * entity.
 */
#include "World.hpp"

using namespace OmbrixTest;

namespace
{
class OmbrixDispatch : public World
{
protected:
    // A component on a new entity whose request for `message` logs `tag`.
    Probe* requester(const std::string& message, const std::string& tag, bool local = false)
    {
        // Each requester gets an entity of its own, because a component must be on an entity
        // before it may register anything.
        Probe* probe = place(system.createEntity(), "R");
        probe->requestMessage(message, note(tag), local);
        return probe;
    }
};

// Lower numbers run first. Registered as five, first zero, second zero, the list starts as second
// zero, first zero, five, because newer entries go in front; priority 5 then keeps five last.
TEST_F(OmbrixDispatch, CallsInAscendingPriorityNewestFirstAmongEquals)
{
    Probe* five = requester("Tick", "five");
    Probe* firstZero = requester("Tick", "first zero");
    requester("Tick", "second zero");
    five->changeRequestPriority(messageId("Tick"), 5);
    send("Tick");
    EXPECT_EQ(log, (Strings{"second zero", "first zero", "five"}));

    log.clear();
    // A changed entry is placed as if it were the newest: back at 0, five lands ahead of second
    // zero, although it was registered earlier. With first zero at -1 the order is first zero,
    // five, second zero.
    five->changeRequestPriority(messageId("Tick"), 0);
    firstZero->changeRequestPriority(messageId("Tick"), -1);
    send("Tick");
    EXPECT_EQ(log, (Strings{"first zero", "five", "second zero"}));
}

// A component may hold several requests for one message; a priority change takes the one nearest
// the front. The list starts as other, newer, older, then newer moves to priority 3, giving other,
// older, newer.
TEST_F(OmbrixDispatch, ReprioritizingMovesOnlyTheFirstEntryOfAComponent)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* probe = place(entity, "R");
    probe->requestMessage("Tick", note("older"), false);
    probe->requestMessage("Tick", note("newer"), false);
    requester("Tick", "other");
    probe->changeRequestPriority(messageId("Tick"), 3);
    send("Tick");
    EXPECT_EQ(log, (Strings{"other", "older", "newer"}));
}

TEST_F(OmbrixDispatch, StopsAtTheHandlerWhichBecomesTheSender)
{
    // Registered back to front: the walk goes first, second, third, so third must stay silent once
    // second handles the message.
    requester("Ask", "third");
    Probe* second = place(system.createEntity(), "R");
    second->requestMessage("Ask", [this](Message& message) {
        log.push_back("second");
        message.handled = true;
    }, false);
    Probe* first = requester("Ask", "first");
    Message message(MessageType::Custom, nullptr, boost::any());
    system.sendGlobalMessage(messageId("Ask"), message);
    EXPECT_EQ(log, (Strings{"first", "second"}));
    EXPECT_TRUE(message.handled);
    EXPECT_EQ(message.sender, second);

    // Already handled on arrival: only the first callback runs.
    log.clear();
    // The flag is still true from the first send and is not reset. It is checked after a callback,
    // not before, so first runs, becomes the sender and ends the walk.
    system.sendGlobalMessage(messageId("Ask"), message);
    EXPECT_EQ(log, (Strings{"first"}));
    EXPECT_EQ(message.sender, first);
}

TEST_F(OmbrixDispatch, SendingToAnUnrequestedNameCallsNothingButNamesIt)
{
    requester("Tick", "tick");
    system.sendGlobalMessage("Nobody", boost::any(1));
    EXPECT_TRUE(log.empty());
    // Sending by name records the name and gives it an id even when nobody asked for it. An
    // unrecorded name yields 0, as the entity tests show for a component name without requesters.
    EXPECT_NE(system.getId(NameKind::Message, "Nobody"), 0u);
}

// A component request is answered at once for components that already exist, as if they had just
// been added. requesterA bears the very name it asks for but is left out.
TEST_F(OmbrixDispatch, ComponentRequestsReportExistingComponentsExceptTheRequester)
{
    const Ombrix::EntityId one = system.createEntity();
    const Ombrix::EntityId two = system.createEntity();
    Probe* a = place(one, "A");
    Probe* b = place(two, "A");
    Probe* requesterA = place(two, "A");
    requesterA->requestComponent("A", [this](Message& message) {
        if (message.type != MessageType::ComponentAdded)
            return;
        // The previous report left its flag at true, so each report has to start with a fresh one.
        // Marking a report handled does not hold back the next.
        EXPECT_FALSE(message.handled);
        EXPECT_NO_THROW(boost::any_cast<std::nullptr_t>(message.payload));
        log.push_back(message.sender->toString());
        message.handled = true;
    }, false);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Strings{a->toString(), b->toString()}));

    log.clear();
    // A local request sees its own entity only: one holds a, while b and requesterA sit on two and
    // are not reported.
    Probe* local = place(one, "L");
    local->requestComponent("A", [this](Message& message) { log.push_back(message.sender->toString()); }, true);
    EXPECT_EQ(log, (Strings{a->toString()}));
}

// The flag is not symmetrical: true drops just the local request, while false drops the global and
// the local one.
TEST_F(OmbrixDispatch, RemovingTheGlobalMessageRequestEndsTheLocalOneToo)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* probe = place(entity, "R");
    probe->requestMessage("Tick", note("global"), false);
    probe->requestMessage("Tick", note("local"), true);
    const Message message(MessageType::Custom, nullptr, boost::any());

    probe->unrequestMessage("Tick", true);
    probe->sendGlobalMessage(messageId("Tick"), message);
    probe->sendLocalMessage(messageId("Tick"), message);
    EXPECT_EQ(log, (Strings{"global"}));

    // Registered again so that both kinds exist when false is passed; otherwise the empty log
    // would prove nothing about the local one.
    probe->requestMessage("Tick", note("local"), true);
    probe->unrequestMessage("Tick", false);
    log.clear();
    probe->sendGlobalMessage(messageId("Tick"), message);
    probe->sendLocalMessage(messageId("Tick"), message);
    EXPECT_TRUE(log.empty());
}

TEST_F(OmbrixDispatch, InvalidRequestersAndSendersAreRefused)
{
    Probe* loose = make("R");
    const Ombrix::EntityId entity = system.createEntity();
    Probe* removed = place(entity, "R");
    system.removeComponent(entity, removed);
    const std::string cantRegister = "Can't register a request from an invalid component";
    const std::string cantRemove = "Can't remove a request from an invalid component";
    const std::string badSender = "Invalid sender for global message";
    Message fromRemoved(MessageType::Custom, removed, boost::any());
    // A component never placed, one taken off again and a null one are all refused alike. In the
    // two local sends the sender is invalid too, yet the error raised is about the entity, for 0
    // as well as for an id never handed out.
    const struct
    {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[&] { loose->requestMessage("Tick", note("x"), false); }, cantRegister},
        {[&] { loose->requestMessage("Tick", note("x"), true); }, cantRegister},
        {[&] { removed->requireComponent("A", note("x"), true); }, cantRegister},
        {[&] { system.registerGlobalRequest({NameKind::Message, "Tick"}, {nullptr, note("x"), false, 0}); }, cantRegister},
        {[&] { loose->unrequestMessage("Tick", false); }, cantRemove},
        {[&] { removed->unrequestMessage("Tick", true); }, cantRemove},
        {[&] { system.sendGlobalMessage(messageId("Tick"), fromRemoved); }, badSender},
        {[&] { loose->sendGlobalMessage("Tick", boost::any(1)); }, badSender},
        {[&] { system.sendLocalMessage(0, messageId("Tick"), fromRemoved); }, "Can't send a message to a non-existant entity"},
        {[&] { system.sendLocalMessage(99, messageId("Tick"), fromRemoved); }, "Can't send a message to a non-existant entity"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(errorOf(row.call), row.text);
    EXPECT_NO_THROW(system.sendGlobalMessage("Tick", boost::any(1)));
    system.destroyComponent(loose);
    system.destroyComponent(removed);
}

// A send walks the list as it was when the send began.
TEST_F(OmbrixDispatch, ChangesMadeDuringASendTakeEffectFromTheNext)
{
    Probe* late = nullptr;
    Probe* victim = requester("Tick", "victim");
    Probe* changer = place(system.createEntity(), "R");
    changer->requestMessage("Tick", [&](Message&) {
        log.push_back("changer");
        if (!late) {
            late = place(system.createEntity(), "R");
            late->requestMessage("Tick", note("late"), false);
            victim->unrequestMessage("Tick", false);
            changer->changeRequestPriority(messageId("Tick"), 9);
        }
    }, false);
    // The list at the start is changer, victim. victim still runs although its request was just
    // dropped, because its component stays on its entity; a component that has left its entity
    // would be skipped.
    send("Tick");
    EXPECT_EQ(log, (Strings{"changer", "victim"}));
    log.clear();
    send("Tick");
    EXPECT_EQ(log, (Strings{"late", "changer"}));
}

TEST_F(OmbrixDispatch, AFailingCallbackEndsTheSend)
{
    // Registered from the end: the walk goes before, empty, after, so the error at empty leaves
    // after uncalled.
    requester("Tick", "after");
    Probe* empty = place(system.createEntity(), "R");
    empty->requestMessage("Tick", Ombrix::RequestCallback(), false);
    requester("Tick", "before");
    EXPECT_THROW(send("Tick"), std::bad_function_call);
    EXPECT_EQ(log, (Strings{"before"}));

    empty->unrequestMessage("Tick", false);
    empty->requestMessage("Tick", [](Message&) { throw std::runtime_error("boom"); }, false);
    log.clear();
    EXPECT_EQ(errorOf([&] { send("Tick"); }), "boom");
    EXPECT_TRUE(log.empty());

    // A component request whose report of an existing component raises stays registered.
    place(system.createEntity(), "A");
    Probe* watcher = place(system.createEntity(), "W");
    // Raises only when its own entry is the first in the log, so the log must be empty when the
    // request is made. The second told, from the later addition, then shows that the request
    // survived.
    auto failOnce = [this](Message&) {
        log.push_back("told");
        if (log.size() == 1)
            throw std::runtime_error("report failed");
    };
    EXPECT_EQ(errorOf([&] { watcher->requestComponent("A", failOnce, false); }), "report failed");
    place(system.createEntity(), "A");
    EXPECT_EQ(log, (Strings{"told", "told"}));
}

// A callback that destroys a component whose request is further down the same send: that request
// is not called, the component's removal is reported at once, and it is deleted when the send ends.
TEST_F(OmbrixDispatch, AComponentDestroyedDuringASendIsNotCalledAndOutlivesIt)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* victim = place(entity, "Victim");
    // The callback touches the component's memory, as a member function would.
    auto victimCallback = [this](Probe* self) {
        return [this, self](Message&) {
            ++self->calls;
            log.push_back("victim");
        };
    };
    victim->requestMessage("Tick", victimCallback(victim), false);
    victim->requestMessage("Tick", victimCallback(victim), true);
    Probe* watcher = place(system.createEntity(), "W");
    watcher->requestComponent("Victim", [this](Message& message) {
        if (message.type == MessageType::ComponentRemoved)
            log.push_back("removed, deaths " + std::to_string(deaths));
    }, false);
    Probe* killer = place(entity, "K");
    auto kill = [&](Message&) {
        log.push_back("killer");
        victim->destroy();
        log.push_back("destroyed, deaths " + std::to_string(deaths));
    };
    killer->requestMessage("Tick", kill, false);
    killer->requestMessage("Tick", kill, true);
    // The global send would work without this, as killer is the newest there. The local send needs
    // it: the replacement victim registers later than killer and would run ahead of it at equal
    // priority.
    killer->changeRequestPriority(messageId("Tick"), -1);

    send("Tick");
    // The removal is told from inside destroy(), hence its place between killer and destroyed. The
    // count is 0 in both entries and reaches 1 only once the send is over.
    EXPECT_EQ(log, (Strings{"killer", "removed, deaths 0", "destroyed, deaths 0"}));
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(system.findComponents(entity, "Victim").empty());

    // The same on a local send, where the victim is the entity's other component.
    log.clear();
    victim = place(entity, "Victim");
    victim->requestMessage("Tick", victimCallback(victim), true);
    Message message(MessageType::Custom, nullptr, boost::any());
    system.sendLocalMessage(entity, messageId("Tick"), message);
    EXPECT_EQ(log, (Strings{"killer", "removed, deaths 1", "destroyed, deaths 1"}));
    EXPECT_EQ(deaths, 2);
}

// A callback takes a component off its entity and deletes it (a removed component is the
// caller's) while that component still has a request further down the same send: the deleted
// component is not called, and the send goes on with the requests after it. The victim is another
// component or the callback's own; the send is global by id or by name, or local; and it runs on
// its own or nested inside another send whose own request of the victim is also still ahead.
TEST_F(OmbrixDispatch, AComponentRemovedAndDeletedDuringASendIsNeverCalled)
{
    enum class Send { GlobalById, GlobalByName, Local };
    const struct
    {
        const char* name;
        bool victimIsKiller;
        Send send;
        bool nested;
    } cases[] = {
        {"another, global by id", false, Send::GlobalById, false},
        {"another, global by name", false, Send::GlobalByName, false},
        {"another, local", false, Send::Local, false},
        {"itself, global by id", true, Send::GlobalById, false},
        {"itself, global by name", true, Send::GlobalByName, false},
        {"itself, local", true, Send::Local, false},
        {"another, global, nested", false, Send::GlobalById, true},
        {"another, local, nested", false, Send::Local, true},
        {"itself, global, nested", true, Send::GlobalById, true},
        {"itself, local, nested", true, Send::Local, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        log.clear();
        const int before = deaths;
        const bool local = row.send == Send::Local;
        const Ombrix::EntityId entity = system.createEntity();
        // Lists run newest first among equal priorities: each list is registered from its end.
        Probe* after = place(entity, "After");
        after->requestMessage("Tick", note("after"), local);
        after->requestMessage("Outer", note("outer after"), false);
        Probe* victim = place(entity, "Victim");
        // Logs first, then touches the component's memory, as a member function would.
        auto touch = [this, victim](const std::string& tag) {
            return [this, victim, tag](Message&) {
                log.push_back(tag);
                ++victim->calls;
            };
        };
        victim->requestMessage("Tick", touch("victim"), local);
        victim->requestMessage("Outer", touch("outer victim"), false);
        // When the victim is its own killer, its newer Tick request deletes it while its older one
        // is still ahead in the walk.
        Probe* killer = row.victimIsKiller ? victim : place(entity, "Killer");
        killer->requestMessage("Tick", [this, entity, victim](Message&) {
            log.push_back("kill");
            // This drops the victim's requests, possibly the very one now running, yet the next
            // line still reads the captured pointer. The callback object therefore has to stay
            // alive until it returns.
            system.removeComponent(entity, victim);
            delete victim;
        }, local);
        // Registered last, so it heads the Outer list: nest, outer victim, outer after. The Tick
        // send runs wholly inside it, and the outer walk must notice the deletion too.
        Probe* nester = place(entity, "Nester");
        nester->requestMessage("Outer", [&, entity](Message&) {
            log.push_back("nest");
            if (row.send == Send::Local) {
                Message inner(MessageType::Custom, nullptr, boost::any());
                system.sendLocalMessage(entity, messageId("Tick"), inner);
            } else {
                send("Tick");
            }
        }, false);

        if (row.nested) {
            send("Outer");
        } else if (row.send == Send::GlobalByName) {
            system.sendGlobalMessage("Tick", boost::any(1));
        } else if (row.send == Send::Local) {
            Message message(MessageType::Custom, nullptr, boost::any());
            system.sendLocalMessage(entity, messageId("Tick"), message);
        } else {
            send("Tick");
        }
        // Nested, nest starts Tick, which logs kill, skips victim and logs after; back in the
        // outer walk, outer victim is skipped and outer after runs.
        EXPECT_EQ(log, row.nested ? (Strings{"nest", "kill", "after", "outer after"}) : (Strings{"kill", "after"}));
        EXPECT_EQ(deaths, before + 1);
        // Has to follow the deaths check, since it deletes the remaining components. It also ends
        // their global requests, which would otherwise answer the next row's sends.
        system.destroyEntity(entity);
    }
}

// The same for the walks that tell of components: a requester that takes another requester off its
// entity and deletes it, in a notification of an addition and in the reports of a new request.
TEST_F(OmbrixDispatch, NotificationsAndReportsNeverCallARequesterDeletedDuringThem)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* victim = place(entity, "Victim");
    Probe* killer = place(entity, "Killer");
    // killer is told of the second A below as well; the flag keeps it from deleting victim twice.
    bool victimAlive = true;
    victim->requestComponent("A", [&](Message&) {
        log.push_back("victim");
        ++victim->calls;
    }, false);
    killer->requestComponent("A", [&](Message&) {
        log.push_back("killer");
        if (victimAlive) {
            victimAlive = false;
            system.removeComponent(entity, victim);
            delete victim;
        }
    }, false);
    place(system.createEntity(), "A");
    EXPECT_EQ(log, (Strings{"killer"}));
    EXPECT_EQ(deaths, 1);

    // A new component request whose first report removes and deletes its own requester: the
    // other component of the name is not reported to it.
    place(system.createEntity(), "A");
    log.clear();
    Probe* requesterProbe = place(entity, "R");
    // Two A components exist by now, so another report is still due when the first one deletes the
    // requester. The counter is touched before the deletion, while the memory is still valid.
    requesterProbe->requestComponent("A", [&, requesterProbe](Message&) {
        log.push_back("report");
        ++requesterProbe->calls;
        system.removeComponent(entity, requesterProbe);
        delete requesterProbe;
    }, false);
    EXPECT_EQ(log, (Strings{"report"}));
    EXPECT_EQ(deaths, 2);
}

TEST_F(OmbrixDispatch, ASendSurvivesItsCallbackDestroyingTheWholeEntity)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* first = place(entity, "R");
    Probe* second = place(entity, "R");
    first->requestMessage("Tick", [&](Message&) {
        log.push_back("first");
        system.destroyEntity(entity);
    }, true);
    second->requestMessage("Tick", [&](Message&) { log.push_back("second " + second->getName()); }, true);
    // first is the older request and would run after second; -1 puts it ahead, so second is still
    // to come when the entity goes.
    first->changeRequestPriority(messageId("Tick"), -1);
    Message message(MessageType::Custom, nullptr, boost::any());
    system.sendLocalMessage(entity, messageId("Tick"), message);
    EXPECT_EQ(log, (Strings{"first"}));
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(errorOf([&] { system.destroyEntity(entity); }), "Can't destroy a non-existant entity");
}

// Reports of existing components check each one again: one that an earlier report took off its
// entity or destroyed is not reported.
TEST_F(OmbrixDispatch, ReportsSkipComponentsGoneDuringTheWalk)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* a1 = place(entity, "A");
    Probe* a2 = place(entity, "A");
    Probe* a3 = place(entity, "A");
    Probe* requesterProbe = place(system.createEntity(), "R");
    requesterProbe->requestComponent("A", [=](Message& message) {
        // Destroying a2 and taking off a3 below are removals of the watched name, which must not
        // be mistaken for reports.
        if (message.type != MessageType::ComponentAdded)
            return;
        log.push_back(message.sender->toString());
        if (message.sender == a1) {
            a2->destroy();
            system.removeComponent(entity, a3);
        }
    }, false);
    EXPECT_EQ(log, (Strings{a1->toString()}));
    EXPECT_EQ(deaths, 1);
    system.destroyComponent(a3);
}

TEST_F(OmbrixDispatch, ReprioritizingAComponentOnNoEntityChangesNothing)
{
    // Registering, unregistering and sending raise for a component on no entity, but changing a
    // priority quietly does nothing, for null as well.
    Probe* loose = make("R");
    requester("Tick", "tick");
    EXPECT_NO_THROW(system.reprioritizeRequest(loose, messageId("Tick"), 4));
    EXPECT_NO_THROW(system.reprioritizeRequest(nullptr, messageId("Tick"), 4));
    send("Tick");
    EXPECT_EQ(log, (Strings{"tick"}));
    system.destroyComponent(loose);
}
} // namespace
