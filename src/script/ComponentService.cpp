// The service behind Orlo::ScriptComponents: script classes as component factories, the entities
// scripts see, and the delivery of script hooks to script components.
#include "script/ComponentService.hpp"

#include <orlo/ScriptEntity.hpp>

#include "script/ScriptPrint.hpp"

#include <ombrix/EntitySystem.hpp>
#include <ombrix/Message.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

using namespace AngelScript;

namespace Orlo
{
namespace Script
{
namespace
{
// User-data keys: the service on its script engine, and the mark of the service's contexts.
constexpr asPWORD ServiceData = 0x4F726C6F53437376;
constexpr asPWORD CallData = 0x4F726C6F53436378;

const char* const WrongThread = "Script components can only be used on the thread that turned them on";
const char* const TurnedOff = "Script components are turned off";

asIScriptFunction* defaultFactory(const asITypeInfo& type)
{
    for (asUINT i = 0; i < type.GetFactoryCount(); ++i) {
        asIScriptFunction* factory = type.GetFactoryByIndex(i);
        if (factory->GetParamCount() == 0)
            return factory;
    }
    return nullptr;
}
} // namespace

// What the factories in the entity system reach the service through: they may outlive it, and a
// later service on the same entity system takes them over.
struct FactorySlot
{
    std::atomic<ComponentService*> service{nullptr};
    std::unordered_set<std::string> names; // the component names that have a factory here
};

namespace
{
// The slots by entity system. A system's factories hold its slot, so an entry whose slot has
// expired belongs to a system that is gone (and a new system at that address gets a new slot).
std::mutex gSlotsLock;
std::unordered_map<const Ombrix::EntitySystem*, std::weak_ptr<FactorySlot>> gSlots;

std::shared_ptr<FactorySlot> slotOf(const Ombrix::EntitySystem& entities)
{
    const std::lock_guard<std::mutex> lock(gSlotsLock);
    for (auto slot = gSlots.begin(); slot != gSlots.end();)
        slot = slot->second.expired() ? gSlots.erase(slot) : std::next(slot);
    std::weak_ptr<FactorySlot>& entry = gSlots[&entities];
    std::shared_ptr<FactorySlot> slot = entry.lock();
    if (!slot) {
        slot = std::make_shared<FactorySlot>();
        entry = slot;
    }
    return slot;
}
} // namespace

class ComponentService::Lease
{
public:
    explicit Lease(ComponentService& service) : mService(service)
    {
        if (service.mContexts.empty()) {
            mContext = service.mEngine.CreateContext();
            if (!mContext)
                throw std::runtime_error("Script components can't get a script context");
            mContext->SetUserData(&service, CallData);
            // Room to take it back without allocating, however the call ends.
            service.mContexts.reserve(service.mContextsOut + 1);
        } else {
            mContext = service.mContexts.back();
            service.mContexts.pop_back();
        }
        ++service.mContextsOut;
    }
    ~Lease()
    {
        --mService.mContextsOut;
        if (mService.mClosed)
            mContext->Release();
        else
            mService.mContexts.push_back(mContext);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    asIScriptContext* operator->() const { return mContext; }
    asIScriptContext* get() const { return mContext; }

private:
    ComponentService& mService;
    asIScriptContext* mContext;
};

ComponentService* findComponentService(asIScriptEngine& engine)
{
    return static_cast<ComponentService*>(engine.GetUserData(ServiceData));
}

void scriptEngineClosing(asIScriptEngine& engine)
{
    if (ComponentService* service = findComponentService(engine))
        service->closing();
}

void scriptHookChanged(asIScriptEngine& engine, const std::string& message)
{
    if (ComponentService* service = findComponentService(engine))
        service->hookChanged(message);
}

void moduleDiscarding(asIScriptEngine& engine, asIScriptModule& module)
{
    if (ComponentService* service = findComponentService(engine))
        service->moduleDiscarding(module);
}

bool runsComponentCall(asIScriptContext* context)
{
    return context && context->GetUserData(CallData) != nullptr;
}

ComponentService::ComponentService(ScriptEngine& scripts, Ombrix::EntitySystem& entities)
    : mScripts(scripts), mEngine(scripts.getEngine()), mEntities(entities), mThread(std::this_thread::get_id()),
      mSlot(slotOf(entities))
{
    if (findComponentService(mEngine) || mSlot->service.load())
        throw std::runtime_error("Script components are turned on already");
    registerFunctions(scripts);
    mEngine.SetUserData(this, ServiceData);
    mSlot->service = this;
}

ComponentService::~ComponentService()
{
    closing();
}

void ComponentService::closing()
{
    if (mClosed)
        return;
    mClosed = true;
    // From here the script functions say the service is off, and the factories refuse.
    mEngine.SetUserData(nullptr, ServiceData);
    mSlot->service = nullptr;

    std::vector<ScriptComponent*> components;
    std::vector<std::pair<Ombrix::EntityId, std::pair<ScriptEntity*, int>>> entities;
    {
        const std::lock_guard<std::mutex> lock(mLock);
        for (const auto& live : mLive)
            components.push_back(live.second.first);
        mLive.clear();
        entities.assign(mEntityRecords.begin(), mEntityRecords.end());
        mEntityRecords.clear();
    }
    for (ScriptComponent* component : components)
        detach(*component);
    for (const auto& entity : entities)
        entity.second.first->release();
    releaseLate();
    for (auto& record : mClasses) {
        if (record.second->type)
            record.second->type->Release();
        record.second->type = nullptr;
    }
    // Contexts still lent out are released as they come back.
    for (asIScriptContext* context : mContexts)
        context->Release();
    mContexts.clear();
}

void ComponentService::checkThread() const
{
    if (!onServiceThread())
        throw std::runtime_error(WrongThread);
}

bool ComponentService::onServiceThread() const
{
    return std::this_thread::get_id() == mThread;
}

bool ComponentService::moduleLive(const asITypeInfo& type) const
{
    asIScriptModule* module = type.GetModule();
    return module && mEngine.GetModule(module->GetName(), asGM_ONLY_IF_EXISTS) == module;
}

bool ComponentService::dormant(const ScriptComponent& component)
{
    return !component.mRecord || !component.mRecord->type || !component.mObject
        || component.mObject->GetObjectType() != component.mRecord->type;
}

void ComponentService::registerClass(asITypeInfo& type)
{
    checkThread();
    releaseLate();
    const std::string name = std::string("Script.") + type.GetName();
    asIScriptFunction* factory = defaultFactory(type);
    if (!factory)
        throw std::runtime_error(std::string("A script component class needs a default constructor, and ")
                                 + type.GetName() + " has none");

    auto found = mClasses.find(name);
    if (found != mClasses.end()) {
        const asITypeInfo* current = found->second->type;
        if (current == &type)
            return;
        if (current && moduleLive(*current))
            throw std::runtime_error("The component name " + name + " belongs to another script class already");
    }
    // A script still running from a module that was replaced cannot bring its class back.
    if (!moduleLive(type))
        return;
    if (mSlot->names.count(name) == 0) {
        std::shared_ptr<FactorySlot> slot = mSlot;
        mEntities.registerComponent(name, [slot, name]() -> Ombrix::Component* {
            ComponentService* service = slot->service.load();
            if (!service)
                throw std::runtime_error(TurnedOff);
            return service->create(name);
        });
        mSlot->names.insert(name);
    }
    if (found == mClasses.end())
        found = mClasses.emplace(name, std::make_unique<ClassRecord>()).first;
    ClassRecord& record = *found->second;
    record.name = name;
    type.AddRef();
    if (record.type)
        record.type->Release();
    record.type = &type;
    record.factory = factory;
    record.setEntity = type.GetMethodByDecl("void set_Entity(Entity@)");
    bindHooks(record);
    migrate(record);
}

ScriptComponent* ComponentService::create(const std::string& name)
{
    checkThread();
    releaseLate();
    // The factory may come from an earlier service on this entity system, before any script
    // registered the class with this one.
    const auto found = mClasses.find(name);
    if (found == mClasses.end())
        throw std::runtime_error("No script class is registered as " + name);
    ClassRecord& record = *found->second;
    if (!record.type)
        throw std::runtime_error("The script class of " + name + " is gone with its module");
    asIScriptObject* object = construct(record);
    return new ScriptComponent(*this, record, object);
}

asIScriptObject* ComponentService::construct(ClassRecord& record)
{
    Lease context(*this);
    if (context->Prepare(record.factory) < 0 || !execute(context.get(), record.factory))
        throw std::runtime_error("The constructor of the script component " + record.name + " failed");
    auto* object = static_cast<asIScriptObject*>(context->GetReturnObject());
    if (!object)
        throw std::runtime_error("The constructor of the script component " + record.name + " made no object");
    object->AddRef();
    // The context's own reference to the new object would otherwise last until its next call.
    context->Unprepare();
    return object;
}

void ComponentService::bindHooks(ClassRecord& record)
{
    // Requests that a send in progress still holds find their method gone.
    for (HookMethod* hook : record.hooks)
        hook->method = nullptr;
    record.hooks.clear();
    if (!record.type)
        return;
    for (const auto& [message, hook] : mScripts.getScriptHooks()) {
        asIScriptFunction* method = record.type->GetMethodByDecl(hook.declaration.c_str());
        if (!method)
            continue;
        mHookMethods.push_back(HookMethod{message, &hook, method});
        record.hooks.push_back(&mHookMethods.back());
    }
}

void ComponentService::request(ScriptComponent& component)
{
    if (!component.isValid() || dormant(component))
        return;
    for (const HookMethod* hook : component.mRecord->hooks)
        requestHook(component, *hook);
}

void ComponentService::requestHook(ScriptComponent& component, const HookMethod& hook)
{
    ScriptComponent* self = &component;
    const HookMethod* bound = &hook;
    // Global sends reach it as a global request, sends to its entity as a local one.
    for (const bool local : {false, true})
        component.requestMessage(hook.message, [self, bound](Ombrix::Message& message) { self->deliver(*bound, message); },
                                 local);
    component.mRequested.push_back(bound);
}

void ComponentService::unrequest(ScriptComponent& component)
{
    // Taking off a global request of a message ends the local one too.
    if (component.isValid())
        for (const HookMethod* hook : component.mRequested)
            component.unrequestMessage(hook->message, false);
    component.mRequested.clear();
}

void ComponentService::callSetEntity(ScriptComponent& component, ScriptEntity* entity)
{
    asIScriptFunction* setEntity = component.mRecord->setEntity;
    asIScriptObject* object = component.mObject;
    if (!setEntity || !object)
        return;
    // The call may end the component: the object stays until the call is over.
    object->AddRef();
    {
        Lease context(*this);
        if (context->Prepare(setEntity) >= 0) {
            context->SetObject(object);
            context->SetArgObject(0, entity);
            execute(context.get(), setEntity);
        }
    }
    object->Release();
}

// Here, beside the requests that call it, so that the walk over them reaches the call at once.
void ScriptComponent::deliver(const HookMethod& hook, Ombrix::Message& message)
{
    // A send walks the requests as they were when it began: this one may have been taken off
    // its entity, silenced or let go of since.
    if (mService && mObject && mOwnerId != 0 && hook.method)
        mService->deliver(*this, hook, message);
}

void ComponentService::deliver(ScriptComponent& component, const HookMethod& hook, Ombrix::Message& message)
{
    checkThread();
    if (mHasLate.load(std::memory_order_relaxed))
        releaseLate();
    asIScriptFunction* method = hook.method;
    Lease context(*this);
    if (context->Prepare(method) < 0)
        return;
    context->SetObject(component.mObject);
    // A call that ends the component (or lets go of its object) leaves the object until it returns.
    struct Call
    {
        ScriptComponent& component;
        explicit Call(ScriptComponent& c) : component(c) { ++component.mCalls; }
        ~Call()
        {
            if (--component.mCalls == 0 && component.mReleaseLater) {
                component.mReleaseLater = false;
                if (asIScriptObject* object = std::exchange(component.mObject, nullptr))
                    object->Release();
            }
        }
    } call(component);
    hook.hook->callback(context.get(), message);
    finish(context.get(), method);
}

bool ComponentService::execute(asIScriptContext* context, asIScriptFunction* function)
{
    context->Execute();
    return finish(context, function);
}

bool ComponentService::finish(asIScriptContext* context, asIScriptFunction* function)
{
    const int state = context->GetState();
    return state == asEXECUTION_FINISHED || endedEarly(context, function, state);
}

bool ComponentService::endedEarly(asIScriptContext* context, asIScriptFunction* function, int state)
{
    switch (state) {
    case asEXECUTION_EXCEPTION: {
        int column = 0;
        const char* section = nullptr;
        const int row = context->GetExceptionLineNumber(&column, &section);
        const char* text = context->GetExceptionString();
        const std::string line = std::string("Exception '") + (text ? text : "") + "' in '"
                                 + function->GetDeclaration(true, true, false) + "'";
        printCompilerMessage(section, row, column, "ERR ", line.c_str());
        return false;
    }
    case asEXECUTION_SUSPENDED:
        // Only a native function suspends a call here: the rest of it never runs.
        context->Abort();
        return false;
    default:
        return false;
    }
}

void ComponentService::migrate(ClassRecord& record)
{
    for (const auto& [component, serial] : componentsOf(&record)) {
        ScriptComponent* target = live(component, serial);
        if (!target || !dormant(*target))
            continue;
        unrequest(*target);
        asIScriptObject* fresh = nullptr;
        try {
            fresh = construct(record);
        } catch (const std::runtime_error&) {
            // Reported; this one stays silent until its class comes back again.
            continue;
        }
        target = live(component, serial);
        if (!target || !target->mObject) {
            fresh->Release();
            continue;
        }
        copyProperties(*target->mObject, *fresh);
        asIScriptObject* old = std::exchange(target->mObject, fresh);
        old->Release();
        ScriptEntity* entity = entityOf(target->mEntity);
        if (!entity)
            continue;
        callSetEntity(*target, entity);
        target = live(component, serial);
        if (target && target->mEntity == target->getOwnerId())
            request(*target);
    }
}

void ComponentService::hookChanged(const std::string& message)
{
    const auto hook = mScripts.getScriptHooks().find(message);
    for (auto& entry : mClasses) {
        ClassRecord& record = *entry.second;
        if (!record.type)
            continue;
        // Only this message's binding changes, so the requests of the others keep their order.
        auto bound = std::find_if(record.hooks.begin(), record.hooks.end(),
                                  [&message](const HookMethod* h) { return h->message == message; });
        if (bound != record.hooks.end()) {
            (*bound)->method = nullptr;
            record.hooks.erase(bound);
        }
        HookMethod* fresh = nullptr;
        if (hook != mScripts.getScriptHooks().end())
            if (asIScriptFunction* method = record.type->GetMethodByDecl(hook->second.declaration.c_str())) {
                mHookMethods.push_back(HookMethod{message, &hook->second, method});
                fresh = &mHookMethods.back();
                record.hooks.push_back(fresh);
            }
        for (const auto& [component, serial] : componentsOf(&record)) {
            ScriptComponent* target = live(component, serial);
            if (!target || !target->isValid() || dormant(*target))
                continue;
            auto& requested = target->mRequested;
            const auto held = std::find_if(requested.begin(), requested.end(),
                                           [&message](const HookMethod* h) { return h->message == message; });
            if (held != requested.end()) {
                target->unrequestMessage(message, false);
                requested.erase(held);
            }
            if (fresh)
                requestHook(*target, *fresh);
        }
    }
}

void ComponentService::moduleDiscarding(asIScriptModule& module)
{
    for (auto& entry : mClasses) {
        ClassRecord& record = *entry.second;
        if (!record.type || record.type->GetModule() != &module)
            continue;
        record.type->Release();
        record.type = nullptr;
        record.factory = nullptr;
        record.setEntity = nullptr;
        bindHooks(record);
        for (const auto& [component, serial] : componentsOf(&record))
            if (ScriptComponent* target = live(component, serial))
                unrequest(*target);
    }
}

void ComponentService::detach(ScriptComponent& component)
{
    unrequest(component);
    component.mService = nullptr;
    component.mRecord = nullptr;
    component.mEntity = 0;
    if (component.mCalls > 0)
        component.mReleaseLater = true;
    else if (asIScriptObject* object = std::exchange(component.mObject, nullptr))
        object->Release();
}

void ComponentService::adopt(ScriptComponent& component)
{
    const std::lock_guard<std::mutex> lock(mLock);
    mLive.emplace(&component, std::make_pair(&component, ++mSerial));
}

ScriptEntity* ComponentService::attach(ScriptComponent& component, Ombrix::EntityId entity)
{
    const std::lock_guard<std::mutex> lock(mLock);
    component.mEntity = entity;
    auto& record = mEntityRecords[entity];
    if (!record.first) {
        record.first = new ScriptEntity;
        record.first->ID = entity;
    }
    ++record.second;
    return record.first;
}

void ComponentService::leave(ScriptComponent& component, bool callScript)
{
    // The entity system has dropped its requests.
    component.mRequested.clear();
    ScriptEntity* last = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mLock);
        auto record = mEntityRecords.find(component.mEntity);
        if (record != mEntityRecords.end() && --record->second.second == 0) {
            last = record->second.first;
            mEntityRecords.erase(record);
        }
        component.mEntity = 0;
    }
    if (!onServiceThread()) {
        releaseLater(nullptr, last);
        return;
    }
    if (callScript && !dormant(component))
        callSetEntity(component, nullptr);
    if (last)
        last->release();
}

void ComponentService::forget(ScriptComponent& component)
{
    {
        const std::lock_guard<std::mutex> lock(mLock);
        mLive.erase(&component);
    }
    asIScriptObject* object = std::exchange(component.mObject, nullptr);
    if (!object)
        return;
    if (onServiceThread())
        object->Release();
    else
        releaseLater(object, nullptr);
}

std::vector<std::pair<const Ombrix::Component*, std::uint64_t>> ComponentService::componentsOf(const ClassRecord* record)
{
    std::vector<std::pair<const Ombrix::Component*, std::uint64_t>> found;
    const std::lock_guard<std::mutex> lock(mLock);
    for (const auto& live : mLive)
        if (live.second.first->mRecord == record)
            found.emplace_back(live.first, live.second.second);
    return found;
}

ScriptComponent* ComponentService::live(const Ombrix::Component* component, std::uint64_t serial)
{
    const std::lock_guard<std::mutex> lock(mLock);
    const auto found = mLive.find(component);
    return found != mLive.end() && found->second.second == serial ? found->second.first : nullptr;
}

ScriptEntity* ComponentService::entityOf(Ombrix::EntityId entity)
{
    const std::lock_guard<std::mutex> lock(mLock);
    const auto found = mEntityRecords.find(entity);
    return found == mEntityRecords.end() ? nullptr : found->second.first;
}

void ComponentService::releaseLater(asIScriptObject* object, ScriptEntity* entity)
{
    const std::lock_guard<std::mutex> lock(mLock);
    if (object)
        mLateObjects.push_back(object);
    if (entity)
        mLateEntities.push_back(entity);
    mHasLate = true;
}

void ComponentService::releaseLate()
{
    if (!mHasLate.load())
        return;
    std::vector<asIScriptObject*> objects;
    std::vector<ScriptEntity*> entities;
    {
        const std::lock_guard<std::mutex> lock(mLock);
        objects.swap(mLateObjects);
        entities.swap(mLateEntities);
        mHasLate = false;
    }
    for (asIScriptObject* object : objects)
        object->Release();
    for (ScriptEntity* entity : entities)
        entity->release();
}

ScriptEntity* ComponentService::createEntity(const std::string& templateName)
{
    checkThread();
    const Ombrix::EntityId id = mEntities.instantiateTemplate(templateName);
    if (id == 0)
        throw std::runtime_error("The entity of the template " + templateName + " lacked a component it requires");
    if (ScriptEntity* entity = entityOf(id)) {
        entity->addRef();
        return entity;
    }
    // An entity without script components: a handle of its own, which nobody else holds.
    auto* entity = new ScriptEntity;
    entity->ID = id;
    return entity;
}

void ComponentService::destroyEntity(const ScriptEntity& entity)
{
    checkThread();
    mEntities.destroyEntity(entity.ID);
}

asIScriptObject* ComponentService::getComponent(const ScriptEntity& entity, const std::string& name)
{
    checkThread();
    std::vector<Ombrix::Component*> components;
    try {
        if (!name.empty())
            components = mEntities.findComponents(entity.ID, name);
    } catch (const std::runtime_error&) {
        // The entity is gone: it holds nothing.
    }
    const std::lock_guard<std::mutex> lock(mLock);
    for (const Ombrix::Component* component : components) {
        const auto found = mLive.find(component);
        if (found == mLive.end())
            continue;
        ScriptComponent& script = *found->second.first;
        if (script.mEntity == entity.ID && !dormant(script)) {
            script.mObject->AddRef();
            return script.mObject;
        }
    }
    return nullptr;
}
} // namespace Script
} // namespace Orlo
