/*
 * Registers a script enum on construction and one value for each assignment, so that e["Low"] = 3
 * gives the script enum a value Low equal to 3.
 */
#include <orlo/ScriptEnum.hpp>

#include <orlo/Assert.hpp>

namespace Orlo
{
namespace Script
{
ASXEnum::ASXEnum(ScriptEngine& eng, const std::string& name) : name(name), mEng(eng)
{
    ORLO_ASSERT(eng.getEngine().RegisterEnum(name.c_str()) >= 0);
}

// Registers nothing by itself; assigning to the result does.
ASXEnum::EnumValue ASXEnum::operator[](const std::string& key) const
{
    return EnumValue(mEng, name, key);
}

ASXEnum::EnumValue::EnumValue(ScriptEngine& eng, const std::string& name, const std::string& key)
    : mEng(eng), name(name), key(key)
{
}

void ASXEnum::EnumValue::operator=(int value)
{
    ORLO_ASSERT(mEng.getEngine().RegisterEnumValue(name.c_str(), key.c_str(), value) >= 0);
}
} // namespace Script
} // namespace Orlo
