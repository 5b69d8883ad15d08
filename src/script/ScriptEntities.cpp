// The bridge between scripts and the entity system: the script type "Entity", the interface
// "IComponent", the functions by which scripts declare components and templates, and the
// script hooks of the update and draw messages.
#include <orlo/ScriptEngine.hpp>

#include <orlo/Engine.hpp>
#include <orlo/ScriptEntity.hpp>

#include "script/ComponentService.hpp"

#include <ombrix/EntitySystem.hpp>
#include <ombrix/Message.hpp>

#include <SFML/Graphics/Rect.hpp>
#include <angelscript.h>
#include <scriptarray.h>

#include <boost/any.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sf
{
class RenderTarget;
}

using namespace AngelScript;

namespace Orlo
{
void ScriptEntity::addRef()
{
    ++mRefCount;
}

void ScriptEntity::release()
{
    if (--mRefCount == 0)
        delete this;
}

namespace
{
using DrawEvent = Event3<sf::RenderTarget*, sf::Rect<float>, float>;

// The wrapper registered last: the script functions below reach its engine through it.
ScriptEngine* gScriptEngine = nullptr;

// The array handle a script passes without the auto-handle mark: the function owns that
// reference and gives it back on every way out, exceptions included.
struct ArrayRelease
{
    void operator()(CScriptArray* array) const { array->Release(); }
};
using ArrayReference = std::unique_ptr<CScriptArray, ArrayRelease>;

std::string getScriptComponentName(asITypeInfo* type)
{
    return std::string("Script.") + type->GetName();
}

// The engine of the script that called: a type id means something only there. A host may keep a
// wrapper of its own alive past an engine that registered a later one (which the pointer above
// may then outlive), so the wrapper registered last is used only when no script is running.
asIScriptEngine& callersEngine()
{
    if (asIScriptContext* context = asGetActiveContext())
        return *context->GetEngine();
    return gScriptEngine->getEngine();
}

// The value's script class, when it implements "IComponent"; throws otherwise.
asITypeInfo* checkComponent(int typeId)
{
    asIScriptEngine& engine = callersEngine();
    asITypeInfo* type = engine.GetTypeInfoById(typeId);
    asITypeInfo* component = engine.GetTypeInfoByName("IComponent");
    if (type == nullptr || component == nullptr || !type->Implements(component))
        throw std::runtime_error("Script entities need to be derived from the IComponent interface");
    return type;
}

// The strings of a script's array, in array order; a null array is an empty list.
std::vector<std::string> namesOf(const CScriptArray* names)
{
    std::vector<std::string> list;
    if (names == nullptr)
        return list;
    list.reserve(names->GetSize());
    for (asUINT i = 0; i < names->GetSize(); ++i)
        list.push_back(*static_cast<const std::string*>(names->At(i)));
    return list;
}

// Scripts declare templates into the entity system of the running engine.
void registerTemplate(const std::string& name, const std::vector<std::string>& components)
{
    auto* entities = Engine::getSingleton().get<Ombrix::EntitySystem>();
    if (entities == nullptr)
        throw std::runtime_error("Script templates need an initialized engine with an entity system");
    entities->registerTemplate(name, components);
}

// With script components turned on, the class becomes the factory of its component name; false
// when the service refused it, which the calling script then sees as its exception.
bool offerToService(asITypeInfo& type)
{
    Script::ComponentService* service = Script::findComponentService(callersEngine());
    if (!service)
        return true;
    try {
        service->registerClass(type);
        return true;
    } catch (const std::runtime_error& error) {
        asIScriptContext* context = asGetActiveContext();
        if (!context)
            throw;
        context->SetException(error.what());
        return false;
    }
}

void RegisterComponent(void*, int typeId)
{
    offerToService(*checkComponent(typeId));
}

// The template is named after the script class's own component, which comes first in it; the
// script's array is left as it came.
void RegisterEntity(void*, int typeId, CScriptArray* names)
{
    const ArrayReference reference(names);
    asITypeInfo* type = checkComponent(typeId);
    if (!offerToService(*type))
        return;
    const std::string name = getScriptComponentName(type);
    std::vector<std::string> components{name};
    for (std::string& component : namesOf(names))
        components.push_back(std::move(component));
    registerTemplate(name, components);
}

void RegisterTemplate(const std::string& name, CScriptArray* names)
{
    const ArrayReference reference(names);
    registerTemplate(name, namesOf(names));
}

void updateHookCallback(asIScriptContext* context, Ombrix::Message& message)
{
    const float dt = boost::any_cast<float>(message.payload);
    context->SetArgFloat(0, dt);
    context->Execute();
}

void drawHookCallback(asIScriptContext* context, Ombrix::Message& message)
{
    // The copy outlives Execute, which reads the rectangle through its address.
    DrawEvent event = boost::any_cast<DrawEvent>(message.payload);
    context->SetArgObject(0, event.first);
    context->SetArgObject(1, &event.second);
    context->SetArgFloat(2, event.third);
    context->Execute();
}
} // namespace

void ScriptEngine::registerOrloExtensions()
{
    gScriptEngine = this;

    auto entity = registerObject<ScriptEntity>("Entity", asOBJ_REF);
    entity.registerBehaviour(&ScriptEntity::addRef, asBEHAVE_ADDREF);
    entity.registerBehaviour(&ScriptEntity::release, asBEHAVE_RELEASE);
    entity.registerProperty(&ScriptEntity::ID, "ID");

    asIScriptEngine& engine = getEngine();
    engine.RegisterInterface("IComponent");
    engine.RegisterInterfaceMethod("IComponent", "Entity@ get_Entity() const");
    engine.RegisterInterfaceMethod("IComponent", "void set_Entity(Entity@)");

    registerGlobalFunction(&RegisterEntity, "RegisterEntity", "void RegisterEntity(?&in, array<string>@)");
    registerGlobalFunction(&RegisterComponent, "RegisterComponent", "void RegisterComponent(?&in)");
    registerGlobalFunction(&RegisterTemplate, "RegisterTemplate", "void RegisterTemplate(string &in, array<string>@)");

    registerScriptHook("Orlo.Core.Update", "void Update(float)", &updateHookCallback);
    registerScriptHook("Orlo.Core.Draw", "void Draw(Render@,Rect,float)", &drawHookCallback);
}
} // namespace Orlo
