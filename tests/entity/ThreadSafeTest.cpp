#include "World.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace OmbrixTest;

namespace
{
class OmbrixThreadSafe : public World
{
protected:
    OmbrixThreadSafe() : World(true) {}

    static void waitFor(const std::atomic<bool>& flag)
    {
        while (!flag.load())
            std::this_thread::yield();
    }

    // Gives a thread that is about to block a chance to reach the lock. Nothing is asserted about
    // how long anything takes: without the lock the other thread would get through in this pause.
    static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
};

TEST_F(OmbrixThreadSafe, ASecondThreadFreezingTheSameIdWaitsForTheUnfreeze)
{
    Probe* probe = place(system.createEntity(), "R");
    const Ombrix::RequestId tick = messageId("Tick");
    system.freeze(tick);

    std::atomic<bool> attempting{false};
    std::atomic<bool> unfreezing{false};
    bool frozeAfterUnfreeze = false;
    bool frozenForSecond = false;
    std::thread second([&] {
        attempting = true;
        system.freeze(tick);
        frozeAfterUnfreeze = unfreezing.load();
        frozenForSecond = system.isFrozen(tick);
        system.unfreeze(tick);
    });
    waitFor(attempting);
    pause();
    // The first thread still holds the id: its request operations wait as usual.
    probe->requestMessage("Tick", note("tick"), false);
    unfreezing = true;
    system.unfreeze(tick);
    second.join();

    EXPECT_TRUE(frozeAfterUnfreeze);
    EXPECT_TRUE(frozenForSecond);
    EXPECT_FALSE(system.isFrozen());
    send("Tick");
    EXPECT_EQ(log, (Strings{"tick"}));
}

TEST_F(OmbrixThreadSafe, ARepeatedFreezeIsReleasedByOneUnfreeze)
{
    system.freeze(7);
    system.freeze(7);
    system.unfreeze(7);
    EXPECT_FALSE(system.isFrozen(7));
    bool frozenThere = false;
    std::thread other([&] {
        system.freeze(7);
        frozenThere = system.isFrozen(7);
        system.unfreeze(7);
    });
    other.join();
    EXPECT_TRUE(frozenThere);
    EXPECT_FALSE(system.isFrozen());
}

TEST_F(OmbrixThreadSafe, DifferentIdsDoNotWaitForEachOther)
{
    system.freeze(1);
    bool done = false;
    std::thread other([&] {
        system.freeze(2);
        system.unfreeze(2);
        done = true;
    });
    other.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(system.isFrozen(1));
    system.unfreeze(1);
}

TEST_F(OmbrixThreadSafe, OnlyTheFreezingThreadMayUnfreeze)
{
    system.freeze(3);
    std::string error;
    std::thread other([&] { error = errorOf([&] { system.unfreeze(3); }); });
    other.join();
    EXPECT_EQ(error, "Tried to unfreeze a request frozen by another thread!");
    EXPECT_TRUE(system.isFrozen(3));
    system.unfreeze(3);
}

// The system is destroyed while another thread holds an id frozen: the destruction waits for
// that thread's unfreeze, then destroys everything.
TEST(OmbrixThreadSafeDestruction, WaitsForAnotherThreadsFreeze)
{
    int deaths = 0;
    auto system = std::make_unique<Ombrix::EntitySystem>(true);
    system->registerComponent("A", [&] { return new Probe("A", &deaths); });
    system->addComponent(system->createEntity(), "A");
    Ombrix::EntitySystem* shared = system.get();
    std::atomic<bool> frozen{false};
    std::atomic<bool> unfreezing{false};
    std::thread holder([&] {
        shared->freeze(1);
        frozen = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unfreezing = true;
        shared->unfreeze(1);
    });
    while (!frozen.load())
        std::this_thread::yield();
    system.reset();
    const bool waited = unfreezing.load();
    holder.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(deaths, 1);
}
} // namespace
