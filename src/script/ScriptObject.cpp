#include <orlo/ScriptObject.hpp>

#include <orlo/File.hpp>
#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptManager.hpp>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Orlo
{
ScriptObject::ScriptObject(ScriptEngine& engine) : mEngine(engine)
{
    mBuilder.DefineWord("CLIENT");
    mBuilder.DefineWord("SERVER");
}

ScriptObject::ScriptObject(const ScriptObject& other) = default;

ScriptObject::~ScriptObject() = default;

void ScriptObject::loadFromFile(const std::string& path)
{
    const std::string unableToOpen = "Unable to open file " + path;
    File file(path, File::Read, true);
    if (!file.valid())
        throw std::runtime_error(unableToOpen);

    // The whole text is read before the module is started, so that a file whose size or content
    // cannot be had leaves a module of the same name alone, like one that cannot be opened.
    const sf::Int64 size = file.getSize();
    if (size < 0)
        throw std::runtime_error(unableToOpen);
    std::vector<char> text(static_cast<std::size_t>(size) + 1, '\0');
    const sf::Int64 read = file.read(text.data(), size);
    if (read < 0)
        throw std::runtime_error(unableToOpen);
    // A short read ends the text where the bytes end.
    text[static_cast<std::size_t>(read)] = '\0';
    file.close();

    AngelScript::asIScriptEngine& engine = mEngine.getEngine();
    mBuilder.StartNewModule(&engine, path.c_str());
    // An empty or blank text gives an empty module; the script library would refuse to build it.
    if (std::string_view(text.data()).find_first_not_of(" \t\r\n") == std::string_view::npos)
        return;
    // The section's name is the path as given, so included files are found relative to its folder
    // from the working folder. Leading slashes, which the file system skips, are left out of it:
    // they would make that folder an absolute one and send the includes to the machine's root.
    const std::string section = path.substr(std::min(path.find_first_not_of('/'), path.size()));
    mBuilder.AddSectionFromMemory(section.c_str(), text.data(), 0);
    if (mBuilder.BuildModule() < 0)
        throw std::runtime_error("Unable to build module");

    AngelScript::asIScriptModule* module = engine.GetModule(path.c_str(), AngelScript::asGM_ONLY_IF_EXISTS);
    AngelScript::asIScriptFunction* main = module ? module->GetFunctionByDecl("void main()") : nullptr;
    if (main)
        mManager->getContext(main);
}
} // namespace Orlo
