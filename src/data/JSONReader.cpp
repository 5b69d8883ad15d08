#include "data/JSONSerializer.hpp"
#include "data/Pow10Table.hpp"

#include <orlo/Assert.hpp>
#include <orlo/CPUFeatures.hpp>

#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using Orlo::KVTree;

namespace
{
// The one place that decides which skipper a new serializer uses.
bool vectorSkipperAvailable()
{
#if defined(__SSE2__)
    return Orlo::CPUFeatures::hasSSE() && Orlo::CPUFeatures::hasSSE2();
#else
    return false;
#endif
}

bool isWhitespace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

std::size_t jsonWhitespaceRunScalar(const char* text, std::size_t readable)
{
    std::size_t run = 0;
    while (run < readable && isWhitespace(text[run]))
        ++run;
    return run;
}

std::size_t jsonWhitespaceRunVector(const char* text, std::size_t readable)
{
    std::size_t run = 0;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t');
    while (readable - run >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + run));
        const __m128i space = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, blank), _mm_cmpeq_epi8(block, lineFeed)),
            _mm_or_si128(_mm_cmpeq_epi8(block, carriageReturn), _mm_cmpeq_epi8(block, tab)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(space));
        if (mask != 0xFFFFu)
            return run + static_cast<std::size_t>(__builtin_ctz(~mask));
        run += 16;
    }
#endif
    // fewer than 16 bytes left in the storage: finish one byte at a time
    return run + jsonWhitespaceRunScalar(text + run, readable - run);
}

JSONSerializer::JSONSerializer(bool pretty)
    : mCursor(nullptr), mPosition(0), mLength(0), mPretty(pretty)
{
    if (vectorSkipperAvailable())
        mSkipWhitespace = [this] { skipVector(); };
    else
        mSkipWhitespace = [this] { skipScalar(); };
    mInput.clear();
    mCursor = mInput.c_str();
}

void JSONSerializer::advance(std::size_t count)
{
    mCursor += count;
    mPosition += static_cast<std::uint32_t>(count);
    if (mPosition > mLength)
        throw std::runtime_error("Ran into EOF while skipping whitespace");
}

// The bytes that may be read at the cursor: up to and with the terminating NUL of the copy, none once
// the cursor has passed it (then the skip moves nowhere and reports the end).
std::size_t JSONSerializer::readable() const
{
    const char* end = mInput.c_str() + mInput.size() + 1;
    return mCursor < end ? static_cast<std::size_t>(end - mCursor) : 0;
}

void JSONSerializer::skipScalar()
{
    advance(jsonWhitespaceRunScalar(mCursor, readable()));
}

void JSONSerializer::skipVector()
{
    advance(jsonWhitespaceRunVector(mCursor, readable()));
}

bool JSONSerializer::deserialize(KVTree& out, const std::string& text)
{
    if (&text != &mInput)
        mInput = text;
    mCursor = mInput.c_str();
    mPosition = 0;
    mLength = static_cast<std::uint32_t>(mInput.size());
    mDepth = 0;

    skipWhitespace();
    ORLO_CHECK_OR_RETURN(false, peek() != '\0' && mPosition < mLength);
    ORLO_CHECK_OR_RETURN(false, peek() == '{' || peek() == '[');
    if (peek() == '[')
        parseArray(out);
    else
        parseObject(out);
    return true;
}

void JSONSerializer::parseValue(KVTree& node)
{
    switch (peek()) {
    case '"':
        parseString(node);
        break;
    case '[':
        parseArray(node);
        break;
    case 't':
    case 'f':
        parseBool(node);
        break;
    case 'n':
        parseNull(node);
        break;
    case '{':
        parseObject(node);
        break;
    default:
        parseNumber(node);
        break;
    }
}

// Counts one more level of arrays and objects; a reading that throws resets the count with the next text.
void JSONSerializer::enter()
{
    if (++mDepth > kMaxDepth)
        throw std::runtime_error("Arrays and objects nested too deeply");
}

void JSONSerializer::parseObject(KVTree& node)
{
    ORLO_ASSERT(pop() == '{');
    enter();
    node.clear();
    node.setType(KVTree::Type_Map);
    skipWhitespace();
    if (peek() == '}') {
        pop();
        --mDepth;
        return;
    }
    for (;;) {
        ORLO_ASSERT(peek() == '"');
        KVTree member;
        parseKey(member);
        skipWhitespace();
        ORLO_ASSERT(pop() == ':');
        skipWhitespace();
        parseValue(member);
        skipWhitespace();
        node.addChild(std::move(member));
        const char next = pop();
        if (next == '}') {
            --mDepth;
            return;
        }
        if (next != ',')
            throw std::runtime_error("Must be a ',' or '}' after member definition");
        skipWhitespace();
    }
}

void JSONSerializer::parseArray(KVTree& node)
{
    ORLO_ASSERT(pop() == '[');
    enter();
    node.clear();
    node.setType(KVTree::Type_Array);
    skipWhitespace();
    if (peek() == ']') {
        pop();
        --mDepth;
        return;
    }
    for (;;) {
        KVTree element;
        parseValue(element);
        skipWhitespace();
        node.addChild(std::move(element));
        const char next = pop();
        if (next == ']') {
            --mDepth;
            return;
        }
        if (next != ',')
            throw std::runtime_error("Must be a ',' or ']' after member definition");
        skipWhitespace();
    }
}

void JSONSerializer::parseString(KVTree& node)
{
    node.set<std::string>(readString());
}

void JSONSerializer::parseKey(KVTree& node)
{
    node.setName(readString());
}

std::string JSONSerializer::readString()
{
    ORLO_ASSERT(pop() == '"');
    std::string text;
    for (;;) {
        // copy runs of plain bytes at once
        const char* run = mCursor;
        while (static_cast<unsigned char>(*mCursor) >= 0x20 && *mCursor != '"' && *mCursor != '\\')
            ++mCursor;
        if (mCursor != run) {
            text.append(run, static_cast<std::size_t>(mCursor - run));
            mPosition += static_cast<std::uint32_t>(mCursor - run);
        }

        const char c = pop();
        if (c == '"')
            return text;
        if (c == '\\') {
            const char escaped = pop();
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                text += escaped;
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'u':
                throw std::runtime_error("Can't do unicode at the moment");
            default:
                throw std::runtime_error("Unknown escape character");
            }
        } else if (c == '\0') {
            throw std::runtime_error("EOF While parsing string");
        } else {
            throw std::runtime_error("Invalid unescaped character in string");
        }
    }
}

void JSONSerializer::parseBool(KVTree& node)
{
    ORLO_ASSERT(peek() == 't' || peek() == 'f');
    const bool value = peek() == 't';
    for (const char* word = value ? "true" : "false"; *word != '\0'; ++word)
        if (pop() != *word)
            throw std::runtime_error("Failed to parse boolean");
    node.set<bool>(value);
}

void JSONSerializer::parseNull(KVTree& node)
{
    ORLO_ASSERT(pop() == 'n');
    for (const char* rest = "ull"; *rest != '\0'; ++rest)
        if (pop() != *rest)
            throw std::runtime_error("Failed to parse null");
    node.clear();
}

void JSONSerializer::parseNumber(KVTree& node)
{
    const bool minus = peek() == '-';
    if (minus)
        pop();
    if (!isDigit(peek()))
        throw std::runtime_error("Expected a number value");

    // The integer part grows in 32 bits, then 64 bits, then as a double. A bound is the largest
    // value that may still take another digit, up to the last digit given with it.
    const std::uint32_t bound32 = minus ? 214748364u : 429496729u;
    const std::uint64_t bound64 = minus ? 922337203685477580ull : 1844674407370955161ull;
    const char lastDigit = minus ? '8' : '5';
    enum { Int32, Int64, Real } stage = Int32;
    std::uint32_t i32 = 0;
    std::uint64_t i64 = 0;
    double d = 0.0;
    int decimalExponent = 0;

    while (isDigit(peek())) {
        const char digit = peek();
        if (stage == Int32) {
            if (i32 >= bound32 && !(i32 == bound32 && digit <= lastDigit)) {
                stage = Int64;
                i64 = i32;
                continue;
            }
            i32 = i32 * 10u + static_cast<std::uint32_t>(digit - '0');
        } else if (stage == Int64) {
            if (i64 >= bound64 && !(i64 == bound64 && digit <= lastDigit)) {
                stage = Real;
                d = static_cast<double>(i64);
                continue;
            }
            i64 = i64 * 10u + static_cast<std::uint64_t>(digit - '0');
        } else {
            if (d >= 1e307)
                throw std::runtime_error("Numerical value too large to be stored");
            d = d * 10.0 + (digit - '0');
        }
        pop();
    }

    auto toReal = [&] {
        if (stage == Int32)
            d = static_cast<double>(i32);
        else if (stage == Int64)
            d = static_cast<double>(i64);
        stage = Real;
    };

    if (peek() == '.') {
        toReal();
        pop();
        if (!isDigit(peek()))
            throw std::runtime_error("Decimal value needs at least one digit in fraction part");
        int taken = 0;
        while (isDigit(peek())) {
            const char digit = pop();
            // Past 16 digits, or once the value is this large, further digits are below its precision;
            // taking them could only push the value past the range of a double.
            if (taken < 16 && d < 1e307) {
                d = d * 10.0 + (digit - '0');
                --decimalExponent;
                ++taken;
            }
        }
    }

    if (peek() == 'e' || peek() == 'E') {
        toReal();
        pop();
        bool negativeExponent = false;
        if (peek() == '+' || peek() == '-')
            negativeExponent = pop() == '-';
        if (!isDigit(peek()))
            throw std::runtime_error("Need at least one digit in exponent");
        int exponent = 0;
        while (isDigit(peek())) {
            exponent = exponent * 10 + (pop() - '0');
            if (exponent >= 309)
                throw std::runtime_error("Too large exponent in numerical value");
        }
        decimalExponent += negativeExponent ? -exponent : exponent;
    }

    if (stage == Real) {
        d *= Pow10(decimalExponent);
        node.set<double>(minus ? -d : d);
        return;
    }
    const std::uint64_t magnitude = stage == Int32 ? i32 : i64;
    const std::uint64_t intLimit = minus ? 2147483648ull : 2147483647ull;
    if (magnitude <= intLimit) {
        const std::int64_t value = minus ? -static_cast<std::int64_t>(magnitude)
                                         : static_cast<std::int64_t>(magnitude);
        node.set<int>(static_cast<int>(value));
        return;
    }
    // Beyond the 32 bits an Int holds: the nearest double, never a wrapped integer.
    d = static_cast<double>(magnitude);
    node.set<double>(minus ? -d : d);
}

double JSONSerializer::Pow10(int n)
{
    ORLO_ASSERT(n <= 308);
    if (n < -308)
        return 0.0;
    return kPow10Table[n + 308];
}
