#include <orlo/KVTree.hpp>
#include <orlo/Serializer.hpp>

#include "StreamJSONWriter.hpp"
#include "Trees.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

using Orlo::KVTree;
using trees::array;
using trees::named;

namespace
{
std::string compact(const KVTree& tree)
{
    return Orlo::Serializer::JSON()->serialize(tree);
}

std::string pretty(const KVTree& tree)
{
    return Orlo::Serializer::PrettyJSON()->serialize(tree);
}

KVTree readBack(const std::string& text)
{
    KVTree tree;
    EXPECT_TRUE(Orlo::Serializer::JSON()->deserialize(tree, text)) << text;
    return tree;
}

// Equal in types, names, order and values, in both directions (operator== alone only asks whether
// every child of the left is matched somewhere in the right).
void expectSameTree(const KVTree& a, const KVTree& b, const std::string& where = "root")
{
    ASSERT_EQ(a.getType(), b.getType()) << where;
    EXPECT_EQ(a.getName(), b.getName()) << where;
    switch (a.getType()) {
    case KVTree::Type_Array:
    case KVTree::Type_Map:
        ASSERT_EQ(a.getChildrenCount(), b.getChildrenCount()) << where;
        for (unsigned i = 0; i < a.getChildrenCount(); ++i)
            expectSameTree(a.getChildren()[i], b.getChildren()[i], where + "/" + std::to_string(i));
        break;
    default:
        EXPECT_TRUE(a == b) << where;
    }
}

// {"a": 1, "b": [true, null]}
KVTree smallFixture()
{
    return KVTree(std::vector<KVTree>{named("a", 1), named("b", array({KVTree(true), KVTree()}))});
}
} // namespace

TEST(JSONWrite, SmallFixtureInBothForms)
{
    EXPECT_EQ(compact(smallFixture()), "{\"a\":1,\"b\":[true,null]}");
    EXPECT_EQ(pretty(smallFixture()), "{\n"
                                      "  \"a\": 1,\n"
                                      "  \"b\": [\n"
                                      "    true,\n"
                                      "    null\n"
                                      "  ]\n"
                                      "}");
}

TEST(JSONWrite, ScalarsAndEmptyContainers)
{
    KVTree map;
    map.setType(KVTree::Type_Map);
    KVTree list;
    list.setType(KVTree::Type_Array);
    EXPECT_EQ(compact(map), "{}");
    EXPECT_EQ(compact(list), "[]");
    EXPECT_EQ(pretty(map), "{\n\n}");
    EXPECT_EQ(pretty(KVTree(std::vector<KVTree>{named("e", list)})), "{\n  \"e\": [\n\n  ]\n}");
    EXPECT_EQ(compact(KVTree()), "null");
    EXPECT_EQ(compact(KVTree(false)), "false");
    EXPECT_EQ(compact(KVTree(-2147483647 - 1)), "-2147483648");
    EXPECT_EQ(compact(KVTree("s")), "\"s\"");
}

TEST(JSONWrite, DoublesUseSixSignificantDigits)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {2.5, "2.5"},         {2.0, "2"},           {0.1234567, "0.123457"}, {1234567.0, "1.23457e+06"},
        {0.0001, "0.0001"},   {0.00001, "1e-05"},   {-0.0, "-0"},            {1e300, "1e+300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compact(KVTree(c.value)), c.text) << c.value;
}

TEST(JSONWrite, NumbersIgnoreTheGlobalLocale)
{
    struct GroupingComma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new GroupingComma));
    const std::string text = compact(array({KVTree(1234567), KVTree(2.5)}));
    std::locale::global(saved);
    EXPECT_EQ(text, "[1234567,2.5]");
}

TEST(JSONWrite, NonFiniteDoublesAreWrittenAsNull)
{
    const KVTree list = array({KVTree(std::numeric_limits<double>::infinity()),
                               KVTree(-std::numeric_limits<double>::infinity()),
                               KVTree(std::numeric_limits<double>::quiet_NaN())});
    EXPECT_EQ(compact(list), "[null,null,null]");
    EXPECT_EQ(readBack(compact(list))[2u].getType(), KVTree::Type_Null);
}

TEST(JSONWrite, EscapesReadBack)
{
    const std::string text = "quote\" backslash\\ newline\n \b\f\r\t slash/ caf\xc3\xa9";
    KVTree list = array({KVTree(text)});
    const std::string written = compact(list);
    EXPECT_EQ(written, "[\"quote\\\" backslash\\\\ newline\\n \\b\\f\\r\\t slash/ caf\xc3\xa9\"]");
    EXPECT_EQ(readBack(written)[0u].get<std::string>(), text);

    const KVTree key(std::vector<KVTree>{named("k\"\\\n", 1)});
    EXPECT_EQ(compact(key), "{\"k\\\"\\\\\\n\":1}");
    EXPECT_EQ(readBack(compact(key)).getChild(0).getName(), "k\"\\\n");
}

TEST(JSONWrite, OtherControlBytesUseTheUnicodeEscape)
{
    EXPECT_EQ(compact(KVTree(std::string("a\x01\x1f" "b", 4))), "\"a\\u0001\\u001fb\"");
    EXPECT_EQ(compact(KVTree(std::string("\0", 1))), "\"\\u0000\"");
}

TEST(JSONWrite, NamesFollowTheContainer)
{
    // the root writes its name: not a document, but what the tree holds
    EXPECT_EQ(compact(named("r", 1)), "\"r\":1");
    EXPECT_EQ(pretty(named("r", array({}))), "\"r\": [\n\n]");

    // a named element of an Array and an unnamed member of a Map, both only made through the
    // vector constructor, still give a JSON text
    const KVTree list(std::vector<KVTree>{KVTree(1), named("stray", 2)});
    EXPECT_EQ(compact(list), "[1,2]");
    const KVTree map(std::vector<KVTree>{named("a", 1), KVTree(2)});
    EXPECT_EQ(compact(map), "{\"a\":1,\"\":2}");
    EXPECT_EQ(readBack(compact(map)).getChildrenCount(), 2u);
}

TEST(JSONWrite, RoundTripInBothForms)
{
    const std::string longText(300, 'x');
    const KVTree tree(std::vector<KVTree>{
        named("int", -42),
        named("max", 2147483647),
        named("real", 0.125),
        named("big", 6.02214e23),
        named("tiny", -1.5e-300),
        named("integral", 2.0),
        named("text", KVTree("line\nand \"quoted\" \\ /")),
        named("long", KVTree(longText)),
        named("flags", array({KVTree(true), KVTree(false), KVTree()})),
        named("nested", KVTree(std::vector<KVTree>{named("deeper", array({array({}), array({KVTree(1)})})),
                                                  named("empty", KVTree(std::vector<KVTree>{}))})),
        named("", KVTree(std::vector<KVTree>{named("x", 1)})),
    });
    // what the reader gives back: Doubles written without point or exponent come back as Ints,
    // and an unnamed member is named after its place
    KVTree expected = tree;
    expected["integral"].set<int>(2);
    KVTree renamed;
    renamed.setType(KVTree::Type_Map);
    for (KVTree child : expected.getChildren()) {
        if (child.getName().empty())
            child.setName("#" + std::to_string(renamed.getChildrenCount() + 1));
        renamed.addChild(child);
    }

    for (const std::string& text : {compact(tree), pretty(tree)}) {
        KVTree back;
        trees::printed([&] { back = readBack(text); });
        expectSameTree(back, renamed);
    }
    EXPECT_EQ(compact(tree).find('\n'), std::string::npos) << "the compact form is one line";
}

TEST(JSONWrite, ValueKindsSurviveARoundTrip)
{
    const KVTree list = array({KVTree(true), KVTree(17), KVTree(0.5), KVTree(1e-7), KVTree(123456.0)});
    const KVTree back = readBack(compact(list));
    EXPECT_EQ(back[0u].getType(), KVTree::Type_Bool);
    EXPECT_EQ(back[1u].get<int>(), 17);
    EXPECT_EQ(back[2u].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(back[3u].get<double>(), 1e-7);
    EXPECT_EQ(back[4u].getType(), KVTree::Type_Int) << "an integral Double below 1000000 reads back as an Int";
}

TEST(JSONWrite, FactoriesHandOutSeparateSerializers)
{
    const std::shared_ptr<Orlo::Serializer> first = Orlo::Serializer::JSON();
    const std::shared_ptr<Orlo::Serializer> second = Orlo::Serializer::JSON();
    EXPECT_NE(first.get(), second.get());
    KVTree tree;
    ASSERT_TRUE(first->deserialize(tree, "[1]"));
    EXPECT_EQ(second->serialize(tree), "[1]");
    EXPECT_EQ(first->serialize(tree), "[1]") << "a serializer reads and writes";
}

namespace
{
// Both forms of `tree` must be the stream writer's bytes.
void expectStreamBytes(const KVTree& tree, const std::string& what)
{
    EXPECT_EQ(compact(tree), reference::serialize(tree, false)) << what;
    EXPECT_EQ(pretty(tree), reference::serialize(tree, true)) << what;
}

double fromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Doubles where six-digit rounding is easy to get wrong: exact halfway cases (binary fractions
// and integers ending in 5 at the seventh digit), their neighbours, the carries into a new decade
// (999999.5, 9.999995), the edges of the fixed form (1e-4, 1e-5, 1e6), powers of two and ten
// over the whole range, subnormals, signed zeros, infinities and NaN.
std::vector<double> awkwardDoubles()
{
    std::vector<double> values = {0.0, -0.0, 999999.5, 999999.4999999, 999998.5, 99999.95, 9.999995, 0.0001,
                                  0.00009999995, 0.000099999949, 1e-5, 1e6, 123456.5, 123457.5, 1234565.0,
                                  1234575.0, 5e-324, 2.2250738585072014e-308, std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (int e = -1075; e <= 1023; ++e)
        values.push_back(std::ldexp(1.0, e));
    for (int e = -325; e <= 308; ++e)
        for (double scale : {1.0, 5.0, 9.999995, 9.9999949999})
            values.push_back(scale * std::pow(10.0, e));
    for (int shift = 1; shift <= 30; ++shift)
        for (long odd = 1; odd < 3000; odd += 2)
            values.push_back(std::ldexp(static_cast<double>(odd), -shift));
    const std::size_t count = values.size();
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(std::nextafter(values[i], 0.0));
        values.push_back(std::nextafter(values[i], std::numeric_limits<double>::infinity()));
        values.push_back(-values[i]);
    }
    std::mt19937_64 random(2024);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(fromBits(random()));
        // a short decimal at any scale, as data files hold them
        const double digits = static_cast<double>(random() % 10000000);
        values.push_back(digits * std::pow(10.0, static_cast<int>(random() % 60) - 30));
    }
    return values;
}

// Texts with every byte value (escaped or not) at every place of a 16-byte block and of the
// bytes after the last whole block.
std::vector<std::string> awkwardStrings()
{
    std::vector<std::string> texts = {"", "plain", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", std::string(4, '\0')};
    for (int byte = 0; byte < 256; ++byte)
        for (std::size_t at = 0; at < 40; at += 3) {
            std::string text(40, 'x');
            text[at] = static_cast<char>(byte);
            texts.push_back(text);
        }
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    texts.push_back(everyByte);
    // escapes that grow the text sixfold, past the first allocation of the output
    texts.push_back(std::string(3000, '\x01'));
    texts.push_back(std::string(5000, '"') + std::string(5000, 'y'));
    return texts;
}

// A deterministic generator of trees of every type: nesting, empty containers, awkward doubles and
// texts, and the names that do not fit their container (a named element, an unnamed member).
class TreeCorpus
{
public:
    explicit TreeCorpus(unsigned seed) : mRandom(seed), mDoubles(awkwardDoubles()), mStrings(awkwardStrings()) {}

    // A Map or an Array `depth` levels deep at most.
    KVTree container(int depth)
    {
        const bool map = pick(2) == 0;
        const unsigned count = pick(6) == 0 ? 0 : 1 + pick(7);
        std::vector<KVTree> children;
        for (unsigned i = 0; i < count; ++i) {
            KVTree child = depth > 0 && pick(3) == 0 ? container(depth - 1) : scalar();
            // now and then a name that does not fit: unnamed in a Map, named in an Array
            if (map ? pick(12) != 0 : pick(12) == 0)
                child.setName(text());
            children.push_back(child);
        }
        // the vector constructor keeps the names; the tag then says which container it is
        KVTree node(children);
        node.setType(map ? KVTree::Type_Map : KVTree::Type_Array);
        return node;
    }

    KVTree scalar()
    {
        switch (pick(6)) {
        case 0:
            return KVTree();
        case 1:
            return KVTree(pick(2) == 0);
        case 2: {
            const int ints[] = {0, -1, 7, 2147483647, -2147483647 - 1, 1000000, -999};
            return KVTree(pick(3) == 0 ? ints[pick(7)] : static_cast<int>(mRandom()));
        }
        case 3:
            return KVTree(mDoubles[pick(static_cast<unsigned>(mDoubles.size()))]);
        default:
            return KVTree(text());
        }
    }

private:
    unsigned pick(unsigned count) { return static_cast<unsigned>(mRandom() % count); }
    // mostly short keys, which repeat; now and then an awkward text
    std::string text()
    {
        if (pick(3) == 0)
            return mStrings[pick(static_cast<unsigned>(mStrings.size()))];
        return "k" + std::to_string(pick(50));
    }

    std::mt19937 mRandom;
    std::vector<double> mDoubles;
    std::vector<std::string> mStrings;
};

// Nested `levels` deep, alternating Maps and Arrays, a scalar at the bottom.
KVTree nested(int levels)
{
    KVTree node(1.5);
    for (int level = 0; level < levels; ++level)
        node = level % 2 == 0 ? array({node}) : KVTree(std::vector<KVTree>{named("m", node)});
    return node;
}
} // namespace

TEST(JSONWrite, DoublesAreTheStreamsText)
{
    const std::vector<double> values = awkwardDoubles();
    KVTree list;
    list.setType(KVTree::Type_Array);
    for (double value : values)
        list.addChild(KVTree(value));
    EXPECT_EQ(compact(list), reference::serialize(list, false));
    // one by one, so that a difference names its value
    for (double value : values)
        ASSERT_EQ(compact(KVTree(value)), reference::serialize(KVTree(value), false)) << std::hexfloat << value;
}

TEST(JSONWrite, StringsAndNamesAreTheStreamsText)
{
    for (const std::string& text : awkwardStrings()) {
        ASSERT_EQ(compact(KVTree(text)), reference::serialize(KVTree(text), false)) << text.size();
        expectStreamBytes(KVTree(std::vector<KVTree>{named(text, KVTree(text))}), "member named " + text);
    }
}

TEST(JSONWrite, GeneratedTreesAreTheStreamsText)
{
    TreeCorpus corpus(7);
    for (int index = 0; index < 300; ++index) {
        KVTree tree = index % 20 == 0 ? corpus.scalar() : corpus.container(index % 8);
        if (index % 25 == 0)
            tree.setName("root " + std::to_string(index));
        expectStreamBytes(tree, "tree " + std::to_string(index));
        if (HasFailure())
            return;
    }
}

TEST(JSONWrite, DeepAndUnusualTreesAreTheStreamsText)
{
    // deeper than any indentation kept at hand
    for (int levels : {1, 63, 64, 65, 130, 300})
        expectStreamBytes(nested(levels), std::to_string(levels) + " levels");
    // a tag outside the enumeration writes null
    KVTree odd;
    odd.setType(static_cast<KVTree::Type>(9));
    expectStreamBytes(array({odd, KVTree(std::vector<KVTree>{named("x", odd)})}), "unknown tag");
    EXPECT_EQ(compact(odd), "null");
}
