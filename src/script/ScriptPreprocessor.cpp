#include "script/ScriptPreprocessor.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

using namespace AngelScript;

namespace Orlo
{
namespace Script
{
namespace
{
struct Token
{
    asETokenClass kind;
    std::size_t length;
};

// The token at `pos`: at least one byte long, so that every scan moves on, and empty at the end.
Token tokenAt(const asIScriptEngine& engine, const std::string& text, std::size_t pos)
{
    if (pos >= text.size())
        return {asTC_UNKNOWN, 0};
    asUINT length = 0;
    const asETokenClass kind = engine.ParseToken(text.data() + pos, text.size() - pos, &length);
    return {kind, std::clamp<std::size_t>(length, 1, text.size() - pos)};
}

bool isBlank(const Token& token)
{
    return token.kind == asTC_WHITESPACE || token.kind == asTC_COMMENT;
}

// The position of the first token from `pos` on that is neither white space nor a comment.
std::size_t skipBlanks(const asIScriptEngine& engine, const std::string& text, std::size_t pos)
{
    Token token = tokenAt(engine, text, pos);
    while (token.length > 0 && isBlank(token)) {
        pos += token.length;
        token = tokenAt(engine, text, pos);
    }
    return pos;
}

// Blanks text[start, end) but for its line breaks, so that rows and columns stay.
void blank(std::string& text, std::size_t start, std::size_t end)
{
    for (std::size_t i = start; i < end && i < text.size(); ++i)
        if (text[i] != '\n')
            text[i] = ' ';
}

bool isOneOf(const std::string& text, std::size_t pos, const Token& token, std::initializer_list<const char*> words)
{
    const std::string_view view(text.data() + pos, token.length);
    return std::any_of(words.begin(), words.end(), [view](const char* word) { return view == word; });
}

bool is(const std::string& text, std::size_t pos, const Token& token, const char* word)
{
    return isOneOf(text, pos, token, {word});
}

// Whether the token can stand inside a type between "<" and ">": names, words such as "const"
// and "int", and the marks of scopes, handles, arrays and argument lists.
bool inType(const std::string& text, std::size_t pos, const Token& token)
{
    if (token.kind == asTC_IDENTIFIER || (token.kind == asTC_KEYWORD && std::isalpha(static_cast<unsigned char>(text[pos]))))
        return true;
    return isOneOf(text, pos, token, {"::", ",", "@", "[", "]", "<"});
}
} // namespace

bool holdsCode(const asIScriptEngine& engine, const std::string& text)
{
    return skipBlanks(engine, text, 0) < text.size();
}

std::string resolveInclude(const std::string& including, const std::string& target, std::string& reason)
{
    std::string path = target;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty()) {
        reason = "the path is empty";
        return {};
    }
    if (path.front() == '/') {
        reason = "absolute paths are not allowed";
        return {};
    }
    if (path.find(':') != std::string::npos) {
        reason = "':' is not allowed in a path";
        return {};
    }
    const std::size_t slash = including.find_last_of("/\\");
    if (slash != std::string::npos)
        path = including.substr(0, slash + 1) + path;

    std::string resolved;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "..") {
            reason = "'..' is not allowed in a path";
            return {};
        }
        if (!part.empty() && part != ".") {
            if (!resolved.empty())
                resolved += '/';
            resolved += part;
        }
        start = end + 1;
    }
    if (resolved.empty())
        reason = "the path names no file";
    return resolved;
}

Preprocessor::Preprocessor(asIScriptEngine& engine, const std::set<std::string>& words, Loader loader)
    : mEngine(engine), mWords(words), mLoader(std::move(loader))
{
}

bool Preprocessor::run(const std::string& name, std::string text, std::vector<ScriptSection>& sections)
{
    // An include waiting to be read: the file it names, or why it is refused, and where the
    // directive stands.
    struct Pending
    {
        std::string path;
        std::string refusal;
        std::string target;
        std::string includer;
        Position at;
    };
    std::set<std::string> seen;
    std::string reason;
    mDefaults.clear();
    mSectionCount = 0;
    const std::string key = resolveInclude("", name, reason);
    seen.insert(key.empty() ? name : key);

    std::vector<Pending> pending;
    ScriptSection current{name, std::move(text)};
    for (;;) {
        excludeConditionals(current.text);
        std::vector<Include> includes;
        std::size_t oversized = std::string::npos;
        if (!scanDeclarations(current, current.text, includes, oversized) || !checkLimits(current))
            return false;
        // Checked after the nesting, which the compiler would meet first.
        if (oversized != std::string::npos) {
            report(current, oversized, "Function body too large to compile: more than " +
                                           std::to_string(maxFunctionSize) + " statements, blocks and commas");
            return false;
        }
        // Pushed in reverse, so that the first include is met next: the files come depth first.
        for (auto include = includes.rbegin(); include != includes.rend(); ++include) {
            reason.clear();
            std::string path = resolveInclude(current.name, include->target, reason);
            pending.push_back({std::move(path), reason, include->target, current.name,
                               position(current.text, include->offset)});
        }
        sections.push_back(std::move(current));
        mSectionCount = sections.size();

        // An include that is refused or cannot be read is reported where its directive stands,
        // and the files go to the compiler without it: whether the script needs what it would
        // have declared is the build's to say.
        for (;;) {
            if (pending.empty())
                return checkDefaults(sections);
            Pending next = std::move(pending.back());
            pending.pop_back();
            std::string problem;
            if (next.path.empty()) {
                problem = "Unable to include \"" + next.target + "\": " + next.refusal;
            } else if (seen.insert(next.path).second) {
                current = ScriptSection{next.path, {}};
                if (mLoader(next.path, current.text))
                    break;
                problem = "Unable to open the included file \"" + next.path + "\"";
            } else {
                continue;
            }
            mEngine.WriteMessage(next.includer.c_str(), next.at.row, next.at.column, asMSGTYPE_ERROR, problem.c_str());
        }
    }
}

void Preprocessor::excludeConditionals(std::string& text) const
{
    int open = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Token token = tokenAt(mEngine, text, pos);
        if (token.kind != asTC_UNKNOWN || text[pos] != '#' || pos + 1 >= text.size()) {
            pos += token.length;
            continue;
        }
        const std::size_t start = pos++;
        const Token directive = tokenAt(mEngine, text, pos);
        const bool isIf = is(text, pos, directive, "if");
        const bool isEndif = is(text, pos, directive, "endif");
        pos += directive.length;
        if (isEndif && open > 0) {
            blank(text, start, pos);
            --open;
        }
        if (!isIf)
            continue;
        Token word = tokenAt(mEngine, text, pos);
        if (word.kind == asTC_WHITESPACE) {
            pos += word.length;
            word = tokenAt(mEngine, text, pos);
        }
        // "#if" without a word is left for the compiler to refuse.
        if (word.kind != asTC_IDENTIFIER)
            continue;
        const bool defined = mWords.count(text.substr(pos, word.length)) != 0;
        pos += word.length;
        blank(text, start, pos);
        if (defined) {
            ++open;
            continue;
        }
        // Blank everything up to and including the matching "#endif", or to the end.
        int inner = 0;
        while (pos < text.size()) {
            const Token excluded = tokenAt(mEngine, text, pos);
            if (text[pos] != '#') {
                blank(text, pos, pos + excluded.length);
                pos += excluded.length;
                continue;
            }
            text[pos++] = ' ';
            const Token nested = tokenAt(mEngine, text, pos);
            const bool nestedIf = is(text, pos, nested, "if");
            const bool nestedEndif = is(text, pos, nested, "endif");
            blank(text, pos, pos + nested.length);
            pos += nested.length;
            if (nestedIf)
                ++inner;
            else if (nestedEndif && inner-- == 0)
                break;
        }
    }
}

bool Preprocessor::scanDeclarations(const ScriptSection& section, std::string& text, std::vector<Include>& includes,
                                    std::size_t& oversized) const
{
    // Bodies of namespaces and classes are declaration level too; everything else is skipped
    // a statement or a block at a time.
    std::size_t scopes = 0;
    std::size_t pos = 0;
    while ((pos = skipBlanks(mEngine, text, pos)) < text.size()) {
        const Token token = tokenAt(mEngine, text, pos);
        if (is(text, pos, token, "}")) {
            scopes -= scopes > 0 ? 1 : 0;
            pos += token.length;
            continue;
        }
        if (isOneOf(text, pos, token, {"shared", "abstract", "final", "external", "mixin", "private", "protected"})) {
            pos += token.length;
            continue;
        }
        if (isOneOf(text, pos, token, {"namespace", "class", "interface"})) {
            pos += token.length;
            while (pos < text.size() && text[pos] != '{' && text[pos] != ';')
                pos += tokenAt(mEngine, text, pos).length;
            if (pos < text.size() && text[pos] == '{')
                ++scopes;
            ++pos;
            continue;
        }
        if (token.kind == asTC_KEYWORD && text[pos] == '[') {
            // Metadata, nested brackets and all; nothing of it reaches the compiler.
            int depth = 0;
            do {
                const Token part = tokenAt(mEngine, text, pos);
                if (part.kind == asTC_KEYWORD && text[pos] == '[')
                    ++depth;
                else if (part.kind == asTC_KEYWORD && text[pos] == ']')
                    --depth;
                if (part.kind != asTC_WHITESPACE)
                    blank(text, pos, pos + part.length);
                pos += part.length;
            } while (depth > 0 && pos < text.size());
            continue;
        }
        if (token.kind == asTC_UNKNOWN && text[pos] == '#') {
            const std::size_t start = pos++;
            const Token directive = tokenAt(mEngine, text, pos);
            if (directive.kind != asTC_IDENTIFIER)
                continue;
            if (is(text, pos, directive, "pragma")) {
                report(section, start, "Invalid #pragma directive");
                return false;
            }
            if (!is(text, pos, directive, "include"))
                continue;
            pos += directive.length;
            Token file = tokenAt(mEngine, text, pos);
            if (file.kind == asTC_WHITESPACE) {
                pos += file.length;
                file = tokenAt(mEngine, text, pos);
            }
            // A directive without a quoted name is left for the compiler to refuse.
            if (file.kind != asTC_VALUE || file.length <= 2 || (text[pos] != '"' && text[pos] != '\''))
                continue;
            includes.push_back({text.substr(pos + 1, file.length - 2), start});
            pos += file.length;
            blank(text, start, pos);
            continue;
        }
        // A statement: up to its ';', or up to its block and over the whole block.
        const std::size_t head = pos;
        while (pos < text.size() && text[pos] != ';' && text[pos] != '{')
            pos += tokenAt(mEngine, text, pos).length;
        collectDefaults(text, head, pos, mSectionCount, mDefaults);
        if (pos < text.size() && text[pos] == '{') {
            const std::size_t body = pos;
            const bool function = isFunctionHead(text, head, pos);
            std::size_t size = 0;
            ++pos;
            int depth = 1;
            // An initialisation list ("= {...}", with the lists inside it) declares nothing and opens
            // no scope, so its braces and commas are not counted: a table of data may be long.
            int list = 0;
            bool afterAssign = false;
            while (depth > 0 && pos < text.size()) {
                const Token inner = tokenAt(mEngine, text, pos);
                const bool mark = inner.kind == asTC_KEYWORD && inner.length == 1;
                if (mark && text[pos] == '{') {
                    ++depth;
                    if (list > 0 || afterAssign)
                        ++list;
                } else if (mark && text[pos] == '}') {
                    --depth;
                    if (list > 0)
                        --list;
                }
                if (list == 0 && mark && (text[pos] == '{' || text[pos] == ';' || text[pos] == ',') && function &&
                    ++size == maxFunctionSize + 1 && oversized == std::string::npos)
                    oversized = body;
                if (!isBlank(inner))
                    afterAssign = mark && text[pos] == '=';
                pos += inner.length;
            }
        } else {
            ++pos;
        }
    }
    return true;
}

bool Preprocessor::isFunctionHead(const std::string& text, std::size_t start, std::size_t end) const
{
    // "type name(parameters) const {": a "(" comes first. A "=" first makes the block an
    // initialisation list, and a head with neither is a property's accessors.
    for (std::size_t pos = start; (pos = skipBlanks(mEngine, text, pos)) < end;) {
        const Token token = tokenAt(mEngine, text, pos);
        if (is(text, pos, token, "("))
            return true;
        if (is(text, pos, token, "="))
            return false;
        pos += token.length;
    }
    return false;
}

void Preprocessor::collectDefaults(const std::string& text, std::size_t start, std::size_t end, std::size_t section,
                                   std::vector<DefaultUse>& uses) const
{
    // A declaration "type name(type a = expression, ...)": the names in each default argument.
    // A "=" before the first "(" makes it a variable's initialisation instead.
    std::string owner;
    std::size_t depth = 0;
    bool inDefault = false;
    for (std::size_t pos = start; (pos = skipBlanks(mEngine, text, pos)) < end;) {
        const Token token = tokenAt(mEngine, text, pos);
        const bool single = token.length == 1;
        if (single && (text[pos] == '(' || text[pos] == '[')) {
            ++depth;
        } else if (single && (text[pos] == ')' || text[pos] == ']')) {
            if (depth == 1)
                inDefault = false;
            if (depth == 0 || --depth == 0)
                return;
        } else if (depth == 0 && is(text, pos, token, "=")) {
            return;
        } else if (depth == 0 && token.kind == asTC_IDENTIFIER) {
            owner = text.substr(pos, token.length);
        } else if (depth == 1 && is(text, pos, token, "=")) {
            inDefault = true;
        } else if (depth == 1 && single && text[pos] == ',') {
            inDefault = false;
        } else if (inDefault && token.kind == asTC_IDENTIFIER && !owner.empty()) {
            uses.push_back({owner, text.substr(pos, token.length), section, pos});
        }
        pos += token.length;
    }
}

bool Preprocessor::checkDefaults(const std::vector<ScriptSection>& sections) const
{
    // The compiler compiles a call's default arguments at the call, with no bound: default
    // arguments that lead back, by name, to their own function recurse without end.
    std::map<std::string, std::set<std::string>> names;
    for (const DefaultUse& use : mDefaults)
        names[use.owner].insert(use.name);
    for (const DefaultUse& use : mDefaults) {
        std::set<std::string> reached{use.name};
        std::vector<std::string> next{use.name};
        bool cycle = use.name == use.owner;
        while (!cycle && !next.empty()) {
            const auto found = names.find(next.back());
            next.pop_back();
            if (found == names.end())
                continue;
            for (const std::string& name : found->second) {
                cycle = cycle || name == use.owner;
                if (reached.insert(name).second)
                    next.push_back(name);
            }
        }
        if (cycle && use.section < sections.size()) {
            report(sections[use.section], use.offset,
                   "Default argument names '" + use.name + "', whose default arguments lead back to '" + use.owner +
                       "'");
            return false;
        }
    }
    return true;
}

bool Preprocessor::checkLimits(const ScriptSection& section) const
{
    // The compiler descends once for each open bracket, each statement that is the body of a
    // statement without braces ("if (a) if (b) ...", "else if" chains), and each operator whose
    // right side it parses as a whole (assignments, "?", "<" of template arguments). Each open
    // bracket keeps the chains of the level around it, and a chain ends with its statement.
    struct Level
    {
        std::size_t statements;
        std::size_t operators;
        bool lambda;
    };
    const std::string& text = section.text;
    std::vector<Level> levels;
    Level current{0, 0, false};
    std::size_t chained = 0; // the statements and operators of all levels, open and current
    std::size_t lambdas = 0;
    // The "<" not yet closed by a ">" since the last token that cannot stand inside a type;
    // comparisons and shifts end their run at the next operator, bracket or value.
    std::size_t angles = 0;
    bool lambdaNext = false;
    bool statementEnded = false;

    std::size_t pos = 0;
    while ((pos = skipBlanks(mEngine, text, pos)) < text.size()) {
        const Token token = tokenAt(mEngine, text, pos);
        // Only "else" carries a chain on past the end of its statement.
        if (statementEnded) {
            statementEnded = false;
            if (!is(text, pos, token, "else")) {
                chained -= current.statements + current.operators;
                current.statements = current.operators = 0;
            }
        }
        if (is(text, pos, token, "function"))
            lambdaNext = true;
        if (isOneOf(text, pos, token, {">", ">>", ">>>"}))
            angles -= std::min(angles, token.length);
        else if (is(text, pos, token, "<") && ++angles > maxTemplateDepth) {
            report(section, pos, "Nesting too deep to compile: more than " + std::to_string(maxTemplateDepth) +
                                     " template arguments inside each other");
            return false;
        } else if (!inType(text, pos, token))
            angles = 0;
        if (token.kind == asTC_IDENTIFIER && token.length > maxNameLength) {
            report(section, pos, "Name too long to compile: more than " + std::to_string(maxNameLength) + " characters");
            return false;
        }
        if (token.kind == asTC_VALUE || token.kind == asTC_IDENTIFIER) {
            pos += token.length;
            continue;
        }
        const char first = text[pos];
        const bool single = token.length == 1;
        if (single && (first == '(' || first == '[' || first == '{')) {
            const bool lambda = first == '{' && lambdaNext;
            if (first == '{')
                lambdaNext = false;
            levels.push_back(current);
            current = Level{0, 0, lambda};
            if (lambda && ++lambdas > maxLambdaDepth) {
                report(section, pos, "Nesting too deep to compile: more than " + std::to_string(maxLambdaDepth) +
                                         " anonymous functions inside each other");
                return false;
            }
        } else if (single && (first == ')' || first == ']' || first == '}')) {
            if (!levels.empty()) {
                chained -= current.statements + current.operators;
                lambdas -= current.lambda ? 1 : 0;
                current = levels.back();
                levels.pop_back();
            }
            statementEnded = first == '}';
        } else if (single && first == ';') {
            lambdaNext = false;
            statementEnded = true;
        } else if (single && first == ',') {
            chained -= current.operators;
            current.operators = 0;
        } else if (isOneOf(text, pos, token, {"if", "for", "while", "do", "switch"})) {
            ++current.statements;
            ++chained;
        } else if (first == '?' || first == '<' ||
                   (text[pos + token.length - 1] == '=' && !isOneOf(text, pos, token, {"==", "!=", ">="}))) {
            ++current.operators;
            ++chained;
        }
        if (levels.size() + chained > maxNestingDepth) {
            report(section, pos, "Nesting too deep to compile: more than " + std::to_string(maxNestingDepth) +
                                     " levels of brackets, blocks and chained statements or operators");
            return false;
        }
        pos += token.length;
    }
    return true;
}

Preprocessor::Position Preprocessor::position(const std::string& text, std::size_t offset)
{
    const std::size_t lineBreak = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
    const std::size_t lineStart = lineBreak == std::string::npos ? 0 : lineBreak + 1;
    const auto before = text.begin() + static_cast<std::ptrdiff_t>(offset);
    return {1 + static_cast<int>(std::count(text.begin(), before, '\n')), 1 + static_cast<int>(offset - lineStart)};
}

void Preprocessor::report(const ScriptSection& section, std::size_t offset, const std::string& message) const
{
    const Position at = position(section.text, offset);
    mEngine.WriteMessage(section.name.c_str(), at.row, at.column, asMSGTYPE_ERROR, message.c_str());
}
} // namespace Script
} // namespace Orlo
