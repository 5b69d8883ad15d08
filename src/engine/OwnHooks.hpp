#ifndef ORLO_ENGINE_OWNHOOKS_HPP
#define ORLO_ENGINE_OWNHOOKS_HPP

#include <orlo/Engine.hpp>

#include <memory>

namespace Orlo
{
/// "FixedUpdate" hook "Engine": sends "Orlo.Core.Update" with the fixed step as payload.
Engine::Function makeFixedUpdateHook();
/// "VariadicUpdate" hook "Engine": sends "Orlo.Core.VariadicUpdate" with the frame time.
Engine::Function makeVariadicUpdateHook();
/// "Components" hook "Core": registers the "Orlo.Engine" component and puts one on the engine
/// entity; the component answers "Orlo.Get.Engine" with what `handle` points at.
Engine::Function makeComponentsHook(std::shared_ptr<Engine*> handle);
} // namespace Orlo

#endif
