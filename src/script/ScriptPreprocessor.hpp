#ifndef ORLO_SCRIPT_SCRIPTPREPROCESSOR_HPP
#define ORLO_SCRIPT_SCRIPTPREPROCESSOR_HPP

#include <angelscript.h>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Orlo
{
namespace Script
{
/// Deepest nesting of brackets, blocks, statements without braces and operator chains that the
/// compiler is given. The compiler descends once per level on the native stack; at this depth it
/// stays well inside an 8 MiB stack, sanitizer builds included.
constexpr std::size_t maxNestingDepth = 1000;
/// Deepest nesting of anonymous functions that the compiler is given; the compiler mishandles
/// a hundred of them and more.
constexpr std::size_t maxLambdaDepth = 64;
/// Deepest nesting of template arguments ("array<array<int>>" is two) that the compiler is
/// given; its time doubles with each level, a second and more from twenty levels on.
constexpr std::size_t maxTemplateDepth = 12;
/// Longest name the compiler is given: the script library asserts, aborting the host, when a
/// type's name reaches a hundred characters.
constexpr std::size_t maxNameLength = 99;
/// Most statements, blocks and commas in one function body (anonymous functions and all inside
/// it) that the compiler is given. Each may declare a variable or open a scope; the compiler
/// keeps a function's variable offsets and scope counts in 16 bits and aborts the host beyond
/// them (about 40000 "int" locals, 17000 "double" locals or 33000 blocks). This bound keeps a
/// frame of value types of up to 64 bytes each inside those 16 bits.
constexpr std::size_t maxFunctionSize = 2000;

/// \brief One script file as the compiler gets it: its section name and its prepared text.
struct ScriptSection
{
    std::string name;
    std::string text;
};

/// \brief The text work done before a script reaches the compiler.
///
/// On each file, in this order: conditional sections ("#if WORD" to the matching "#endif") whose
/// word is not defined are blanked; at declaration level, metadata ("[...]" before a declaration)
/// and "#include" directives are blanked; the nesting and the names are checked against the
/// limits above. Every
/// included file is read through the loader, once, after the file that includes it. Blanking
/// keeps line breaks, so the compiler's rows and columns stay those of the files. Strings and
/// comments are skipped with the engine's own tokenizer.
///
/// Problems are written through the engine's message callback as errors naming the section,
/// row and column, as the compiler writes its own. An include that is refused or cannot be read
/// is such a problem too, at its directive, but it does not stop the work: the files go to the
/// compiler without it, and the build tells whether the script needed it.
class Preprocessor
{
public:
    /// Reads the file at a virtual-file-system path into `text`; false when it cannot.
    using Loader = std::function<bool(const std::string& path, std::string& text)>;

    /// Uses `engine` for tokens and messages and `words` as the defined words; both must outlive it.
    Preprocessor(AngelScript::asIScriptEngine& engine, const std::set<std::string>& words, Loader loader);

    /// Prepares the file `name` holding `text` and every file it includes that can be read,
    /// depth first in include order; false once a problem other than an unread include was
    /// reported, with `sections` then incomplete.
    bool run(const std::string& name, std::string text, std::vector<ScriptSection>& sections);

private:
    struct Include
    {
        std::string target;  ///< The path as written between the quotes.
        std::size_t offset;  ///< Where the directive starts in the including text.
    };

    /// A name written in a default argument of the function, method or function type `owner`.
    struct DefaultUse
    {
        std::string owner;
        std::string name;
        std::size_t section; ///< Index of its section among those prepared.
        std::size_t offset;
    };

    /// A place in a text, both counted from 1, as the compiler gives them.
    struct Position
    {
        int row;
        int column;
    };

    static Position position(const std::string& text, std::size_t offset);
    void excludeConditionals(std::string& text) const;
    /// Also sets `oversized` to where the first function body beyond `maxFunctionSize` opens.
    bool scanDeclarations(const ScriptSection& section, std::string& text, std::vector<Include>& includes,
                          std::size_t& oversized) const;
    bool isFunctionHead(const std::string& text, std::size_t start, std::size_t end) const;
    void collectDefaults(const std::string& text, std::size_t start, std::size_t end, std::size_t section,
                         std::vector<DefaultUse>& uses) const;
    bool checkDefaults(const std::vector<ScriptSection>& sections) const;
    bool checkLimits(const ScriptSection& section) const;
    void report(const ScriptSection& section, std::size_t offset, const std::string& message) const;

    AngelScript::asIScriptEngine& mEngine;
    const std::set<std::string>& mWords;
    Loader mLoader;
    mutable std::vector<DefaultUse> mDefaults;
    std::size_t mSectionCount = 0; ///< Index that the section being scanned will have.
};

/// Whether `text` holds anything but white space and comments.
bool holdsCode(const AngelScript::asIScriptEngine& engine, const std::string& text);

/// The path that `target`, written in an include directive of the file `including`, names on the
/// virtual file system: relative to the including file's folder, "\\" read as "/", "." and empty
/// parts dropped. Empty, with `reason` set, when it is refused: absolute, with "..", or with ":".
std::string resolveInclude(const std::string& including, const std::string& target, std::string& reason);
} // namespace Script
} // namespace Orlo

#endif
