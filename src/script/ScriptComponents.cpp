// Script components themselves, the script functions that make and find entities, and the
// host's switch of the service.
#include <orlo/ScriptComponents.hpp>

#include <orlo/Engine.hpp>
#include <orlo/ScriptEntity.hpp>

#include "script/ComponentService.hpp"

#include <ombrix/EntitySystem.hpp>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

using namespace AngelScript;

namespace Orlo
{
namespace Script
{
namespace
{
// A handle a script passes without the auto-handle mark: the function owns that reference.
struct EntityRelease
{
    void operator()(ScriptEntity* entity) const { entity->release(); }
};
using EntityReference = std::unique_ptr<ScriptEntity, EntityRelease>;

// Runs one script function's work on the caller's service; what it throws becomes the calling
// script's exception with the same text.
template <class Result, class Work>
Result onService(Work&& work)
{
    asIScriptContext* context = asGetActiveContext();
    ComponentService* service = context ? findComponentService(*context->GetEngine()) : nullptr;
    try {
        if (!service)
            throw std::runtime_error("Script components are turned off");
        return work(*service);
    } catch (const std::exception& error) {
        if (!context)
            throw;
        context->SetException(error.what());
        return Result();
    }
}

ScriptEntity* scriptCreateEntity(const std::string& templateName)
{
    return onService<ScriptEntity*>([&](ComponentService& service) { return service.createEntity(templateName); });
}

void scriptDestroyEntity(ScriptEntity* entity)
{
    const EntityReference reference(entity);
    onService<int>([&](ComponentService& service) {
        if (!entity)
            throw std::runtime_error("Can't destroy a null entity");
        service.destroyEntity(*entity);
        return 0;
    });
}

asIScriptObject* scriptGetComponent(ScriptEntity* entity, const std::string& name)
{
    const EntityReference reference(entity);
    return onService<asIScriptObject*>([&](ComponentService& service) -> asIScriptObject* {
        return entity ? service.getComponent(*entity, name) : nullptr;
    });
}

// Types whose values mean the same in a module that replaces the one they came from: the
// application's own, with no script type among their template arguments either.
bool nativeType(const asITypeInfo& type)
{
    if (type.GetModule() || (type.GetFlags() & asOBJ_FUNCDEF))
        return false;
    for (asUINT i = 0; i < type.GetSubTypeCount(); ++i) {
        if (type.GetSubTypeId(i) & asTYPEID_SCRIPTOBJECT)
            return false;
        const asITypeInfo* sub = type.GetSubType(i);
        if (sub && !nativeType(*sub))
            return false;
    }
    return true;
}
} // namespace

void ComponentService::registerFunctions(ScriptEngine& scripts)
{
    // Once per script engine: a service turned on again finds them there.
    if (scripts.getEngine().GetGlobalFunctionByDecl("Entity@ CreateEntity(const string &in)"))
        return;
    scripts.registerGlobalFunction(&scriptCreateEntity, "CreateEntity", "Entity@ CreateEntity(const string &in)");
    scripts.registerGlobalFunction(&scriptDestroyEntity, "DestroyEntity", "void DestroyEntity(Entity@)");
    scripts.registerGlobalFunction(&scriptGetComponent, "GetComponent",
                                   "IComponent@ GetComponent(Entity@, const string &in)");
}

void ComponentService::copyProperties(const asIScriptObject& from, asIScriptObject& to)
{
    for (asUINT i = 0; i < to.GetPropertyCount(); ++i) {
        const int typeId = to.GetPropertyTypeId(i);
        for (asUINT j = 0; j < from.GetPropertyCount(); ++j) {
            if (from.GetPropertyTypeId(j) != typeId || std::strcmp(from.GetPropertyName(j), to.GetPropertyName(i)) != 0)
                continue;
            void* target = to.GetAddressOfProperty(i);
            void* source = const_cast<asIScriptObject&>(from).GetAddressOfProperty(j);
            if (typeId <= asTYPEID_DOUBLE) {
                std::memcpy(target, source, static_cast<std::size_t>(mEngine.GetSizeOfPrimitiveType(typeId)));
                break;
            }
            asITypeInfo* type = mEngine.GetTypeInfoById(typeId);
            if (!type || (typeId & asTYPEID_SCRIPTOBJECT) || !nativeType(*type))
                break;
            if (typeId & asTYPEID_OBJHANDLE) {
                void* value = *static_cast<void**>(source);
                if (value)
                    mEngine.AddRefScriptObject(value, type);
                if (void* replaced = std::exchange(*static_cast<void**>(target), value))
                    mEngine.ReleaseScriptObject(replaced, type);
            } else if (type->GetFlags() & asOBJ_ENUM) {
                std::memcpy(target, source, type->GetSize());
            } else if (type->GetFlags() & asOBJ_VALUE) {
                mEngine.AssignScriptObject(target, source, type);
            }
            break;
        }
    }
}

ScriptComponent::ScriptComponent(ComponentService& service, ClassRecord& record, asIScriptObject* object)
    : Ombrix::Component(record.name), mService(&service), mRecord(&record), mObject(object)
{
    service.adopt(*this);
}

ScriptComponent::~ScriptComponent()
{
    // Once the service let go, the object is gone already (or goes as the running call ends).
    if (mService)
        mService->forget(*this);
}

void ScriptComponent::addedToEntity()
{
    if (!mService)
        return;
    ComponentService& service = *mService;
    service.checkThread();
    const Ombrix::EntityId entity = mOwnerId;
    ScriptEntity* handle = service.attach(*this, entity);
    if (ComponentService::dormant(*this))
        return;
    service.callSetEntity(*this, handle);
    // set_Entity may have destroyed it, or its entity, or taken it off.
    if (!mDestroyed && mOwnerId == entity && mService)
        service.request(*this);
}

void ScriptComponent::removedFromEntity()
{
    if (mService)
        mService->leave(*this, true);
}
} // namespace Script

ScriptComponents::ScriptComponents(Engine& engine)
{
    ScriptEngine* scripts = engine.get<ScriptEngine>();
    Ombrix::EntitySystem* entities = engine.get<Ombrix::EntitySystem>();
    if (!scripts || !entities)
        throw std::runtime_error("Script components need an initialized engine");
    mService = std::make_unique<Script::ComponentService>(*scripts, *entities);
}

ScriptComponents::~ScriptComponents() = default;
} // namespace Orlo
