#include <orlo/ScriptObject.hpp>

#include <orlo/File.hpp>
#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptManager.hpp>

#include "script/ComponentService.hpp"
#include "script/ScriptPreprocessor.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Orlo
{
namespace
{
// The text of the file at `path` up to its first NUL byte; false when it cannot be opened, or
// its size or content cannot be had.
bool readScript(const std::string& path, std::string& text)
{
    File file(path, File::Read, true);
    if (!file.valid())
        return false;
    const sf::Int64 size = file.getSize();
    if (size < 0)
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    const sf::Int64 read = file.read(buffer.data(), size);
    if (read < 0)
        return false;
    // A short read ends the text where the bytes end.
    buffer[static_cast<std::size_t>(read)] = '\0';
    text.assign(buffer.data(), std::strlen(buffer.data()));
    return true;
}
} // namespace

ScriptObject::ScriptObject(ScriptEngine& engine) : mEngine(engine)
{
    mWords.insert("CLIENT");
    mWords.insert("SERVER");
}

ScriptObject::ScriptObject(const ScriptObject& other) = default;

ScriptObject::~ScriptObject() = default;

void ScriptObject::loadFromFile(const std::string& path)
{
    // The whole text is read before the module is started, so that a file whose size or content
    // cannot be had leaves a module of the same name alone, like one that cannot be opened.
    std::string text;
    if (!readScript(path, text))
        throw std::runtime_error("Unable to open file " + path);

    AngelScript::asIScriptEngine& engine = mEngine.getEngine();
    // Whatever runs the classes of the module this one replaces must stop before it goes.
    if (AngelScript::asIScriptModule* old = engine.GetModule(path.c_str(), AngelScript::asGM_ONLY_IF_EXISTS))
        Script::moduleDiscarding(engine, *old);
    AngelScript::asIScriptModule* module = engine.GetModule(path.c_str(), AngelScript::asGM_ALWAYS_CREATE);
    if (!module)
        throw std::runtime_error("Unable to build module");
    // The section's name is the path as given, and included files are found relative to its
    // folder. Leading slashes, which the file system skips, are left out of it.
    const std::string section = path.substr(std::min(path.find_first_not_of('/'), path.size()));
    std::vector<Script::ScriptSection> sections;
    Script::Preprocessor preprocessor(engine, mWords, readScript);
    if (!preprocessor.run(section, std::move(text), sections))
        throw std::runtime_error("Unable to build module");
    // Text without code, blank or comments only or left so by the pre-processor (excluded
    // sections, metadata), gives an empty module; the script library would refuse to build it.
    const auto holdsCode = [&engine](const Script::ScriptSection& part) { return Script::holdsCode(engine, part.text); };
    if (std::none_of(sections.begin(), sections.end(), holdsCode))
        return;
    for (const Script::ScriptSection& part : sections)
        module->AddScriptSection(part.name.c_str(), part.text.data(), part.text.size());
    if (module->Build() < 0)
        throw std::runtime_error("Unable to build module");

    AngelScript::asIScriptFunction* main = module->GetFunctionByDecl("void main()");
    if (main)
        mManager->getContext(main);
}
} // namespace Orlo
