#include "World.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// Eight threads, each with a worker component on an entity of its own, freeze one of their own ids
// and one shared id at a time and, while holding them, register or remove requests for both (held
// back until the unfreeze), change a priority, send to the shared id, and create and destroy
// components (held back while any id is frozen). A callback of an own id freezes a shared id that
// another thread may hold. Callbacks keep plain counters: they run under the system's lock. The
// rounds go in blocks of four that register and remove by turns and end with a registering block,
// so every worker ends with one request for each of its own ids and one for each shared id, at
// the priority its last change gave it.
TEST_F(OmbrixThreadSafe, EightThreadsFreezingOwnAndSharedIdsLeaveAConsistentSystem)
{
    constexpr int Threads = 8;
    constexpr int Ids = 4;
    constexpr int Rounds = 4 * 25;
    static_assert((Rounds / 4) % 2 == 1, "the last block of rounds registers");

    factories({"Temp"});
    std::array<std::string, Ids> shared;
    std::array<std::array<std::string, Ids>, Threads> own;
    for (int i = 0; i < Ids; ++i) {
        shared[i] = "Shared" + std::to_string(i);
        messageId(shared[i]);
        for (int t = 0; t < Threads; ++t) {
            own[t][i] = "Own" + std::to_string(t) + "." + std::to_string(i);
            messageId(own[t][i]);
        }
    }
    std::array<Probe*, Threads> workers{};
    std::array<Ombrix::EntityId, Threads> entities{};
    std::array<int, Threads> ownCalls{};
    std::vector<int> sharedCalls;
    for (int t = 0; t < Threads; ++t) {
        entities[t] = system.createEntity();
        workers[t] = place(entities[t], "Worker");
    }

    std::atomic<int> failures{0};
    auto work = [&](int t) {
        Probe* worker = workers[t];
        const auto onShared = [&sharedCalls, t](Message&) { sharedCalls.push_back(t); };
        for (int r = 0; r < Rounds; ++r) {
            const std::string& mine = own[t][r % Ids];
            const std::string& common = shared[(r + t) % Ids];
            const std::string& inCallback = shared[(r + t + 1) % Ids];
            const Ombrix::RequestId a = messageId(mine);
            const Ombrix::RequestId b = messageId(common);
            const bool registering = (r / 4) % 2 == 0;
            try {
                system.freeze(a);
                system.freeze(b);
                if (!system.isFrozen(a) || !system.isFrozen(b))
                    ++failures;
                if (registering) {
                    worker->requestMessage(mine, [&, t, inCallback](Message&) {
                        ++ownCalls[t];
                        const Ombrix::RequestId c = messageId(inCallback);
                        system.freeze(c);
                        system.unfreeze(c);
                    }, false);
                    worker->requestMessage(common, onShared, false);
                } else {
                    worker->unrequestMessage(mine, false);
                    worker->unrequestMessage(common, false);
                }
                worker->changeRequestPriority(b, t);
                Ombrix::Component* temp = system.createComponent("Temp");
                system.addComponent(entities[t], temp);
                system.destroyComponent(temp);
                Message message(MessageType::Custom, worker, boost::any(r));
                system.sendGlobalMessage(b, message);
                system.unfreeze(b);
                system.sendGlobalMessage(a, message);
                system.unfreeze(a);
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(work, t);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(system.isFrozen());
    EXPECT_EQ(deaths, Threads * Rounds);
    for (int t = 0; t < Threads; ++t) {
        EXPECT_TRUE(system.findComponents(entities[t], "Temp").empty());
        EXPECT_EQ(system.findComponents(entities[t], "Worker"), (std::vector<Ombrix::Component*>{workers[t]}));
    }

    ownCalls = {};
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < Ids; ++i)
            send(own[t][i]);
    EXPECT_EQ(ownCalls, (std::array<int, Threads>{4, 4, 4, 4, 4, 4, 4, 4}));
    for (int i = 0; i < Ids; ++i) {
        sharedCalls.clear();
        send(shared[i]);
        EXPECT_EQ(sharedCalls, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << shared[i];
    }
}

// A send's callback freezes an id that another thread holds, and waits with the system's lock let
// go of. Meanwhile the other thread takes a component whose request is still ahead in that send
// off its entity and ends it: when the send goes on, it skips that component.
TEST_F(OmbrixThreadSafe, ASendWaitingInAFreezeSkipsAComponentAnotherThreadEndedMeanwhile)
{
    const Ombrix::EntityId entity = system.createEntity();
    Probe* after = place(entity, "R");
    after->requestMessage("Tick", note("after"), false);
    Probe* victim = place(entity, "R");
    victim->requestMessage("Tick", [this, victim](Message&) {
        log.push_back("victim");
        ++victim->calls;
    }, false);
    const Ombrix::RequestId held = messageId("Held");
    Probe* waiter = place(entity, "R");
    std::atomic<bool> holding{false};
    std::atomic<bool> freezing{false};
    waiter->requestMessage("Tick", [&](Message&) {
        log.push_back("waiter");
        freezing = true;
        system.freeze(held);
        system.unfreeze(held);
    }, false);

    std::thread other([&] {
        system.freeze(held);
        holding = true;
        waitFor(freezing);
        // The send's thread holds the system until its freeze waits.
        system.removeComponent(entity, victim);
        system.destroyComponent(victim);
        system.unfreeze(held);
    });
    waitFor(holding);
    send("Tick");
    other.join();
    EXPECT_EQ(log, (Strings{"waiter", "after"}));
    EXPECT_EQ(deaths, 1);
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
