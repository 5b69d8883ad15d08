/*
 * Feeds JSON texts to the serializer's reader and checks the KVTree that comes out, or the way the
 * text is refused. A text without a root prints an assertion, returns false and leaves the target
 * alone, while a malformed one throws a runtime_error and may leave the part already read. Most
 * tests go through small helpers: one expects success, one wraps a lone value in an array, and one
 * turns the exception into its text. Numbers get the closest look, down to the bits that strtod
 * gives. Several tests keep one serializer over many texts, to show that nothing carries over from
 * one reading to the next.
 */
#include <orlo/KVTree.hpp>
#include <orlo/Serializer.hpp>

#include "Trees.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using Orlo::KVTree;

namespace
{
// Reads `text`, expecting a root; fails the test when the reader refuses it.
KVTree read(const std::string& text)
{
    KVTree tree;
    // Only an EXPECT, so after a refusal the caller still gets a tree, and its own checks run on
    // that.
    EXPECT_TRUE(Orlo::Serializer::JSON()->deserialize(tree, text)) << text;
    return tree;
}

// The single element of the array `[<value>]`.
KVTree readValue(const std::string& value)
{
    // A bare value is refused as a root, so it has to sit in an array to be read at all.
    const KVTree tree = read("[" + value + "]");
    EXPECT_EQ(tree.getChildrenCount(), 1u) << value;
    // A wrong count gives back a null value instead of asking for a child that may not exist; the
    // failure is already recorded above.
    return tree.getChildrenCount() == 1 ? tree.getChild(0) : KVTree();
}

// What reading `text` throws, or "" when it does not.
std::string readError(const std::string& text, KVTree* out = nullptr)
{
    // Stands in when the caller passes no tree. A caller that passes one can look at what the
    // reader left in it after the throw.
    KVTree tree;
    try {
        // The returned bool is dropped, so a text refused for lack of a root gives "" just as a
        // good one does; that case needs its own check of the result.
        Orlo::Serializer::JSON()->deserialize(out ? *out : tree, text);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}
} // namespace

TEST(JSONRead, TextsWithoutRootAreRefused)
{
    struct Case
    {
        std::string text;
        std::string printed;
    };
    const std::string noText = "Assertion \"peek() != '\\0' && mPosition < mLength\" failed!";
    const std::string noRoot = "Assertion \"peek() == '{' || peek() == '['\" failed!";
    // The third text is given its length of 6 so that the NUL and the "[1]" behind it are part of
    // the string. It still counts as having no text: a NUL ends the search for a root even with a
    // valid array after it.
    const Case cases[] = {
        {"", noText},       {"   \t\r\n ", noText}, {std::string("  \0[1]", 6), noText},
        {"42", noRoot},     {"\"text\"", noRoot},   {"  true", noRoot},
        {"null", noRoot},
    };
    for (const Case& c : cases) {
        // The value, the name and a result that starts as true are all set to something the reader
        // would have to change, so the checks below can tell "left alone" from "reset".
        KVTree out(7);
        out.setName("kept");
        bool result = true;
        EXPECT_EQ(trees::printed([&] { result = Orlo::Serializer::JSON()->deserialize(out, c.text); }), c.printed)
            << c.text;
        EXPECT_FALSE(result);
        EXPECT_EQ(out.get<int>(), 7) << "out is untouched";
        EXPECT_EQ(out.getName(), "kept");
    }
}

TEST(JSONRead, ObjectWithMixedArray)
{
    const KVTree tree = read(" {\"a\" : [1, 2.5,\"x\",true ,\n null]}");
    ASSERT_EQ(tree.getType(), KVTree::Type_Map);
    ASSERT_EQ(tree.getChildrenCount(), 1u);
    const KVTree& a = tree["a"];
    ASSERT_EQ(a.getType(), KVTree::Type_Array);
    ASSERT_EQ(a.getChildrenCount(), 5u);
    EXPECT_EQ(a[0u].get<int>(), 1);
    EXPECT_EQ(a[1u].get<double>(), 2.5);
    EXPECT_EQ(a[2u].get<std::string>(), "x");
    EXPECT_EQ(a[3u].get<bool>(), true);
    EXPECT_EQ(a[4u].getType(), KVTree::Type_Null);
    EXPECT_EQ(a[4u].getName(), "");
}

TEST(JSONRead, EmptyContainersAndTrailingText)
{
    EXPECT_EQ(read("[]").getType(), KVTree::Type_Array);
    EXPECT_EQ(read("{}").getType(), KVTree::Type_Map);
    EXPECT_EQ(read("{ \t}").getChildrenCount(), 0u);
    // Reading stops at the bracket that closes the root; what follows is neither checked nor
    // reported.
    EXPECT_EQ(read("[1] trailing } garbage").getChildrenCount(), 1u);
    const KVTree nested = read("[[],{},[[]]]");
    ASSERT_EQ(nested.getChildrenCount(), 3u);
    EXPECT_EQ(nested[1u].getType(), KVTree::Type_Map);
    EXPECT_EQ(nested[2u][0u].getType(), KVTree::Type_Array);
}

TEST(JSONRead, RootKeepsTheCallersNameAndDropsOldContent)
{
    // The target starts as an array of two, so a reader that added to it, or kept its type, would
    // not end with the single member k.
    KVTree out(std::vector<KVTree>{KVTree(1), KVTree(2)});
    out.setName("root");
    ASSERT_TRUE(Orlo::Serializer::JSON()->deserialize(out, "{\"k\":3}"));
    EXPECT_EQ(out.getName(), "root");
    ASSERT_EQ(out.getChildrenCount(), 1u);
    EXPECT_EQ(out["k"].get<int>(), 3);
}

TEST(JSONRead, DuplicateAndEmptyKeys)
{
    // Both members stay, in the order of the text; the second can be reached only by position,
    // since a lookup by name stops at the first.
    const KVTree twice = read("{\"k\":1,\"k\":2}");
    ASSERT_EQ(twice.getChildrenCount(), 2u);
    EXPECT_EQ(twice.getChild(1).getName(), "k");
    EXPECT_EQ(twice["k"].get<int>(), 1) << "lookups take the first";

    KVTree empty;
    // An empty name is replaced by '#' and the member's place counted from one, so the second
    // member becomes "#2". The reader prints an assertion while doing so, and the capture keeps it
    // out of the test's output.
    trees::printed([&] { empty = read("{\"a\":1,\"\":2}"); });
    EXPECT_EQ(empty.getChild(1).getName(), "#2");
}

TEST(JSONRead, Integers)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // Leading zeros are accepted, though the JSON grammar forbids them, and "-0" is an Int that
    // loses its sign. The lowest int is written as a difference because 2147483648 is itself no
    // int. 429496729 is the largest number that can be multiplied by ten and stay below 2^32.
    const Case cases[] = {
        {"0", 0},           {"-0", 0},       {"007", 7},          {"-0012", -12},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"429496729", 429496729},
    };
    for (const Case& c : cases) {
        const KVTree value = readValue(c.text);
        EXPECT_EQ(value.getType(), KVTree::Type_Int) << c.text;
        EXPECT_EQ(value.get<int>(), c.value) << c.text;
    }
}

TEST(JSONRead, IntegersBeyondThirtyTwoBitsBecomeDoubles)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // The change of type comes one past each end of int: 2147483648 and -2147483649. The others
    // sit at the edges of 32 and 64 bits, where an accumulator of that width would wrap, for
    // example 18446744073709551616, which is 2^64.
    const Case cases[] = {
        {"2147483648", 2147483648.0},
        {"-2147483649", -2147483649.0},
        {"4294967295", 4294967295.0},
        {"4294967296", 4294967296.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"-9223372036854775808", -9223372036854775808.0},
        {"-9223372036854775809", -9223372036854775809.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const Case& c : cases) {
        const KVTree value = readValue(c.text);
        EXPECT_EQ(value.getType(), KVTree::Type_Double) << c.text;
        EXPECT_DOUBLE_EQ(value.get<double>(), c.value) << c.text;
    }
}

TEST(JSONRead, RealNumbers)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // A point or an exponent makes a Double even of a whole number, as in "12.0" and "1e2". Zeros
    // leading the exponent do not count towards its limit, so the long one is just 5e1. Fraction
    // digits after the 16th have no effect. "2.5e-308" is pinned to 0.0 while "1e-308" keeps its
    // value: written without the point it is 25 times ten to the -309, and Pow10(-309) is 0.0.
    const Case cases[] = {
        {"1e2", 100.0},
        {"1.5E-3", 0.0015},
        {"-2.5", -2.5},
        {"1E+2", 100.0},
        {"0.12345678901234567890", 0.1234567890123456},
        {"1e308", 1e308},
        {"1e-308", 1e-308},
        {"0.5e-308", 0.0},
        {"2.5e-308", 0.0},
        {"5e0000000000000000000000001", 50.0},
        {"12.0", 12.0},
    };
    for (const Case& c : cases) {
        const KVTree value = readValue(c.text);
        EXPECT_EQ(value.getType(), KVTree::Type_Double) << c.text;
        EXPECT_DOUBLE_EQ(value.get<double>(), c.value) << c.text;
    }

    const KVTree negativeZero = readValue("-0.0");
    EXPECT_EQ(negativeZero.getType(), KVTree::Type_Double);
    EXPECT_EQ(negativeZero.get<double>(), 0.0);
    // 0.0 and -0.0 compare equal, so the sign has to be asked for separately. With the fraction
    // "-0.0" keeps it, unlike the integer "-0".
    EXPECT_TRUE(std::signbit(negativeZero.get<double>()));
}

TEST(JSONRead, HugeIntegerPartWithFractionStaysFinite)
{
    // 300 digits: far past 64 bits, still below the largest double; sixteen fraction digits more
    // would carry the mantissa past it before the power of ten brings it back
    const std::string digits = "1" + std::string(299, '0');
    // The value is 1e299; taking the sixteen digits into the mantissa first would make it about
    // 1e315, which is infinity as a double.
    const KVTree value = readValue(digits + ".1234567890123456");
    EXPECT_TRUE(std::isfinite(value.get<double>()));
    EXPECT_DOUBLE_EQ(value.get<double>(), 1e299);

    // the integer part takes digits while it is below 1e307
    const std::string largest = "2" + std::string(307, '0');
    // After 307 digits the value is 2e306, still below 1e307, so the 308th digit is taken and
    // gives 2e307. One digit more finds the limit passed and throws, whether or not a fraction
    // follows.
    EXPECT_NEAR(readValue(largest).get<double>() / 2e307, 1.0, 1e-12);
    EXPECT_EQ(readError("[" + largest + "0]"), "Numerical value too large to be stored");
    EXPECT_EQ(readError("[" + largest + "0.5]"), "Numerical value too large to be stored");
}

TEST(JSONRead, Strings)
{
    struct Case
    {
        std::string text;
        std::string value;
    };
    // Bytes from 0x7f up are passed on as they are: 0xff can never occur in UTF-8 and is still
    // kept, so the reader does not check the encoding.
    const Case cases[] = {
        {R"("")", ""},
        {R"("\/")", "/"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {"\"caf\xc3\xa9 \x7f\xff\"", "caf\xc3\xa9 \x7f\xff"},
        {R"("a\nb")", "a\nb"},
    };
    for (const Case& c : cases) {
        const KVTree value = readValue(c.text);
        EXPECT_EQ(value.getType(), KVTree::Type_String) << c.text;
        EXPECT_EQ(value.get<std::string>(), c.value) << c.text;
    }
    // Member names go through the same escapes as string values.
    EXPECT_EQ(read("{\"a\\tb\":1}").getChild(0).getName(), "a\tb");
}

TEST(JSONRead, ErrorTexts)
{
    struct Case
    {
        std::string text;
        const char* error;
    };
    // The first thing that does not fit decides the message. Where a value is due, whatever starts
    // none of the other kinds is reported as a missing number, so "[1,]" and "[x]" give the same
    // text. In "[truex]" the word true is read first and the x then fails as a separator. A text
    // that ends right after a backslash is an unknown escape, not an open string. The exponent of
    // twenty nines is past 64 bits and must not wrap round to an accepted one.
    const Case cases[] = {
        {"[1,]", "Expected a number value"},
        {"[-]", "Expected a number value"},
        {"[x]", "Expected a number value"},
        {"[\xc3\xa9]", "Expected a number value"},
        {"{\"a\" 1}", "Assertion \"pop() == ':'\" failed!"},
        {"{a:1}", "Assertion \"peek() == '\"'\" failed!"},
        {"{\"a\":1,}", "Assertion \"peek() == '\"'\" failed!"},
        {"{\"a\":1 \"b\":2}", "Must be a ',' or '}' after member definition"},
        {"{\"a\":1", "Must be a ',' or '}' after member definition"},
        {"[1 2]", "Must be a ',' or ']' after member definition"},
        {"[truex]", "Must be a ',' or ']' after member definition"},
        {"[1", "Must be a ',' or ']' after member definition"},
        {R"(["\x"])", "Unknown escape character"},
        {std::string("[\"\\\0\"]", 6), "Unknown escape character"},
        {"[\"open", "EOF While parsing string"},
        {"[\"a\\", "Unknown escape character"},
        {"[\"a\tb\"]", "Invalid unescaped character in string"},
        {"[\"a\nb\"]", "Invalid unescaped character in string"},
        {"[tru]", "Failed to parse boolean"},
        {"[fals", "Failed to parse boolean"},
        {"[nul]", "Failed to parse null"},
        {"[1.]", "Decimal value needs at least one digit in fraction part"},
        {"[1.e5]", "Decimal value needs at least one digit in fraction part"},
        {"[1e]", "Need at least one digit in exponent"},
        {"[1e+]", "Need at least one digit in exponent"},
        {"[1e309]", "Too large exponent in numerical value"},
        {"[1e-309]", "Too large exponent in numerical value"},
        {"[1e99999999999999999999]", "Too large exponent in numerical value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readError(c.text), c.error) << c.text;
}

TEST(JSONRead, AfterAnErrorOnlyCompleteValuesRemain)
{
    KVTree out;
    EXPECT_EQ(readError("[1, 2, x]", &out), "Expected a number value");
    // The root is filled as the reading goes on, so the two elements before the x are there
    // although the call threw.
    ASSERT_EQ(out.getType(), KVTree::Type_Array);
    ASSERT_EQ(out.getChildrenCount(), 2u);
    EXPECT_EQ(out[1u].get<int>(), 2);

    // The same tree is used again: the array from the failed reading before must be gone, although
    // this reading fails too. The error lies two levels down, in d, and takes the whole of b with
    // it, including the finished c.
    EXPECT_EQ(readError("{\"a\":1,\"b\":{\"c\":2,\"d\":[3,}}", &out), "Expected a number value");
    ASSERT_EQ(out.getType(), KVTree::Type_Map);
    ASSERT_EQ(out.getChildrenCount(), 1u) << "the unfinished member b is not in the tree";
    EXPECT_EQ(out["a"].get<int>(), 1);
}

TEST(JSONRead, OneSerializerReadsManyTexts)
{
    const std::shared_ptr<Orlo::Serializer> json = Orlo::Serializer::JSON();
    KVTree out;
    // This throw leaves the serializer in the middle of a string; the next call has to start
    // afresh at the beginning of its own text.
    EXPECT_THROW(json->deserialize(out, "[\"unterminated"), std::runtime_error);
    ASSERT_TRUE(json->deserialize(out, "[5]"));
    EXPECT_EQ(out[0u].get<int>(), 5);
    ASSERT_TRUE(json->deserialize(out, "  {\"z\": [ ] }"));
    EXPECT_EQ(out["z"].getType(), KVTree::Type_Array);
}

TEST(JSONRead, WhitespaceRunsOfEveryLengthUpToTheEndOfTheText)
{
    // A text whose storage ends right after its last blank: a skipper that loads whole 16-byte
    // blocks without minding the end would read past the copy (the sanitizer build catches it).
    for (std::size_t blanks = 0; blanks < 70; ++blanks) {
        // Spaces and tabs take turns by length: odd lengths are spaces, even ones tabs. 69 blanks
        // are four whole 16-byte blocks and five bytes more.
        const std::string pad(blanks, blanks % 2 ? ' ' : '\t');
        KVTree out;
        bool result = true;
        trees::printed([&] { result = Orlo::Serializer::JSON()->deserialize(out, pad); });
        EXPECT_FALSE(result);

        // Here the blanks come last inside an open array, so the skip is run up to the end of the
        // text from within a container, not only before the root.
        EXPECT_EQ(readError("[1," + pad), "Expected a number value") << blanks;
        const KVTree tree = read(pad + "[" + pad + "\"v\"" + pad + "," + pad + "{" + pad + "}" + pad + "]" + pad);
        ASSERT_EQ(tree.getChildrenCount(), 2u) << blanks;
        EXPECT_EQ(tree[0u].get<std::string>(), "v");
    }
}

TEST(JSONRead, NestingIsBoundedInsteadOfExhaustingTheStack)
{
    // Levels alternate between arrays and objects, so both count towards the limit: nested(3) is
    // [{"k":[0]}].
    const auto nested = [](std::size_t levels) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i)
            text += i % 2 ? "{\"k\":" : "[";
        text += "0";
        // The test compares before it decrements, so an unsigned i still reaches 0 in the body and
        // the loop then ends.
        for (std::size_t i = levels; i-- > 0;)
            text += i % 2 ? "}" : "]";
        return text;
    };
    KVTree tree = read(nested(1000));
    // The root is level 1, so 999 steps down lead to the innermost container, whose only child is
    // the 0.
    for (int level = 1; level < 1000; ++level) {
        // The child belongs to the tree that is about to be overwritten, so it is copied out
        // first.
        const KVTree inner = tree.getChild(0);
        tree = inner;
    }
    EXPECT_EQ(tree.getChild(0).get<int>(), 0);
    // One level past the 1000 that were read above.
    EXPECT_EQ(readError(nested(1001)), "Arrays and objects nested too deeply");
    EXPECT_EQ(readError(std::string(1000000, '[')), "Arrays and objects nested too deeply");

    // siblings do not add up: many containers side by side at one level are fine
    std::string wide = "[";
    // This makes 6001 containers but never more than three open at once; a counter that is not
    // lowered when a container closes would refuse it.
    for (int i = 0; i < 3000; ++i)
        wide += i ? ",[[]]" : "[[]]";
    EXPECT_EQ(read(wide + "]").getChildrenCount(), 3000u);
}

TEST(JSONRead, UnicodeEscapesBecomeUtf8)
{
    struct Case
    {
        std::string text;
        std::string value;
    };
    // The code points lie at the edges where UTF-8 grows by a byte: 0x7f and 0x80, 0x7ff and
    // 0x800, 0xffff and 0x10000. A surrogate pair joins into one four-byte character: d83d and
    // de00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. In the last text the doubled backslash
    // is an escape of its own, so the u0041 after it stays plain text.
    const Case cases[] = {
        {R"("\u0041")", "A"},
        {R"("\u00e9\u00E9")", "\xc3\xa9\xc3\xa9"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\u001f\u007f")", "\x1f\x7f"},
        {R"("\u0080\u07ff")", "\xc2\x80\xdf\xbf"},
        {R"("\u0800\u20ac\uffff")", "\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\uD800\uDC00\udbff\udfff")", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {R"("caf\u00e9 \"\u4e2d\" \\u0041")", "caf\xc3\xa9 \"\xe4\xb8\xad\" \\u0041"},
    };
    for (const Case& c : cases) {
        const KVTree value = readValue(c.text);
        EXPECT_EQ(value.getType(), KVTree::Type_String) << c.text;
        EXPECT_EQ(value.get<std::string>(), c.value) << c.text;
    }
    EXPECT_EQ(read(R"({"\u006b\u00e9y":1})").getChild(0).getName(), "k\xc3\xa9y");
}

TEST(JSONRead, InvalidUnicodeEscapesAreRefused)
{
    const char* const hex = "Expected four hex digits after \\u";
    const char* const lowFirst = "Low surrogate escape without a high surrogate before it";
    const char* const highAlone = "High surrogate escape not followed by a low surrogate escape";
    struct Case
    {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {R"(["\u"])", hex},
        {R"(["\u12"])", hex},
        {R"(["\u12g4"])", hex},
        {R"(["\u 123"])", hex},
        {"[\"\\u00", hex},
        {std::string("[\"\\u0\0\"]", 8), hex},
        {R"(["\ud800\u12"])", hex},
        {R"(["\udc00"])", lowFirst},
        {R"(["\udfff\ud800"])", lowFirst},
        {R"(["\ud800"])", highAlone},
        {R"(["\ud800x"])", highAlone},
        {R"(["\ud800\n"])", highAlone},
        {R"(["\ud800\u0041"])", highAlone},
        {R"(["\udbff\ud800"])", highAlone},
        {R"(["\ud800\ue000"])", highAlone},
        {"[\"\\ud800", highAlone},
        {"[\"\\ud800\\", highAlone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readError(c.text), c.error) << c.text;
}

TEST(JSONRead, EveryByteOfAWrittenStringReadsBack)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // The same 256 bytes serve as a value and as a name. Their first byte is NUL, so code that
    // took either for a C string would see it as empty.
    const KVTree tree(std::vector<KVTree>{trees::named("all", KVTree(all)), trees::named(all, KVTree(1))});
    for (const auto& json : {Orlo::Serializer::JSON(), Orlo::Serializer::PrettyJSON()}) {
        KVTree back;
        ASSERT_TRUE(json->deserialize(back, json->serialize(tree)));
        EXPECT_EQ(back["all"].get<std::string>(), all);
        // Fetched by position, so a damaged name shows up in the comparison and not as a failed
        // lookup.
        EXPECT_EQ(back.getChild(1).getName(), all);
    }
}

namespace
{
// The bits of the double that reading `number` gives, next to the nearest double by strtod.
void expectNearest(const std::string& number)
{
    const KVTree value = readValue(number);
    // The number must have a point, an exponent or a value beyond int; a short whole number reads
    // as Int and fails here. The ASSERT leaves only this helper, and the caller goes on with its
    // next number.
    ASSERT_EQ(value.getType(), KVTree::Type_Double) << number;
    const double read = value.get<double>();
    const double nearest = std::strtod(number.c_str(), nullptr);
    // Comparing bytes also tells -0.0 from 0.0, which == would not.
    EXPECT_EQ(std::memcmp(&read, &nearest, sizeof read), 0)
        << number << " reads as " << trees::bits(read) << ", the nearest double is " << trees::bits(nearest);
}
} // namespace

TEST(JSONRead, NumbersReadAsTheNearestDouble)
{
    // Several of these lie halfway between two doubles, where the even mantissa wins:
    // 9007199254740993 is 2^53 + 1 and goes down to ...992, while ...995 goes up to ...996. At the
    // top, 1.7976931348623158e308 still rounds to the largest double, but 1.7976931348623159e308
    // and 2e308 become infinity, as with strtod, and do not throw.
    const char* const cases[] = {
        "0.1", "0.2", "0.3", "-0.7", "3.141592653589793", "2.718281828459045", "1.7976931348623157e308",
        "1e23", "8.98846567431158e307", "9007199254740993", "9007199254740995", "-9007199254740993.0",
        "18014398509481993", "123456789012345678", "1234567890123456789", "12345678901234567890",
        "98765432109876543210987654321", "7.038531e-26", "1.448997445238699", "5.708990770823839e-13",
        "4.35679845e-10", "1e-308", "25e-308", "9.5e-300", "0.000001", "1e-7",
        "-124.32427404280529", "55.57447709163412", "179.99999999999997", "6.02214076e23",
        "1.00000000000000000000000000000000000000000001e5", "1.0000000000000001", "0.9999999999999999",
        "4503599627370496.5", "4503599627370497.5", "72057594037927945", "144115188075855877",
        "3.0517578125e-05", "100000000000000000000000000000000000000000", "1e22", "1e27", "1e28",
        "123.456e-20", "123.456e20", "2e308", "-1.8e308",
        // long significands far from 10^0, and the ends of the range of normal doubles
        "9007199254740993e10", "9007199254740993e-40", "18446744073709551615e-200", "1.7976931348623158e308",
        "1.7976931348623159e308", "2.2250738585072014e-292", "4.9406564584124654e-292", "7.2057594037927933e-290",
        "9.999999999999999e299", "1.2345678901234567e-150", "8.5e-300", "1e-300",
    };
    for (const char* number : cases)
        expectNearest(number);
    // an integer part of 308 digits is the largest that reads
    expectNearest(std::string(308, '9'));
    // An integer part of 252 digits whose last digit is far below what a double holds, brought
    // back to about 1e51 by the exponent.
    expectNearest("1" + std::string(250, '0') + "1.5e-200");
}

TEST(JSONRead, RandomNumbersReadAsTheNearestDouble)
{
    // Decimal texts of up to 17 significant digits over the whole range of exponents that the
    // reader takes, in the forms writers use, each compared with strtod.
    std::mt19937_64 random(20261227);
    std::uniform_int_distribution<int> digitCount(1, 17);
    std::uniform_int_distribution<int> digit(0, 9);
    // With at most 17 digits before the point, the largest value stays below 1e307. With at most
    // 16 after it, the smallest power of ten is -306. So no number here reaches the limits where
    // the reader throws or gives zero.
    std::uniform_int_distribution<int> exponent(-290, 290);
    std::uniform_int_distribution<int> point(0, 17);
    for (int i = 0; i < 20000; ++i) {
        std::string digits;
        const int count = digitCount(random);
        // The first digit is kept from being zero, so the count is that of the significant digits;
        // a drawn 9 becomes 1.
        for (int d = 0; d < count; ++d)
            digits += static_cast<char>('0' + (d == 0 ? 1 + digit(random) % 9 : digit(random)));
        std::string number;
        // The place of the point: "12345" with 2 gives "12.345". At 5 or more it stays a whole
        // number, and at 0 only the first digit is used.
        const int at = std::min(point(random), count);
        number = digits.substr(0, static_cast<std::size_t>(at == 0 ? 1 : at));
        if (at != 0 && at < count)
            number += "." + digits.substr(static_cast<std::size_t>(at));
        if (i % 2 == 0)
            number += "e" + std::to_string(exponent(random));
        if (i % 3 == 0)
            number = "-" + number;
        // Without this a short whole number would read as Int, which expectNearest does not take.
        if (number.find_first_of(".e") == std::string::npos)
            number += ".0";
        expectNearest(number);
        // One wrong number is enough to look into; going on could bury it under thousands of
        // messages.
        if (HasFailure())
            break;
    }
}

TEST(JSONRead, DigitRunsOfEveryLengthReadExactly)
{
    // Integer and fraction parts of 1 to 22 digits, so a run ends at every place of the reader's
    // eight-digit steps, each followed by every kind of byte that ends a number.
    const std::string digits = "9876543210987654321012";
    // The exponents are zero, so they change the type but not the value. The ",0]" adds a second
    // element, which is why the count below is only bounded from below.
    const char* const ends[] = {"]", " ]", ",0]", "e0]", "E+0]"};
    for (std::size_t n = 1; n <= digits.size(); ++n) {
        const std::string run = digits.substr(0, n);
        for (const char* end : ends) {
            const std::string forms[] = {run, "-" + run, "0." + run, run + "." + run, "-0.000" + run};
            for (const std::string& number : forms) {
                const std::string text = "[" + number + end;
                const KVTree tree = read(text);
                ASSERT_GE(tree.getChildrenCount(), 1u) << text;
                const KVTree& value = tree[0];
                const bool exponent = end[0] == 'e' || end[0] == 'E';
                // Nine digits give at most 987654321, which fits an int. The tenth makes
                // 9876543210, which does not, so from there on whole numbers are Double too.
                if (number.find('.') == std::string::npos && !exponent && n <= 9) {
                    ASSERT_EQ(value.getType(), KVTree::Type_Int) << text;
                    EXPECT_EQ(value.get<int>(), std::stoi(number)) << text;
                } else {
                    // fraction digits past the 16th are dropped
                    const std::size_t point = number.find('.');
                    // Cuts after the point and sixteen digits, so strtod sees the digits the
                    // reader uses. The zeros in "-0.000" count among the sixteen, which leaves
                    // thirteen of the run.
                    const std::string counted = point == std::string::npos ? number : number.substr(0, point + 17);
                    ASSERT_EQ(value.getType(), KVTree::Type_Double) << text;
                    EXPECT_EQ(trees::bits(value.get<double>()), trees::bits(std::strtod(counted.c_str(), nullptr)))
                        << text;
                }
            }
        }
    }
}

TEST(JSONRead, EscapedStringsOfManyLengthsReadInTurn)
{
    // One reader, strings with escapes from long to short and back, as values and as member names:
    // each reads as its own text alone, whatever the strings before it left behind.
    const std::string piece = "plain text run \\u00e9\\n\\\\\\ud83d\\ude00 ";
    const std::string pieceValue = "plain text run \xc3\xa9\n\\\xf0\x9f\x98\x80 ";
    // The largest string is about 38000 bytes of text and is followed by a short one, so leftovers
    // in a reused buffer would show. A count of 0 still leaves the "x\t" start, so even that
    // string has an escape to decode.
    const std::size_t counts[] = {300, 1, 0, 40, 2, 1000, 3};
    std::string array = "[";
    std::string object = "{";
    std::vector<std::string> values;
    for (std::size_t count : counts) {
        std::string escaped = "x\\t";
        std::string value = "x\t";
        for (std::size_t i = 0; i < count; ++i) {
            escaped += piece;
            value += pieceValue;
        }
        const char* const comma = values.empty() ? "" : ",";
        array += comma + ("\"" + escaped + "\"");
        // The size before the push is the string's own index, which the checks below expect as the
        // member's value.
        object += comma + ("\"" + escaped + "\":" + std::to_string(values.size()));
        values.push_back(value);
    }
    array += "]";
    object += "}";
    const std::shared_ptr<Orlo::Serializer> json = Orlo::Serializer::JSON();
    // The second round starts with buffers that have already held the longest string, and switches
    // back from names to values.
    for (int reading = 0; reading < 2; ++reading) {
        KVTree valuesRead;
        ASSERT_TRUE(json->deserialize(valuesRead, array));
        KVTree namesRead;
        ASSERT_TRUE(json->deserialize(namesRead, object));
        ASSERT_EQ(valuesRead.getChildrenCount(), values.size());
        ASSERT_EQ(namesRead.getChildrenCount(), values.size());
        for (unsigned i = 0; i < values.size(); ++i) {
            EXPECT_EQ(valuesRead[i].get<std::string>(), values[i]) << "string " << i;
            EXPECT_EQ(namesRead.getChild(i).getName(), values[i]) << "name " << i;
            EXPECT_EQ(namesRead.getChild(i).get<int>(), static_cast<int>(i)) << "name " << i;
        }
    }
}

TEST(JSONRead, ArraysOfEveryKindOfContentReadTheSame)
{
    using trees::array;
    using trees::named;
    struct Case
    {
        const char* text;
        KVTree tree;
    };
    // Commas inside the string "a,b" and inside inner containers do not separate elements of the
    // outer array. The last text puts twenty elements right before a single one, so an inner array
    // must not take its size or content from its neighbour.
    const Case cases[] = {
        {"[[1,2.5],[true,false,null],[ ],[-3]]",
         array({array({KVTree(1), KVTree(2.5)}), array({KVTree(true), KVTree(false), KVTree()}), array({}),
                array({KVTree(-3)})})},
        {"[ [ 1 ,\n\t2 ] , [\"a,b\", 3], [[4]], [{\"k\":[5,6]}] ]",
         array({array({KVTree(1), KVTree(2)}), array({KVTree("a,b"), KVTree(3)}), array({array({KVTree(4)})}),
                array({KVTree(std::vector<KVTree>{named("k", array({KVTree(5), KVTree(6)}))})})})},
        {"[[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20],[0]]",
         array({array({KVTree(1), KVTree(2), KVTree(3), KVTree(4), KVTree(5), KVTree(6), KVTree(7),
                       KVTree(8), KVTree(9), KVTree(10), KVTree(11), KVTree(12), KVTree(13), KVTree(14),
                       KVTree(15), KVTree(16), KVTree(17), KVTree(18), KVTree(19), KVTree(20)}),
                array({KVTree(0)})})},
    };
    for (const Case& c : cases) {
        const KVTree tree = read(c.text);
        // equality is one-sided for containers: compare both ways, and the written texts
        EXPECT_TRUE(tree == c.tree) << c.text;
        EXPECT_TRUE(c.tree == tree) << c.text;
        EXPECT_EQ(Orlo::Serializer::JSON()->serialize(tree), Orlo::Serializer::JSON()->serialize(c.tree)) << c.text;
    }
}

TEST(JSONRead, ErrorsInsideNestedArraysKeepOnlyCompleteRootValues)
{
    struct Case
    {
        const char* text;
        const char* error;
        // How many children of the root are left after the error. Elements finished inside an
        // unfinished child do not count: "[1, [2, 3, x]]" keeps only the 1, and "[[1,], 2]" keeps
        // nothing.
        unsigned kept;
    };
    const Case cases[] = {
        {"[1, [2, 3, x]]", "Expected a number value", 1},
        {"[1, [2 3]]", "Must be a ',' or ']' after member definition", 1},
        {"[[1], [tru]]", "Failed to parse boolean", 1},
        {"[[1], [2], [nul", "Failed to parse null", 2},
        {"[[1,], 2]", "Expected a number value", 0},
        {"{\"a\":[1,2],\"b\":[3,", "Expected a number value", 1},
        {"[[1,2],[3,4]] ", "", 2},
    };
    const std::shared_ptr<Orlo::Serializer> json = Orlo::Serializer::JSON();
    for (const Case& c : cases) {
        KVTree out;
        std::string error;
        // readError would fetch its serializer itself; here the one that failed must be the one
        // that reads the next text.
        try {
            json->deserialize(out, c.text);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(out.getChildrenCount(), c.kept) << c.text;
        // the same serializer reads a clean text afterwards with nothing left over
        KVTree next;
        ASSERT_TRUE(json->deserialize(next, "[[7],{\"n\":\"v\"}]"));
        EXPECT_EQ(Orlo::Serializer::JSON()->serialize(next), "[[7],{\"n\":\"v\"}]") << c.text;
    }
}

TEST(JSONRead, UnnamedMembersOfNestedObjectsAreNumbered)
{
    KVTree tree;
    const std::string printed = trees::printed([&] { tree = read("[{\"a\":1,\"\":{\"\":2,\"b\":3}}]"); });
    // One assertion is printed for each of the two empty names, and the reading goes on after it.
    EXPECT_EQ(printed, "Assertion \"mType == Type_Array\" failed!Assertion \"mType == Type_Array\" failed!");
    const KVTree& object = tree[0u];
    ASSERT_EQ(object.getChildrenCount(), 2u);
    EXPECT_EQ(object.getChild(1).getName(), "#2");
    // The numbering starts anew in each object: the inner unnamed member comes first there and is
    // "#1", though its parent is "#2".
    EXPECT_EQ(object["#2"].getChild(0).getName(), "#1");
    EXPECT_EQ(object["#2"]["#1"].get<int>(), 2);
}
