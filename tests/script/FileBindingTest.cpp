// "FileMode" and "File" in real scripts over a real virtual file system: the raw bytes that reach
// the files, what reads give back, and when a script's file is closed.
#include "TempDir.hpp"

#include <orlo/File.hpp>
#include <orlo/FileSystem.hpp>
#include <orlo/ScriptEngine.hpp>

#include <scriptstdstring.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace AngelScript;
using Orlo::File;
using Orlo::FileSystem;

namespace
{
// CreateContext hands out a context with one reference owned by the caller. Releasing it in the
// deleter keeps the count right on each way out of a test, including a failed assertion.
struct ContextRelease
{
    void operator()(asIScriptContext* context) const { context->Release(); }
};
using Context = std::unique_ptr<asIScriptContext, ContextRelease>;

template <class T>
std::string bytesOf(const T& value)
{
    // Gives the value's bytes in the order of the machine running the test, which is what a raw
    // write of a float or double leaves in the file.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A running virtual file system with a mounted temporary folder, a write folder of its own, and a
// script engine with strings and files.
class FileBinding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, though TearDown still runs.
        ASSERT_TRUE(FileSystem::mount(data.path(), "", true));
        FileSystem::setApplicationInformation("Orlo Test Studio", "ScriptFiles", "");
        // Strings have to be registered before the file binding, because the factories of File and
        // some of its methods name the string type in their declarations.
        RegisterStdString(&scripts.getEngine());
        File::initializeScript(scripts);
    }

    void TearDown() override
    {
        // Discarding the module releases its global variables and the files they still hold. This
        // has to come before the last call, since an open file in the write folder would make the
        // change of folder fail.
        scripts.getEngine().DiscardModule("files");
        // One test destroys the file system to see what a factory does without it. A new one is
        // made here so that the call below has a running file system to work on.
        if (!vfs)
            vfs = std::make_unique<FileSystem>("orlo-binding-test");
        FileSystem::setApplicationInformation("Pellimor Studios", "Orlo", "");
    }

    // Puts `content` into the write folder as `name`, so that a script may write or read it.
    std::string save(const std::string& name, const std::string& content)
    {
        // The name is appended directly, so this relies on userDir() ending with a separator.
        const std::string path = FileSystem::userDir() + name;
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before a script opens the file. Binary mode and the string's own length keep zero bytes
        // intact.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Reads the real file on disk and not through the binding, so a mistake shared by the
    // binding's reads and writes cannot hide.
    std::string saved(const std::string& name) { return OrloTest::readFile(FileSystem::userDir() + name); }

    bool compiles(const std::string& code)
    {
        // An existing module of this name is replaced, so each build starts with fresh globals and
        // the functions of the previous script are gone.
        asIScriptModule* module = scripts.getEngine().GetModule("files", asGM_ALWAYS_CREATE);
        module->AddScriptSection("files", code.c_str(), code.size());
        return module->Build() >= 0;
    }

    // Runs `decl` of the module last built; the context holds its result or its exception.
    Context execute(const std::string& decl, int expected = asEXECUTION_FINISHED)
    {
        // Needs a module built by compiles() beforehand.
        asIScriptFunction* function = scripts.getEngine().GetModule("files")->GetFunctionByDecl(decl.c_str());
        EXPECT_NE(function, nullptr) << decl;
        // googletest's ASSERT macros can't be used in a function that returns a value, so the
        // failure is recorded above and the way out is explicit.
        if (!function)
            return nullptr;
        Context context(scripts.getEngine().CreateContext());
        EXPECT_GE(context->Prepare(function), 0);
        const int state = context->Execute();
        EXPECT_EQ(state, expected) << decl << ": "
                                   << (context->GetExceptionString() ? context->GetExceptionString() : "");
        // The context is handed back only if the run ended as expected, which may mean with an
        // exception. Callers check for null before they read a result from it.
        return state == expected ? std::move(context) : nullptr;
    }

    std::string returnedString(const std::string& decl)
    {
        Context context = execute(decl);
        // The returned object belongs to the context, so the string is copied out before the
        // context is released at the end of this function.
        return context ? *static_cast<std::string*>(context->GetReturnObject()) : "<not run>";
    }

    // Members are destroyed in reverse order: the script engine goes first, while the file system
    // that its files use is still running, and the temporary folder goes last.
    OrloTest::TempDir data;
    std::unique_ptr<FileSystem> vfs = std::make_unique<FileSystem>("orlo-binding-test");
    Orlo::ScriptEngine scripts;
};

TEST_F(FileBinding, RegistersFileModeAndTheReferenceTypeFile)
{
    asITypeInfo* mode = scripts.getEngine().GetTypeInfoByName("FileMode");
    ASSERT_NE(mode, nullptr);
    std::string values;
    for (asUINT i = 0; i < mode->GetEnumValueCount(); ++i) {
        // Starts at a value that no mode has, so an entry left unset would show up in the
        // comparison. Joining names and numbers into one string checks order, count and values
        // together.
        int value = -1;
        const std::string name = mode->GetEnumValueByIndex(i, &value);
        values += name + "=" + std::to_string(value) + " ";
    }
    EXPECT_EQ(values, "Read=0 Write=1 Append=2 ");

    asITypeInfo* file = scripts.getEngine().GetTypeInfoByName("File");
    ASSERT_NE(file, nullptr);
    // Of these four flags only the reference one may be set: scripts hold File by counted handles,
    // without garbage collection and not as a value.
    EXPECT_EQ(file->GetFlags() & (asOBJ_REF | asOBJ_VALUE | asOBJ_GC | asOBJ_NOCOUNT), asOBJ_REF);
    EXPECT_EQ(file->GetSize(), sizeof(File));
    EXPECT_EQ(scripts.getScriptTypeName<File::Mode>(), "::FileMode");
    EXPECT_EQ(scripts.getScriptTypeName<File>(), "::File");
    std::vector<std::string> methods;
    for (asUINT i = 0; i < file->GetMethodCount(); ++i)
        methods.push_back(file->GetMethodByIndex(i)->GetName());
    EXPECT_EQ(methods, (std::vector<std::string>{"opAssign", "get_Size", "WriteChar", "WriteInt", "WriteFloat",
                                                 "WriteDouble", "WriteString", "ReadChar", "ReadInt", "ReadFloat",
                                                 "ReadDouble", "ReadString"}));
    // The flag that decides about opening the file can be left out, which takes a second factory.
    EXPECT_EQ(file->GetFactoryCount(), 2u);
    EXPECT_NE(file->GetFactoryByDecl("File@ File(const string &in, FileMode, bool)"), nullptr);
    EXPECT_NE(file->GetFactoryByDecl("File@ File(const string &in, FileMode)"), nullptr);
    EXPECT_NE(file->GetMethodByDecl("void WriteChar(const int8&in, int64)"), nullptr);
    EXPECT_NE(file->GetMethodByDecl("int8 ReadChar(int64)"), nullptr);
}

// The enumeration is the first thing to be registered, so a repeated call throws there and adds
// nothing to File: the counts below stay at 12 methods and 2 factories. The message quotes the
// failing expression, so rewording that check in the binding changes the expected text.
TEST_F(FileBinding, ASecondRegistrationStopsAtTheEnumeration)
{
    asITypeInfo* file = scripts.getEngine().GetTypeInfoByName("File");
    try {
        File::initializeScript(scripts);
        ADD_FAILURE() << "registered twice";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Assertion \"eng.getEngine().RegisterEnum(name.c_str()) >= 0\" failed!");
    }
    EXPECT_EQ(file->GetMethodCount(), 12u);
    EXPECT_EQ(file->GetFactoryCount(), 2u);
}

TEST_F(FileBinding, WritesRawBytesAndTerminatedStrings)
{
    // Lengths are given explicitly because a string is written with its terminating zero, and a
    // zero inside it does not end it. The file is empty when f.Size is read, so that case writes
    // "0" and a terminator. 258 is 0x0102, stored low byte first as 02 01 00 00; a count of 2
    // keeps the low half, and 0 writes nothing.
    const struct
    {
        const char* call;
        std::string bytes;
    } cases[] = {
        {"WriteString(\"abc\")", std::string("abc\0", 4)},
        {"WriteString(\"\")", std::string(1, '\0')},
        {"WriteString(\"a\\x00b\")", std::string("a\0b\0", 4)},
        {"WriteString(\"ab\" + \"c\")", std::string("abc\0", 4)},
        {"WriteString(f.Size + \"\")", std::string("0\0", 2)},
        {"WriteInt(258, 4)", std::string("\x02\x01\x00\x00", 4)},
        {"WriteInt(258, 2)", std::string("\x02\x01", 2)},
        {"WriteInt(258, 0)", std::string()},
        {"WriteChar(-2, 1)", std::string("\xfe", 1)},
        {"WriteFloat(1.5f, 4)", bytesOf(1.5f)},
        {"WriteDouble(-0.1, 8)", bytesOf(-0.1)},
    };
    for (const auto& c : cases) {
        // Old bytes longer than any new content prove that opening for writing empties the file,
        // most clearly where nothing is written.
        save("out.bin", "old content");
        // The path and some texts are string temporaries, which a script keeps on its own stack.
        ASSERT_TRUE(compiles(std::string("void run() { string p = \"out\";") +
                             " File@ f = File(p + \".bin\", FileMode::Write); f." + c.call + "; }"));
        // The script's local handle is gone when the function returns, so the file is closed
        // before its bytes are checked.
        execute("void run()");
        EXPECT_EQ(saved("out.bin"), c.bytes) << c.call;
    }
}

TEST_F(FileBinding, ReadsWhatWasWrittenAndZerosWhatIsMissing)
{
    // A value starts at zero and only the bytes really read replace its low end. Two bytes 02 01
    // give 258 even when four were asked for, and two of the 0xff bytes give 0xffff, not -1. At
    // the end of the file, or on a file opened for appending, nothing arrives and the result is 0.
    save("ints.bin", std::string("\x02\x01\x00\x00", 4));
    save("short.bin", std::string("\x02\x01", 2));
    save("ones.bin", std::string(8, '\xff'));
    save("double.bin", "");
    ASSERT_TRUE(compiles(R"(
        int32 whole() { return File("ints.bin", FileMode::Read).ReadInt(4); }
        int32 short() { return File("short.bin", FileMode::Read).ReadInt(4); }
        int32 part() { return File("ones.bin", FileMode::Read).ReadInt(2); }
        int8 atTheEnd() { File@ f = File("short.bin", FileMode::Read); f.ReadInt(4); return f.ReadChar(1); }
        int32 fromAWriter() { return File("ones.bin", FileMode::Append).ReadInt(4); }
        double roundTrip(double x) {
            File("double.bin", FileMode::Write).WriteDouble(x, 8);
            return File("double.bin", FileMode::Read).ReadDouble(8);
        }
        float chars() { File@ f = File("ones.bin", FileMode::Read); return f.ReadChar(1) + f.ReadFloat(0); }
    )"));
    const struct
    {
        const char* decl;
        asQWORD value;
    } cases[] = {
        {"int32 whole()", 258},      {"int32 short()", 258}, {"int32 part()", 0xffff},
        {"int8 atTheEnd()", 0},      {"int32 fromAWriter()", 0},
    };
    for (const auto& c : cases) {
        Context context = execute(c.decl);
        ASSERT_TRUE(context);
        // An int8 or int32 result fills only the low bits of the 64-bit return value; the rest is
        // masked off before comparing.
        const asQWORD mask = std::strncmp(c.decl, "int8", 4) == 0 ? 0xff : 0xffffffff;
        EXPECT_EQ(context->GetReturnQWord() & mask, c.value) << c.decl;
    }
    {
        Context context = execute("float chars()");
        ASSERT_TRUE(context);
        EXPECT_EQ(context->GetReturnFloat(), -1.0f); // 0xff as a signed byte, and nothing of the float
    }
    // A negative fraction, a very large number and the smallest subnormal must come back bit for
    // bit, so exact comparison is intended. execute() has no way to pass an argument, so the
    // context is prepared by hand.
    for (double x : {-0.1, 1e300, 5e-324}) {
        asIScriptFunction* roundTrip = scripts.getEngine().GetModule("files")->GetFunctionByName("roundTrip");
        Context context(scripts.getEngine().CreateContext());
        ASSERT_GE(context->Prepare(roundTrip), 0);
        context->SetArgDouble(0, x);
        ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
        EXPECT_EQ(context->GetReturnDouble(), x);
    }
}

TEST_F(FileBinding, ReadStringKeepsTheTerminatorAndStopsWhereTheFileEnds)
{
    save("text.bin", std::string("ab\0c", 4));
    ASSERT_TRUE(compiles(R"(
        string three() {
            File@ f = File("text.bin", FileMode::Read);
            string first = f.ReadString();
            string second = f.ReadString();
            return first + "|" + second + "|" + f.ReadString();
        }
        string roundTrip() {
            File("text.bin", FileMode::Write).WriteString("hello");
            string text = File("text.bin", FileMode::Read).ReadString();
            return text + "|" + text.length();
        }
        string unopened() { return File("text.bin", FileMode::Read, false).ReadString(); }
    )"));
    // The first read takes "ab" with its zero, the second stops at the end of the file after "c"
    // and still ends in a zero, and the third finds nothing and returns the zero alone. With the
    // two bars that makes 3 + 1 + 2 + 1 + 1 = 8 bytes.
    EXPECT_EQ(returnedString("string three()"), std::string("ab\0|c\0|\0", 8));
    EXPECT_EQ(returnedString("string roundTrip()"), std::string("hello\0|6", 8));
    EXPECT_EQ(returnedString("string unopened()"), std::string(1, '\0'));
}

TEST_F(FileBinding, SizeIsTheLengthOfAnOpenFileAndMinusOneOtherwise)
{
    save("seven.bin", "1234567");
    ASSERT_TRUE(compiles(R"(
        int64 opened() { return File("seven.bin", FileMode::Read).Size; }
        int64 openedByFlag() { return File("seven.bin", FileMode::Read, true).Size; }
        int64 notOpened() { return File("seven.bin", FileMode::Read, false).Size; }
        int64 missing() { File@ f = File("missing.bin", FileMode::Read); f.WriteInt(1, 4); return f.Size; }
        int64 noSuchMode() { File@ f = File("seven.bin", FileMode(7)); return f.Size + f.ReadInt(4); }
    )"));
    // A missing file or an unknown mode raises no exception: the object exists unopened, its size
    // is -1, writes do nothing and reads give 0. That is why noSuchMode returns -1 + 0.
    const struct
    {
        const char* decl;
        long long size;
    } cases[] = {{"int64 opened()", 7}, {"int64 openedByFlag()", 7}, {"int64 notOpened()", -1}, {"int64 missing()", -1},
                   {"int64 noSuchMode()", -1}};
    for (const auto& c : cases) {
        Context context = execute(c.decl);
        ASSERT_TRUE(context);
        EXPECT_EQ(static_cast<long long>(context->GetReturnQWord()), c.size) << c.decl;
    }
}

// Counts outside 0 to the value's width would move bytes around the value: refused, with nothing moved.
TEST_F(FileBinding, ACountOutsideTheValuesWidthIsAScriptException)
{
    save("out.bin", "");
    save("in.bin", "12345678abcdefgh");
    // Each count lies just past the value's width, far past it or below zero. The last one is the
    // smallest int64, written as a subtraction because its magnitude doesn't fit a signed literal.
    for (const char* call : {"WriteInt(1, 5)", "WriteInt(1, -1)", "WriteChar(1, 2)", "WriteFloat(1, 8)",
                             "WriteDouble(1, 9)", "WriteDouble(1, -9223372036854775807 - 1)"}) {
        ASSERT_TRUE(compiles(std::string("void run() { File@ f = File(\"out.bin\", FileMode::Write); f.") + call +
                             "; }"));
        Context context = execute("void run()", asEXECUTION_EXCEPTION);
        ASSERT_TRUE(context) << call;
        // AngelScript reports a C++ exception with this general text, so the message with the
        // numbers is checked on a native File further down.
        EXPECT_STREQ(context->GetExceptionString(), "Caught an exception from the application") << call;
        EXPECT_EQ(saved("out.bin"), "") << call;
    }
    for (const char* call : {"ReadInt(5)", "ReadInt(-1)", "ReadChar(2)", "ReadFloat(16)", "ReadDouble(9)"}) {
        ASSERT_TRUE(compiles(std::string("int64 run() { File@ f = File(\"in.bin\", FileMode::Read); f.") + call +
                             "; return 0; }"));
        EXPECT_TRUE(execute("int64 run()", asEXECUTION_EXCEPTION)) << call;
    }

    File native("in.bin", File::Read, true);
    try {
        native.read<int>(5);
        ADD_FAILURE() << "read 5 bytes into an int";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Can't move 5 bytes of a value 4 bytes wide!");
    }
    EXPECT_EQ(native.tell(), 0); // nothing was read
    // The count is refused before it matters that this file was opened for reading.
    EXPECT_THROW(native.write<double>(1.0, -1), std::out_of_range);
    // The refused calls left the file usable and its position at the first byte.
    EXPECT_EQ(native.read<char>(1), '1');
}

TEST_F(FileBinding, AFileLivesWhileScriptHandlesToItExist)
{
    save("a.bin", "");
    save("b.bin", "");
    // In reassign() there is no "@" before first, so the object behind the handle is assigned and
    // the handle itself stays. second shares that object and therefore writes to b.bin.
    ASSERT_TRUE(compiles(R"(
        File@ first;
        File@ second;
        void open() { @first = File("a.bin", FileMode::Write); @second = first; }
        void reassign() { first = File("b.bin", FileMode::Write); second.WriteString("x"); }
        void dropFirst() { @first = null; }
        void dropSecond() { @second = null; }
    )"));
    // PhysicsFS refuses a new write folder while a file in the old one is open for writing.
    auto writeFolderBusy = [] {
        // Asks for the folder already in use, so a successful call changes nothing for the steps
        // that follow.
        try {
            FileSystem::setApplicationInformation("Orlo Test Studio", "ScriptFiles", "");
        } catch (const std::runtime_error&) {
            return true;
        }
        return false;
    };
    execute("void open()");
    execute("void reassign()");
    EXPECT_EQ(saved("a.bin"), "");
    EXPECT_EQ(saved("b.bin"), std::string("x\0", 2)); // both handles see the assigned file
    EXPECT_TRUE(writeFolderBusy());
    execute("void dropFirst()");
    // second still refers to the object, so dropping one of the two handles must not close the
    // file.
    EXPECT_TRUE(writeFolderBusy());
    execute("void dropSecond()");
    EXPECT_FALSE(writeFolderBusy()); // the last release closed it
}

TEST_F(FileBinding, AFactoryWithoutAFileSystemIsAScriptException)
{
    ASSERT_TRUE(compiles(R"(void run() { File@ f = File("x.bin", FileMode::Read, true); })"));
    // Building the script needs no file system; only the factory call at run time does, so it is
    // taken away between the two.
    vfs.reset();
    Context context = execute("void run()", asEXECUTION_EXCEPTION);
    ASSERT_TRUE(context);
    EXPECT_STREQ(context->GetExceptionString(), "Caught an exception from the application");
}
} // namespace
