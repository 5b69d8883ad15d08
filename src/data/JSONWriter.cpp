#include "data/JSONSerializer.hpp"

#include <cmath>
#include <cstdio>
#include <locale>
#include <ostream>
#include <sstream>

using Orlo::KVTree;

namespace
{
// The escape for a byte that a JSON string cannot hold as it is, or null for a byte written unchanged.
const char* escapeFor(char c, char (&buffer)[8])
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        if (static_cast<unsigned char>(c) >= 0x20)
            return nullptr;
        // the standard JSON escape; no raw control byte ever reaches the text
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c) & 0x1fu);
        return buffer;
    }
}

void writeEscaped(std::ostream& out, const std::string& text)
{
    out << '"';
    std::size_t plain = 0; // start of the bytes not written yet
    char buffer[8];
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (const char* escape = escapeFor(text[at], buffer)) {
            out.write(text.data() + plain, static_cast<std::streamsize>(at - plain));
            out << escape;
            plain = at + 1;
        }
    }
    out.write(text.data() + plain, static_cast<std::streamsize>(text.size() - plain));
    out << '"';
}

void writeIndent(std::ostream& out, int depth)
{
    for (int level = 0; level < depth; ++level)
        out << "  ";
}
} // namespace

std::string JSONSerializer::serialize(const KVTree& tree)
{
    std::ostringstream out;
    // a global locale set by the host would otherwise group digits or write a decimal comma
    out.imbue(std::locale::classic());
    writeNode(tree, out, mPretty, 0);
    return out.str();
}

void JSONSerializer::writeNode(const KVTree& node, std::ostream& out, bool pretty, int depth, Key key)
{
    if (pretty)
        writeIndent(out, depth);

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
        // JSON has no infinities or NaN; null is what readers of JSON expect in their place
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
            writeIndent(out, depth);
        }
        out << (map ? '}' : ']');
        break;
    }
    default:
        out << "null";
        break;
    }
}

std::shared_ptr<Orlo::Serializer> Orlo::Serializer::JSON()
{
    return std::make_shared<JSONSerializer>(false);
}

std::shared_ptr<Orlo::Serializer> Orlo::Serializer::PrettyJSON()
{
    return std::make_shared<JSONSerializer>(true);
}
