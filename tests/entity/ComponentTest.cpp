/*
 * Checks how a component behaves through its entity system: when it counts as valid, how it prints
 * and copies, and how its requests, messages and queries travel. Probes are placed on entities,
 * some with a setup function that registers handlers, and the tests then send from one probe and
 * look at the returned message, the shared `log` or the caller's own message. Sends leave the
 * caller's message untouched, while queries return the version the handler altered. The last test
 * uses a component that never joined a system and compares the error text of each call.
 */
#include "World.hpp"

#include <sstream>

using namespace OmbrixTest;

namespace
{
class OmbrixComponents : public World
{
};

TEST_F(OmbrixComponents, AreValidOnlyWhileOnAnEntity)
{
    Probe loose("A");
    EXPECT_FALSE(loose.isValid());
    Probe* probe = make("A");
    EXPECT_FALSE(probe->isValid());
    const Ombrix::EntityId entity = system.createEntity();
    system.addComponent(entity, probe);
    EXPECT_TRUE(probe->isValid());
    // Removal only takes the component off its entity; the object lives on, which is why it can
    // still be asked and has to be destroyed separately below.
    system.removeComponent(entity, probe);
    EXPECT_FALSE(probe->isValid());
    system.destroyComponent(probe);

    Probe* unnamed = place(entity, "");
    EXPECT_EQ(unnamed->getOwnerId(), entity);
    // Having an owner is not enough to be valid: this probe reports its entity's id and is still
    // invalid.
    EXPECT_FALSE(unnamed->isValid());
}

TEST_F(OmbrixComponents, DescribeThemselves)
{
    Probe loose("Loose");
    EXPECT_EQ(loose.toString(), "Component #0 \"Loose\" owned by entity #0");
    system.createEntity();
    // The spare takes component id 1 and the bare entity above takes entity id 1, so the placed
    // probe prints as #2 on entity #2. Id 0 is left for components outside a system.
    Probe* spare = make("A");
    const Ombrix::EntityId entity = system.createEntity();
    Probe* placed = place(entity, "Game.Thing");
    std::ostringstream text;
    text << *placed;
    EXPECT_EQ(text.str(), "Component #2 \"Game.Thing\" owned by entity #2");
    system.destroyComponent(spare);
}

TEST_F(OmbrixComponents, CopiesKeepEveryField)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* placed = place(entity, "A");
    // Raised before copying because the flag is normally false; a copy that lost it would
    // otherwise go unnoticed.
    placed->setDestroyed();
    const Probe copy(*placed);
    EXPECT_EQ(copy.getId(), placed->getId());
    EXPECT_EQ(copy.getOwnerId(), entity);
    EXPECT_EQ(copy.getName(), "A");
    EXPECT_EQ(copy.entitySystem(), &system);
    EXPECT_TRUE(copy.destroyedFlag());
}

// A handler answers a query by filling the payload and marking it handled.
TEST_F(OmbrixComponents, QueriesReturnWhatTheHandlerLeft)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* asker = place(entity, "Asker");
    Probe* answerer = place(entity, "Answerer", [](Probe& self) {
        auto answer = [&self](Message& message) {
            message.payload = std::string("answer from ") + self.getName();
            message.handled = true;
        };
        // The last argument picks the scope: false hears global sends, true hears those aimed at
        // the handler's own entity. Each needs its own request.
        self.requestMessage("Get.Global", answer, false);
        self.requestMessage("Get.Local", answer, true);
    });
    const Message question(MessageType::Custom, asker, boost::any(0));

    // Asker and answerer share an entity, so the local query and the one sent to `entity` reach
    // the same handler.
    for (const Message& answer : {asker->sendGlobalQuery(messageId("Get.Global"), question),
             asker->sendLocalQuery(messageId("Get.Local"), question),
             asker->sendQueryToEntity(entity, messageId("Get.Local"), question)}) {
        EXPECT_TRUE(answer.handled);
        // The handler never sets the sender, so the query itself puts the answering component
        // there in place of the asker.
        EXPECT_EQ(answer.sender, answerer);
        EXPECT_EQ(boost::any_cast<std::string>(answer.payload), "answer from Answerer");
    }

    // With no handler for the name, the question comes back unchanged: same sender, type and
    // payload, with `handled` still false.
    const Message unanswered = asker->sendGlobalQuery(messageId("Get.Nobody"), question);
    EXPECT_FALSE(unanswered.handled);
    EXPECT_EQ(unanswered.sender, asker);
    EXPECT_EQ(unanswered.type, MessageType::Custom);
    EXPECT_EQ(boost::any_cast<int>(unanswered.payload), 0);
}

TEST_F(OmbrixComponents, MessageFormsLeaveTheCallersMessageAlone)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* probe = place(entity, "A", [this](Probe& self) {
        auto meddle = [this](Message& message) {
            log.push_back(boost::any_cast<std::string>(message.payload));
            // The payload is now an int, so casting this same message to a string again would
            // throw boost::bad_any_cast. Three logged "original" entries therefore show that each
            // send starts from a fresh copy.
            message.payload = 7;
            message.sender = nullptr;
            message.handled = true;
        };
        self.requestMessage("Poke", meddle, false);
        self.requestMessage("Poke", meddle, true);
    });
    const Message message(MessageType::Custom, probe, std::string("original"));
    probe->sendGlobalMessage(messageId("Poke"), message);
    probe->sendLocalMessage(messageId("Poke"), message);
    probe->sendMessageToEntity(entity, messageId("Poke"), message);
    EXPECT_EQ(log, (std::vector<std::string>{"original", "original", "original"}));
    EXPECT_FALSE(message.handled);
    EXPECT_EQ(message.sender, probe);
    EXPECT_EQ(boost::any_cast<std::string>(message.payload), "original");
}

TEST_F(OmbrixComponents, SendByNameCarriesTheSenderAndACopyOfThePayload)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* sender = place(entity, "Sender");
    place(entity, "Listener", [this, sender](Probe& self) {
        self.requestMessage("Hello", [this, sender](Message& message) {
            EXPECT_EQ(message.type, MessageType::Custom);
            EXPECT_EQ(message.sender, sender);
            log.push_back(std::to_string(boost::any_cast<float>(message.payload)));
        }, false);
    });
    // This form takes only a name and a payload; the Custom type and the sender are filled in on
    // the way.
    sender->sendGlobalMessage("Hello", boost::any(0.5f));
    // The checks inside the handler count only if it ran, and this log entry proves that it did,
    // once.
    EXPECT_EQ(log, (std::vector<std::string>{std::to_string(0.5f)}));
}

class Updater : public Ombrix::Component
{
public:
    Updater() : Component("Updater") {}
    // The request waits for this callback because a component that is not yet on an entity is
    // invalid, and registering from the constructor would throw.
    void addedToEntity() override { requestMessage("Orlo.Core.Update", &Updater::update, false); }
    // any_cast needs the exact type, so senders must pass a float; a double such as 0.25 without
    // the suffix would throw.
    void update(const Message& message) { total += boost::any_cast<float>(message.payload); }
    float total = 0;
};

TEST_F(OmbrixComponents, RequestsCanCallAMemberFunction)
{
    system.registerComponent("Updater", [] { return new Updater; });
    const Ombrix::EntityId entity = system.createEntity();
    system.addComponent(entity, "Updater");
    system.sendGlobalMessage("Orlo.Core.Update", boost::any(0.25f));
    system.sendGlobalMessage("Orlo.Core.Update", boost::any(0.5f));
    // The downcast is unchecked and relies on the name "Updater" being registered only with the
    // factory above. 0.25 + 0.5 gives 0.75.
    EXPECT_FLOAT_EQ(static_cast<Updater*>(system.findComponents(entity, "Updater")[0])->total, 0.75f);
}

// A component the host made itself has no system to forward to.
TEST(OmbrixComponentWithoutSystem, RaisesAClearError)
{
    Probe loose("A");
    const Message message(MessageType::Custom, nullptr, boost::any());
    const std::string noSystem = "Can't use a component that has no entity system";
    const std::string cantRegister = "Can't register a request from an invalid component";
    // Forwarding calls report the missing system, while calls that add or remove requests report
    // an invalid component instead. Sending by name has a third text, unlike sending by id.
    const struct
    {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[&] { loose.getMessageId("x"); }, noSystem},
        {[&] { loose.addComponent(nullptr); }, noSystem},
        {[&] { loose.destroy(); }, noSystem},
        {[&] { loose.changeRequestPriority(1, 2); }, noSystem},
        {[&] { loose.sendGlobalMessage(1, message); }, noSystem},
        {[&] { loose.sendGlobalQuery(1, message); }, noSystem},
        {[&] { loose.sendLocalMessage(1, message); }, noSystem},
        {[&] { loose.sendMessageToEntity(1, 1, message); }, noSystem},
        {[&] { loose.sendLocalQuery(1, message); }, noSystem},
        {[&] { loose.sendQueryToEntity(1, 1, message); }, noSystem},
        {[&] { loose.requestMessage("x", [](Message&) {}, false); }, cantRegister},
        {[&] { loose.requestComponent("x", [](Message&) {}, true); }, cantRegister},
        {[&] { loose.requireComponent("x", [](Message&) {}, false); }, cantRegister},
        {[&] { loose.unrequestMessage("x", false); }, "Can't remove a request from an invalid component"},
        {[&] { loose.sendGlobalMessage("x", boost::any(1)); }, "Invalid sender for global message"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(errorOf(row.call), row.text);
    // destroy() was among the calls, so it has to throw before it marks the component as
    // destroyed.
    EXPECT_FALSE(loose.destroyedFlag());
}
} // namespace
