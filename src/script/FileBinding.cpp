#include <orlo/File.hpp>

#include <orlo/RefCount.hpp>
#include <orlo/ScriptEngine.hpp>

#include <string>
#include <type_traits>

namespace Orlo
{
namespace Script
{
/// Script assignment of a reference type: the native assignment of the objects; neither
/// reference count changes.
template <class T>
T& assignReference(T* self, const T& other)
{
    *self = other;
    return *self;
}

/// Registers `name` + "& opAssign(const " + name + " &in)" as the assignment of T.
template <class T>
void registerOpAssign(ASXClass<T>& registrar, const std::string& name)
{
    registrar.registerMethod(&assignReference<T>, "opAssign", name + "& opAssign(const " + name + " &in)",
                             AngelScript::asCALL_CDECL_OBJFIRST);
}

/// Registers T as the reference type `name`, counted by its Orlo::RefCount part, with its assignment.
template <class T>
ASXClass<T> registerRefType(ScriptEngine& eng, const std::string& name)
{
    static_assert(std::is_base_of_v<RefCount, T>, "a script reference type is counted by Orlo::RefCount");
    ASXClass<T> registrar = eng.registerObject<T>(name, AngelScript::asOBJ_REF);
    registrar.registerBehaviour(&RefCount::addRef, AngelScript::asBEHAVE_ADDREF);
    registrar.registerBehaviour(&RefCount::release, AngelScript::asBEHAVE_RELEASE);
    registerOpAssign(registrar, name);
    return registrar;
}
} // namespace Script

namespace
{
// The new file's count of 1 is the reference of the script that receives it.
File* fileFactory(const std::string& path, File::Mode mode, bool open)
{
    return new File(path, mode, open);
}

// Scripts have no way to open a file later, so a file made without the flag is opened.
File* fileFactory(const std::string& path, File::Mode mode)
{
    return fileFactory(path, mode, true);
}

// Reads up to and including a zero byte; a byte the file cannot give ends the text as a zero
// would, so the result always ends with one zero character.
std::string fileReadString(File* file)
{
    std::string text;
    char c = '\0';
    do {
        c = file->read<char>(1);
        text += c;
    } while (c != '\0');
    return text;
}

// The text's bytes and the zero byte after them.
void fileWriteString(File* file, const std::string& text)
{
    file->write(text.c_str(), static_cast<sf::Int64>(text.size()) + 1);
}
} // namespace

void File::initializeScript(ScriptEngine& engine)
{
    using namespace AngelScript;
    {
        Script::ASXEnum mode = engine.registerEnum<Mode>("FileMode");
        mode["Read"] = Read;
        mode["Write"] = Write;
        mode["Append"] = Append;
    }

    auto file = Script::registerRefType<File>(engine, "File");
    file.registerBehaviour(static_cast<File* (*)(const std::string&, Mode, bool)>(&fileFactory), asBEHAVE_FACTORY,
                           asCALL_CDECL);
    file.registerBehaviour(static_cast<File* (*)(const std::string&, Mode)>(&fileFactory), asBEHAVE_FACTORY,
                           "File@ f(const string &in, FileMode)", asCALL_CDECL);
    file.registerMethod(&File::getSize, "get_Size");

    file.registerMethod(&File::write<signed char>, "WriteChar");
    file.registerMethod(&File::write<int>, "WriteInt");
    file.registerMethod(&File::write<float>, "WriteFloat");
    file.registerMethod(&File::write<double>, "WriteDouble");
    file.registerMethod(&fileWriteString, "WriteString", asCALL_CDECL_OBJFIRST);

    file.registerMethod(&File::read<signed char>, "ReadChar");
    file.registerMethod(&File::read<int>, "ReadInt");
    file.registerMethod(&File::read<float>, "ReadFloat");
    file.registerMethod(&File::read<double>, "ReadDouble");
    file.registerMethod(&fileReadString, "ReadString", asCALL_CDECL_OBJFIRST);
}
} // namespace Orlo
