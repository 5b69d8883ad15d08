#ifndef ORLO_TESTS_DATA_STREAMJSONWRITER_HPP
#define ORLO_TESTS_DATA_STREAMJSONWRITER_HPP

// Test reference: the JSON writer as the library first shipped it, one stream insertion per token
// through the public interface of the tree only. The library's writer must give the very same bytes
// for every tree; the tests compare the two on fixed and generated trees.

#include <orlo/KVTree.hpp>

#include <cmath>
#include <cstdio>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace reference
{
inline void writeEscaped(std::ostream& out, const std::string& text)
{
    out << '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\b':
            out << "\\b";
            break;
        case '\f':
            out << "\\f";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\t':
            out << "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20) {
                out << c;
            } else {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c) & 0x1fu);
                out << buffer;
            }
        }
    }
    out << '"';
}

// Which nodes carry their name: the root when it has one, every member of a Map, no element of an Array.
enum class Key { IfNamed, Always, Never };

inline void writeNode(const Orlo::KVTree& node, std::ostream& out, bool pretty, int depth, Key key)
{
    using Orlo::KVTree;
    if (pretty)
        for (int level = 0; level < depth; ++level)
            out << "  ";

    const std::string name = node.getName();
    if (key == Key::Always || (key == Key::IfNamed && !name.empty())) {
        writeEscaped(out, name);
        out << (pretty ? ": " : ":");
    }

    switch (node.getType()) {
    case KVTree::Type_Bool:
        out << (node.get<bool>() ? "true" : "false");
        break;
    case KVTree::Type_Int:
        out << node.get<int>();
        break;
    case KVTree::Type_Double: {
        const double value = node.get<double>();
        if (std::isfinite(value))
            out << value;
        else
            out << "null";
        break;
    }
    case KVTree::Type_String:
        writeEscaped(out, node.get<std::string>());
        break;
    case KVTree::Type_Array:
    case KVTree::Type_Map: {
        const bool map = node.getType() == KVTree::Type_Map;
        out << (map ? '{' : '[');
        if (pretty)
            out << '\n';
        const std::vector<KVTree>& children = node.getChildren();
        for (std::size_t index = 0; index < children.size(); ++index) {
            if (index != 0)
                out << (pretty ? ",\n" : ",");
            writeNode(children[index], out, pretty, depth + 1, map ? Key::Always : Key::Never);
        }
        if (pretty) {
            out << '\n';
            for (int level = 0; level < depth; ++level)
                out << "  ";
        }
        out << (map ? '}' : ']');
        break;
    }
    default:
        out << "null";
        break;
    }
}

// The text of `tree`, compact or indented, exactly as the stream writer gives it.
inline std::string serialize(const Orlo::KVTree& tree, bool pretty)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    writeNode(tree, out, pretty, 0, Key::IfNamed);
    return out.str();
}
} // namespace reference

#endif
