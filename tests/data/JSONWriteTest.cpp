#include <orlo/KVTree.hpp>
#include <orlo/Serializer.hpp>

#include "Trees.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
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
