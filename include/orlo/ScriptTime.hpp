#ifndef ORLO_SCRIPTTIME_HPP
#define ORLO_SCRIPTTIME_HPP

#include <orlo/Export.hpp>

namespace Orlo
{
class ScriptEngine;

namespace Time
{
/// Gives scripts the clock's functions: there are none yet, so it registers nothing.
ORLO_API void initializeScript(ScriptEngine& engine);
} // namespace Time
} // namespace Orlo

#endif
