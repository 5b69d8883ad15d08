#ifndef OMBRIX_TEST_WORLD_HPP
#define OMBRIX_TEST_WORLD_HPP

#include <ombrix/Ombrix.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace OmbrixTest
{
using Ombrix::Message;
using Ombrix::MessageType;
using Ombrix::NameKind;
using Strings = std::vector<std::string>;

// A component whose behaviour on being added is set by the test, and which counts its own
// deletion so that a test sees exactly when the system deletes it.
class Probe : public Ombrix::Component
{
public:
    explicit Probe(const std::string& name, int* deaths = nullptr) : Component(name), mDeaths(deaths) {}
    ~Probe() override
    {
        if (mDeaths)
            ++*mDeaths;
    }

    void addedToEntity() override
    {
        ++timesAdded;
        if (onAdded)
            onAdded(*this);
    }

    bool destroyedFlag() const { return mDestroyed; }
    Ombrix::EntitySystem* entitySystem() const { return mEntitySystem; }

    std::function<void(Probe&)> onAdded;
    int timesAdded = 0;
    int calls = 0;

private:
    int* mDeaths;
};

// The text of the std::runtime_error that `action` raises, or "<nothing raised>".
template <typename Action>
std::string errorOf(Action&& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<nothing raised>";
}

// A system with a factory of Probe components for every name a test uses. The log and the death
// count outlive the system, so callbacks that run while it is destroyed may still write to them.
class World : public ::testing::Test
{
protected:
    explicit World(bool threadSafe = false) : system(threadSafe) {}

    Probe* make(const std::string& name)
    {
        if (mFactories.insert(name).second)
            system.registerComponent(name, [this, name] { return build(name); });
        return static_cast<Probe*>(system.createComponent(name));
    }

    // A Probe from the factory of `name`, set up with `setups[name]` when there is one.
    Probe* build(const std::string& name)
    {
        auto* probe = new Probe(name, &deaths);
        auto setup = setups.find(name);
        if (setup != setups.end())
            probe->onAdded = setup->second;
        return probe;
    }

    // Makes a component through its factory, registering a Probe factory for the name first.
    Probe* place(Ombrix::EntityId entity, const std::string& name, std::function<void(Probe&)> onAdded = {})
    {
        Probe* probe = make(name);
        if (onAdded)
            probe->onAdded = std::move(onAdded);
        system.addComponent(entity, probe);
        return probe;
    }

    // Registers the Probe factory of each name, so that templates can use them.
    void factories(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            if (mFactories.insert(name).second)
                system.registerComponent(name, [this, name] { return build(name); });
    }

    // A callback that appends `tag` to the log.
    Ombrix::RequestCallback note(const std::string& tag)
    {
        return [this, tag](Ombrix::Message&) { log.push_back(tag); };
    }

    Ombrix::RequestId messageId(const std::string& name) { return system.getOrCreateId(Ombrix::NameKind::Message, name); }

    void send(const std::string& name)
    {
        Ombrix::Message message(Ombrix::MessageType::Custom, nullptr, boost::any(1.0f));
        system.sendGlobalMessage(messageId(name), message);
    }

    std::map<std::string, std::function<void(Probe&)>> setups;
    std::vector<std::string> log;
    int deaths = 0;
    Ombrix::EntitySystem system;

private:
    std::set<std::string> mFactories;
};
} // namespace OmbrixTest

#endif
