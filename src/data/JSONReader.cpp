#include "data/JSONSerializer.hpp"
#include "data/Pow10Table.hpp"

#include <orlo/Assert.hpp>
#include <orlo/CPUFeatures.hpp>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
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
// The double nearest to `significand` times 10 to the `exponent`, when a short way is sure of it.
bool nearestDoubleFast(std::uint64_t significand, int exponent, double& result)
{
    // Both factors exact as doubles: one correctly rounded operation.
    if (significand <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        const double s = static_cast<double>(significand);
        result = exponent >= 0 ? s * kPow10Table[308 + exponent] : s / kPow10Table[308 - exponent];
        return true;
    }
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
    // With a 64-bit significand both factors are still exact up to 10^27, so the one operation is
    // within half a unit of the 64-bit result. Rounding that to 53 bits gives the nearest double
    // unless the result is itself a midpoint between two doubles (its 11 extra bits are 10000000000):
    // only then could the exact value lie on the other side.
    if (exponent >= -27 && exponent <= 27) {
        static const auto powers = [] {
            std::array<long double, 28> table{};
            table[0] = 1.0L;
            for (std::size_t n = 1; n < table.size(); ++n)
                table[n] = table[n - 1] * 10.0L;
            return table;
        }();
        const long double s = static_cast<long double>(significand);
        const long double wide = exponent >= 0 ? s * powers[static_cast<std::size_t>(exponent)]
                                               : s / powers[static_cast<std::size_t>(-exponent)];
        std::uint64_t bits;
        std::memcpy(&bits, &wide, sizeof bits);
        if ((bits & 0x7FFu) == 0x400u)
            return false;
        result = static_cast<double>(wide);
        return true;
    }
#endif
    return false;
}

// The exact way: the significant digits and the exponent as a text for the standard conversion,
// which rounds to nearest for any number of digits. Beyond the largest double it gives infinity.
double nearestDoubleOfText(const char* integer, std::size_t integerCount, const char* fraction,
                           std::size_t fractionCount, int exponent)
{
    // up to 308 integer digits (leading zeros dropped), 16 fraction digits and an exponent
    char text[400];
    while (integerCount > 0 && *integer == '0') {
        ++integer;
        --integerCount;
    }
    std::memcpy(text, integer, integerCount);
    std::memcpy(text + integerCount, fraction, fractionCount);
    std::size_t length = integerCount + fractionCount;
    text[length++] = 'e';
    length += static_cast<std::size_t>(std::snprintf(text + length, sizeof text - length, "%d", exponent));
    double result = 0.0;
    const std::from_chars_result read = std::from_chars(text, text + length, result);
    if (read.ec == std::errc::result_out_of_range)
        result = HUGE_VAL;
    return result;
}
// The value of the four hex digits at `p`, which then points past them. A NUL ends the text, so the
// reading never passes it.
unsigned readHex4(const char*& p)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i, ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            throw std::runtime_error("Expected four hex digits after \\u");
        value = value * 16u + digit;
    }
    return value;
}

// Decodes the escape whose hex digits start at `p` ("\u" already read) and appends the character
// as UTF-8. A character beyond the first 65536 comes as a high surrogate escape followed by a low one.
void appendUnicodeEscape(const char*& p, std::string& text)
{
    unsigned code = readHex4(p);
    if (code >= 0xDC00u && code <= 0xDFFFu)
        throw std::runtime_error("Low surrogate escape without a high surrogate before it");
    if (code >= 0xD800u && code <= 0xDBFFu) {
        if (p[0] != '\\' || p[1] != 'u')
            throw std::runtime_error("High surrogate escape not followed by a low surrogate escape");
        p += 2;
        const unsigned low = readHex4(p);
        if (low < 0xDC00u || low > 0xDFFFu)
            throw std::runtime_error("High surrogate escape not followed by a low surrogate escape");
        code = 0x10000u + ((code - 0xD800u) << 10) + (low - 0xDC00u);
    }
    char bytes[4];
    std::size_t count;
    if (code < 0x80u) {
        bytes[0] = static_cast<char>(code);
        count = 1;
    } else if (code < 0x800u) {
        bytes[0] = static_cast<char>(0xC0u | (code >> 6));
        bytes[1] = static_cast<char>(0x80u | (code & 0x3Fu));
        count = 2;
    } else if (code < 0x10000u) {
        bytes[0] = static_cast<char>(0xE0u | (code >> 12));
        bytes[1] = static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
        bytes[2] = static_cast<char>(0x80u | (code & 0x3Fu));
        count = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0u | (code >> 18));
        bytes[1] = static_cast<char>(0x80u | ((code >> 12) & 0x3Fu));
        bytes[2] = static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
        bytes[3] = static_cast<char>(0x80u | (code & 0x3Fu));
        count = 4;
    }
    text.append(bytes, count);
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
            case 'u': {
                const char* after = mCursor;
                appendUnicodeEscape(after, text);
                mPosition += static_cast<std::uint32_t>(after - mCursor);
                mCursor = after;
                break;
            }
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
    const char* p = mCursor;
    const bool minus = *p == '-';
    if (minus)
        ++p;
    if (!isDigit(*p))
        throw std::runtime_error("Expected a number value");

    // The significant digits (from the first non-zero one) gather in `head` while 19 fit; `digits`
    // counts them all, so a longer significand goes the exact way through its text.
    std::uint64_t head = 0;
    int digits = 0;
    const auto take = [&](char digit) {
        if (digits == 0 && digit == '0')
            return;
        if (digits < 19)
            head = head * 10u + static_cast<std::uint64_t>(digit - '0');
        ++digits;
    };

    const char* integer = p;
    for (; isDigit(*p); ++p) {
        // an integer part of 308 significant digits is 1e307 or more: another digit cannot be stored
        if (digits >= 308)
            throw std::runtime_error("Numerical value too large to be stored");
        take(*p);
    }
    const std::size_t integerCount = static_cast<std::size_t>(p - integer);
    bool real = false;
    int exponent = 0;

    const char* fraction = p;
    std::size_t fractionCount = 0;
    if (*p == '.') {
        real = true;
        fraction = ++p;
        if (!isDigit(*p))
            throw std::runtime_error("Decimal value needs at least one digit in fraction part");
        // the first 16 fraction digits count; later ones are read and dropped
        for (; isDigit(*p); ++p) {
            if (fractionCount < 16) {
                take(*p);
                ++fractionCount;
            }
        }
        exponent = -static_cast<int>(fractionCount);
    }

    if (*p == 'e' || *p == 'E') {
        real = true;
        ++p;
        bool negativeExponent = false;
        if (*p == '+' || *p == '-')
            negativeExponent = *p++ == '-';
        if (!isDigit(*p))
            throw std::runtime_error("Need at least one digit in exponent");
        int written = 0;
        for (; isDigit(*p); ++p) {
            written = written * 10 + (*p - '0');
            if (written >= 309)
                throw std::runtime_error("Too large exponent in numerical value");
        }
        exponent += negativeExponent ? -written : written;
    }
    mPosition += static_cast<std::uint32_t>(p - mCursor);
    mCursor = p;

    if (!real && digits <= 10) {
        const std::uint64_t intLimit = minus ? 2147483648ull : 2147483647ull;
        if (head <= intLimit) {
            const std::int64_t value = minus ? -static_cast<std::int64_t>(head) : static_cast<std::int64_t>(head);
            node.set<int>(static_cast<int>(value));
            return;
        }
    }
    // Beyond the 32 bits an Int holds, an integer is the nearest double, never a wrapped integer.
    double d = 0.0;
    // a power of ten below 1e-308 counts as 0, whatever the digits
    if (digits != 0 && exponent >= -308) {
        if (digits > 19 || !nearestDoubleFast(head, exponent, d))
            d = nearestDoubleOfText(integer, integerCount, fraction, fractionCount, exponent);
    }
    node.set<double>(minus ? -d : d);
}

double JSONSerializer::Pow10(int n)
{
    ORLO_ASSERT(n <= 308);
    if (n < -308)
        return 0.0;
    return kPow10Table[n + 308];
}
