#ifndef ORLO_SCRIPTENUM_HPP
#define ORLO_SCRIPTENUM_HPP

#include <orlo/Export.hpp>
#include <orlo/ScriptEngine.hpp>

#include <string>

namespace Orlo
{
namespace Script
{
/// \brief A script enum, registered on construction; values are added by assignment.
///
/// \code
/// Orlo::Script::ASXEnum mode(scripts, "FileMode");  // or scripts.registerEnum<File::Mode>("FileMode")
/// mode["Read"] = 0;
/// mode["Write"] = 1;
/// \endcode
///
/// The enum and its values go into the script namespace open at the time. A refused
/// registration throws std::runtime_error; nothing is rolled back.
class ORLO_API ASXEnum
{
public:
    /// \brief One value name of one enum; assigning an integer registers it.
    struct ORLO_API EnumValue
    {
        /// Names the value `key` of the enum `name`; registers nothing.
        EnumValue(ScriptEngine& eng, const std::string& name, const std::string& key);
        /// Registers the value; AngelScript refuses a value name that the enum already has.
        void operator=(int value);

        ScriptEngine& mEng; ///< The wrapper registered through.
        std::string name;   ///< The enum's name.
        std::string key;    ///< The value's name.
    };

    /// Registers the enum `name`.
    ASXEnum(ScriptEngine& eng, const std::string& name);

    /// The value named `key`, to be assigned; registers nothing by itself.
    EnumValue operator[](const std::string& key) const;

    std::string name;   ///< The enum's name, as registered.
    ScriptEngine& mEng; ///< The wrapper registered through.
};
} // namespace Script

template <class T>
Script::ASXEnum ScriptEngine::registerEnum(const std::string& name)
{
    setScriptTypeName<T>(name);
    return Script::ASXEnum(*this, name);
}
} // namespace Orlo

#endif
