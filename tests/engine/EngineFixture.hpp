#ifndef ORLO_TESTS_ENGINE_FIXTURE_HPP
#define ORLO_TESTS_ENGINE_FIXTURE_HPP

#include <ombrix/Ombrix.hpp>
#include <orlo/Engine.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/any.hpp>

#include <memory>
#include <string>
#include <vector>

namespace EngineTest
{
/// An entity system and, once made, an engine around it (torn down before the entity system).
/// An entity system serves one initialized engine only (the engine component's name is taken),
/// so each make() starts a new one unless asked to keep it.
class EngineFixture : public ::testing::Test
{
protected:
    void TearDown() override { engine.reset(); }

    Orlo::Engine& make(int flags = 0, bool sameEntities = false)
    {
        engine.reset();
        if (!sameEntities)
            entities = std::make_unique<Ombrix::EntitySystem>();
        engine = std::make_unique<Orlo::Engine>(*entities, flags);
        return *engine;
    }

    void initialize()
    {
        char* argv[] = {programName, nullptr};
        engine->initialize(1, argv);
    }

    Orlo::Engine& makeInitialized(int flags = 0)
    {
        make(flags);
        initialize();
        return *engine;
    }

    std::unique_ptr<Ombrix::EntitySystem> entities = std::make_unique<Ombrix::EntitySystem>();
    std::unique_ptr<Orlo::Engine> engine;
    char programName[13] = "engine_tests";
};

/// A component that requests one message globally and keeps the float payload of every
/// delivery; `log`, when given, also gets the message name at each delivery.
class Listener : public Ombrix::Component
{
public:
    Listener(std::string message, std::vector<std::string>* log)
        : Ombrix::Component("Test.Listener." + message)
        , mMessage(std::move(message))
        , mLog(log)
    {
    }

    void addedToEntity() override
    {
        requestMessage(mMessage, [this](Ombrix::Message& message) {
            payloads.push_back(boost::any_cast<float>(message.payload));
            if (mLog)
                mLog->push_back(mMessage);
        }, false);
    }

    std::vector<float> payloads;

private:
    std::string mMessage;
    std::vector<std::string>* mLog;
};

/// Puts a Listener for `message` on a new entity of `entities`.
inline Listener& addListener(Ombrix::EntitySystem& entities, const std::string& message,
                             std::vector<std::string>* log = nullptr)
{
    const std::string name = "Test.Listener." + message;
    entities.registerComponent(name, [message, log]() -> Ombrix::Component* { return new Listener(message, log); });
    Ombrix::Component* component = entities.createComponent(name);
    entities.addComponent(entities.createEntity(), component);
    return static_cast<Listener&>(*component);
}

/// Sends "Orlo.Get.Engine" globally and returns the message as the answer left it.
inline Ombrix::Message queryEngine(Ombrix::EntitySystem& entities)
{
    Ombrix::Message query(Ombrix::MessageType::Custom, nullptr, boost::any());
    entities.sendGlobalMessage(entities.getOrCreateId(Ombrix::NameKind::Message, "Orlo.Get.Engine"), query);
    return query;
}
} // namespace EngineTest

#endif
