// An outside host built against the installed package: it owns an entity system, runs the engine
// for a few frames and asks it for itself through the entity system.
#include <ombrix/Ombrix.hpp>
#include <orlo/Orlo.hpp>

#include <boost/any.hpp>

#include <cstdio>

int main(int, char** argv)
{
    Ombrix::EntitySystem entities(false);
    int fixedSteps = 0;
    {
        Orlo::Engine engine(entities, 0);
        engine.addHook("FixedUpdate", "consumer").call([&](Orlo::Engine&) { ++fixedSteps; });
        engine.initialize(1, argv);
        for (int frame = 0; frame < 10; ++frame)
            engine.update(1.0f / 10);

        Ombrix::Message query(Ombrix::MessageType::Custom, nullptr, boost::any());
        entities.sendGlobalMessage(entities.getOrCreateId(Ombrix::NameKind::Message, "Orlo.Get.Engine"), query);
        Orlo::Engine* const* answer = boost::any_cast<Orlo::Engine*>(&query.payload);
        if (!query.handled || !answer || *answer != &engine)
        {
            std::puts("the engine did not answer its query");
            return 1;
        }
    }
    if (fixedSteps != 33)
    {
        std::printf("expected 33 fixed steps in one second, counted %d\n", fixedSteps);
        return 1;
    }
    std::puts("consumer: engine ran 33 fixed steps in one simulated second and answered its query");
    return 0;
}
