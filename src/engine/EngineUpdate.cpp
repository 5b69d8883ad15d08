// The fixed-step update, the engine's own hooks and the engine component "Orlo.Engine".
#include <orlo/Engine.hpp>

#include "engine/OwnHooks.hpp"

#include <ombrix/Component.hpp>
#include <ombrix/EntitySystem.hpp>
#include <ombrix/Message.hpp>
#include <orlo/Profiling.hpp>

#include <boost/any.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Orlo
{
namespace
{
constexpr std::int64_t FixedStepMicroseconds = 1000000 / 33;
constexpr float FixedStepSeconds = 1.0f / 33.0f;

// The frame time in whole microseconds, truncated toward zero. A float beyond the 64-bit range
// has no defined conversion, so such a frame is clamped to the range.
std::int64_t toMicroseconds(float dt)
{
    constexpr float Limit = 9223372036854775808.0f; // 2^63
    const float product = 1000000.0f * dt;
    if (product >= Limit)
        return std::numeric_limits<std::int64_t>::max();
    if (product <= -Limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(product);
}

// Sends a float globally under one message name through the engine's entity system, as the
// entity system's send by name does. The entity system and the name's id are looked up at the
// first send and kept: the registry never replaces a service, and a name keeps its id for the
// life of its entity system, so each later step saves the two look-ups.
class GlobalSender
{
public:
    explicit GlobalSender(const char* name) : mName(name) {}

    void operator()(Engine& engine, float payload)
    {
        if (mEntitySystem == nullptr) {
            Ombrix::EntitySystem* entitySystem = engine.get<Ombrix::EntitySystem>();
            mId = entitySystem->getOrCreateId(Ombrix::NameKind::Message, mName);
            mEntitySystem = entitySystem;
        }
        Ombrix::Message message(Ombrix::MessageType::Custom, nullptr, boost::any(payload));
        mEntitySystem->sendGlobalMessage(mId, message);
    }

private:
    const char* mName;
    Ombrix::EntitySystem* mEntitySystem = nullptr;
    Ombrix::RequestId mId = 0;
};

// The component on the engine entity that answers "Orlo.Get.Engine". It outlives its engine (it
// stays on the entity until the host destroys it); the engine then answers null.
class EngineListener : public Ombrix::Component
{
public:
    explicit EngineListener(std::shared_ptr<Engine*> engine)
        : Ombrix::Component("Orlo.Engine")
        , mEngine(std::move(engine))
    {
    }

    void addedToEntity() override
    {
        requestMessage("Orlo.Get.Engine", [this](Ombrix::Message& message) { getEngineReply(message); }, false);
    }

private:
    void getEngineReply(Ombrix::Message& message)
    {
        message.payload = boost::any(*mEngine);
        message.handled = true;
    }

    std::shared_ptr<Engine*> mEngine;
};
} // namespace

void Engine::update(float dt)
{
    if (!std::isfinite(dt))
        throw std::invalid_argument("Engine::update needs a finite frame time");
    if (get<Ombrix::EntitySystem>() == nullptr)
        throw std::logic_error("Engine::update called before Engine::initialize");

    Profiling::Block block("Engine::update");

    const std::int64_t frame = toMicroseconds(dt);
    if (__builtin_add_overflow(mAccumulator, frame, &mAccumulator))
        mAccumulator = frame > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();

    mLastDt = FixedStepSeconds;
    while (FixedStepMicroseconds < mAccumulator) {
        runHooks(*mFixedUpdateHooks);
        // Subtracted only once the step has run: a step that throws is owed again next frame.
        mAccumulator -= FixedStepMicroseconds;
    }

    mLastDt = dt;
    runHooks(*mVariadicUpdateHooks);
}

Engine::Function makeFixedUpdateHook()
{
    return [send = GlobalSender("Orlo.Core.Update")](Engine& engine) mutable { send(engine, FixedStepSeconds); };
}

Engine::Function makeVariadicUpdateHook()
{
    return [send = GlobalSender("Orlo.Core.VariadicUpdate")](Engine& engine) mutable { send(engine, engine.lastDt()); };
}

Engine::Function makeComponentsHook(std::shared_ptr<Engine*> handle)
{
    return [handle = std::move(handle)](Engine& engine) {
        Ombrix::EntitySystem& entitySystem = *engine.get<Ombrix::EntitySystem>();
        entitySystem.registerComponent("Orlo.Engine", [handle]() -> Ombrix::Component* { return new EngineListener(handle); });
        entitySystem.addComponent(engine.getEngineID(), entitySystem.createComponent("Orlo.Engine"));
    };
}
} // namespace Orlo
