// The JSON reader and writer through the public serializer interface.
//
// Any text: reading returns true or false, or throws std::runtime_error; nothing else escapes and
// nothing crashes. A false leaves the output tree untouched. Whatever tree the reader built (after
// a throw, the complete part of the root) is written in both forms and read back: the result equals
// the tree in types, names, order and values, but for what writing rounds (a double keeps the 6
// significant digits it is written with, and one written without a point or exponent comes back as
// an Int; a non-finite double is written as null). Text written from a re-read tree reads back to
// the same text.
#include <orlo/KVTree.hpp>
#include <orlo/Serializer.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

using Orlo::KVTree;

namespace
{
[[noreturn]] void fail(const std::string& what, const std::string& where)
{
    std::fprintf(stderr, "%s at %s\n", what.c_str(), where.empty() ? "the root" : where.c_str());
    std::abort();
}

std::string describe(const KVTree& node)
{
    switch (node.getType()) {
    case KVTree::Type_Null:
        return "null";
    case KVTree::Type_Bool:
        return node.get<bool>() ? "true" : "false";
    case KVTree::Type_Int:
        return "int " + std::to_string(node.get<int>());
    case KVTree::Type_Double: {
        char text[64];
        std::snprintf(text, sizeof text, "double %.17g", node.get<double>());
        return text;
    }
    case KVTree::Type_String:
        return "string \"" + node.get<std::string>() + "\"";
    case KVTree::Type_Array:
        return "array of " + std::to_string(node.getChildrenCount());
    case KVTree::Type_Map:
        return "map of " + std::to_string(node.getChildrenCount());
    }
    return "type " + std::to_string(static_cast<int>(node.getType()));
}

// Whether `read` is what reading back the written form of `written` must give, as described above;
// `exact` asks for the same values (two readings of one written tree).
void expectSame(const KVTree& written, const KVTree& read, bool exact, const std::string& where)
{
    const std::string mismatch = describe(written) + " read back as " + describe(read);
    if (written.getName() != read.getName())
        fail("name \"" + written.getName() + "\" read back as \"" + read.getName() + "\"", where);

    if (written.getType() == KVTree::Type_Double && !exact) {
        const double value = written.get<double>();
        if (!std::isfinite(value)) {
            if (read.getType() != KVTree::Type_Null)
                fail(mismatch, where);
            return;
        }
        // the text the writer gives: printf's %g, 6 significant digits
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        const double rounded = std::strtod(text, nullptr);
        if (std::string(text).find_first_of(".e") == std::string::npos) {
            if (read.getType() != KVTree::Type_Int || read.get<int>() != static_cast<int>(rounded))
                fail(mismatch + " (written " + text + ")", where);
            return;
        }
        // the reader need not round its last bit like strtod does
        if (read.getType() != KVTree::Type_Double ||
            std::fabs(read.get<double>() - rounded) > 1e-14 * std::fabs(rounded))
            fail(mismatch + " (written " + text + ")", where);
        return;
    }

    if (written.getType() != read.getType())
        fail(mismatch, where);
    switch (written.getType()) {
    case KVTree::Type_Bool:
        if (written.get<bool>() != read.get<bool>())
            fail(mismatch, where);
        return;
    case KVTree::Type_Int:
        if (written.get<int>() != read.get<int>())
            fail(mismatch, where);
        return;
    case KVTree::Type_Double: {
        const double a = written.get<double>();
        const double b = read.get<double>();
        if (!(a == b || (std::isnan(a) && std::isnan(b))))
            fail(mismatch, where);
        return;
    }
    case KVTree::Type_String:
        if (written.get<std::string>() != read.get<std::string>())
            fail(mismatch, where);
        return;
    case KVTree::Type_Array:
    case KVTree::Type_Map:
        if (written.getChildrenCount() != read.getChildrenCount())
            fail(mismatch, where);
        for (unsigned i = 0; i < written.getChildrenCount(); ++i)
            expectSame(written.getChildren()[i], read.getChildren()[i], exact, where + "/" + std::to_string(i));
        return;
    default:
        return;
    }
}

// Reads `text`, which the writer produced: it must read whole, without an error.
KVTree readBack(Orlo::Serializer& json, const std::string& text)
{
    KVTree tree;
    try {
        if (!json.deserialize(tree, text))
            fail("written text refused: " + text, "");
    } catch (const std::runtime_error& error) {
        fail("written text fails to read (" + std::string(error.what()) + "): " + text, "");
    }
    return tree;
}

void checkRoundTrip(const KVTree& tree)
{
    static const std::shared_ptr<Orlo::Serializer> compact = Orlo::Serializer::JSON();
    static const std::shared_ptr<Orlo::Serializer> pretty = Orlo::Serializer::PrettyJSON();

    const std::string compactText = compact->serialize(tree);
    const std::string prettyText = pretty->serialize(tree);
    const KVTree fromCompact = readBack(*compact, compactText);
    const KVTree fromPretty = readBack(*pretty, prettyText);
    expectSame(tree, fromCompact, false, "");
    expectSame(fromCompact, fromPretty, true, "");
    // -0.0 is written -0 and comes back as the Int 0, so the text settles from the second writing on
    const std::string again = compact->serialize(fromCompact);
    const std::string settled = compact->serialize(readBack(*compact, again));
    if (settled != again)
        fail("writing a re-read tree changed its text: " + again + " became " + settled, "");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::shared_ptr<Orlo::Serializer> reader = Orlo::Serializer::JSON();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // a named sentinel shows whether a refused text left the output alone
    KVTree out("untouched");
    out.setName("sentinel");
    try {
        if (!reader->deserialize(out, text)) {
            if (out.getType() != KVTree::Type_String || out.get<std::string>() != "untouched" ||
                out.getName() != "sentinel")
                fail("a refused text changed the output tree to " + describe(out), "");
            return 0;
        }
    } catch (const std::runtime_error&) {
        // the complete part of the root is a tree like any other, checked below
    }
    if (out.getName() != "sentinel")
        fail("reading changed the root's name to \"" + out.getName() + "\"", "");
    if (out.getType() != KVTree::Type_Array && out.getType() != KVTree::Type_Map) {
        if (out.getType() == KVTree::Type_String && out.get<std::string>() == "untouched")
            return 0; // threw before the root was begun
        fail("the root read as " + describe(out), "");
    }
    out.setName("");
    checkRoundTrip(out);
    return 0;
}
