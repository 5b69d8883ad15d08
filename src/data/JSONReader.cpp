#include "data/JSONNumbers.hpp"
#include "data/JSONSerializer.hpp"
#include "data/Pow10Table.hpp"

#include <orlo/Assert.hpp>
#include <orlo/CPUFeatures.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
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
// The value of each byte as a hex digit, -1 for a byte that is none.
struct HexDigitValues
{
    signed char value[256];
    constexpr HexDigitValues() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                       : -1);
    }
};
constexpr HexDigitValues kHexDigits;

// The value of the four hex digits at `p`, which then points past them. The four bytes are looked at
// together: a NUL among them is either inside the text or its end, which the copy's padding follows.
unsigned readHex4(const char*& p)
{
    const auto digit = [p](int i) { return static_cast<int>(kHexDigits.value[static_cast<unsigned char>(p[i])]); };
    const int a = digit(0), b = digit(1), c = digit(2), d = digit(3);
    if ((a | b | c | d) < 0)
        throw std::runtime_error("Expected four hex digits after \\u");
    p += 4;
    return static_cast<unsigned>(a << 12 | b << 8 | c << 4 | d);
}

// Decodes the escape whose hex digits start at `p` ("\u" already read) and writes the character as
// UTF-8 (1 to 4 bytes) at `out`; returns the end of what it wrote. A character beyond the first 65536
// comes as a high surrogate escape followed by a low one.
char* writeUnicodeEscape(const char*& p, char* out)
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
    if (code < 0x80u) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800u) {
        *out++ = static_cast<char>(0xC0u | (code >> 6));
        *out++ = static_cast<char>(0x80u | (code & 0x3Fu));
    } else if (code < 0x10000u) {
        *out++ = static_cast<char>(0xE0u | (code >> 12));
        *out++ = static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
        *out++ = static_cast<char>(0x80u | (code & 0x3Fu));
    } else {
        *out++ = static_cast<char>(0xF0u | (code >> 18));
        *out++ = static_cast<char>(0x80u | ((code >> 12) & 0x3Fu));
        *out++ = static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
        *out++ = static_cast<char>(0x80u | (code & 0x3Fu));
    }
    return out;
}

// The first byte at `p` that ends a plain run inside a string: a double quote, a backslash or a byte
// below 0x20 (the terminating NUL included). The text's copy carries kPadding bytes after its NUL,
// so a 16-byte load that starts at or before the NUL stays inside the storage.
const char* plainRunEnd(const char* p)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    for (;; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
            _mm_cmpeq_epi8(_mm_min_epu8(block, control), block));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask != 0)
            return p + __builtin_ctz(mask);
    }
#else
    while (static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\')
        ++p;
    return p;
#endif
}

// The number of set bits, few here: one step for each (the baseline instruction set has no popcnt).
std::size_t setBits(unsigned mask)
{
    std::size_t count = 0;
    for (; mask != 0; mask &= mask - 1u)
        ++count;
    return count;
}

// When the array that opens at `p` holds no string and no container, true with `count` its number
// of elements if it has any; false otherwise (or when unsure). The scan stops at the first double
// quote, bracket, brace or NUL, so it never passes the text's end and its padding covers the loads.
bool flatArrayLength(const char* p, std::size_t& count)
{
    std::size_t commas = 0;
    ++p;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i close = _mm_set1_epi8(']');
    const __m128i open = _mm_set1_epi8('[');
    const __m128i brace = _mm_set1_epi8('{');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i nul = _mm_setzero_si128();
    for (;; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned commaMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, close), _mm_cmpeq_epi8(block, open)),
                                      _mm_or_si128(_mm_cmpeq_epi8(block, brace), _mm_cmpeq_epi8(block, quote))),
                         _mm_cmpeq_epi8(block, nul))));
        if (stop != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
            commas += setBits(commaMask & ((1u << at) - 1u));
            p += at;
            break;
        }
        commas += setBits(commaMask);
    }
#else
    for (; *p != ']' && *p != '[' && *p != '{' && *p != '"' && *p != '\0'; ++p)
        commas += *p == ',';
#endif
    count = commas + 1;
    return *p == ']';
}

// What a significand is multiplied by to take a run of 0 to 8 more digits.
constexpr std::uint64_t kRunScale[9] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u};

// The number of digits, up to `most` (at most 8), that start at `p`; `value` is the number they
// write. The eight bytes at `p` are loaded together; the copy's padding keeps them in its storage.
unsigned digitRun(const char* p, unsigned most, std::uint64_t& value)
{
    std::uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    // a digit's byte less '0' is below 10, any other byte's is 10 or more (or wraps to 0x80 and
    // more); a borrow or carry between bytes starts only at a byte that is no digit, so the first
    // such byte (the lowest in memory order) is always found
    const std::uint64_t offsets = bytes - 0x3030303030303030u;
    const std::uint64_t others = (offsets | (offsets + 0x7676767676767676u)) & 0x8080808080808080u;
    unsigned count = others == 0 ? 8u : static_cast<unsigned>(__builtin_ctzll(others)) / 8u;
    if (count > most)
        count = most;
    if (count == 0) {
        value = 0;
        return 0;
    }
    // the digits to the top bytes, the rest zeros in front of them (the first byte in memory is
    // the most significant digit), then pairs, fours and all eight
    std::uint64_t digits = offsets << (8u * (8u - count));
    digits = digits * 10u + (digits >> 8);
    digits = (((digits & 0x000000FF000000FFu) * (100u + (1000000ull << 32))) +
              (((digits >> 16) & 0x000000FF000000FFu) * (1u + (10000ull << 32)))) >>
             32;
    value = digits;
    return count;
}

constexpr std::size_t kPadding = 16;
// Past this many pending slots, a reading gives their storage back instead of keeping it for the next.
constexpr std::size_t kPendingKept = std::size_t{1} << 16;
// The same for the bytes of the longest string with escapes.
constexpr std::size_t kDecodedKept = std::size_t{1} << 16;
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
    : mSkipWhitespace(vectorSkipperAvailable() ? jsonWhitespaceRunVector : jsonWhitespaceRunScalar),
      mCursor(nullptr), mPosition(0), mLength(0), mPretty(pretty)
{
    mInput.assign(kPadding, '\0');
    mCursor = mInput.c_str();
}

void JSONSerializer::advance(std::size_t count)
{
    mCursor += count;
    mPosition += static_cast<std::uint32_t>(count);
    if (mPosition > mLength)
        throw std::runtime_error("Ran into EOF while skipping whitespace");
}

// The bytes that may be read at the cursor: up to the end of the copy's storage, none once the
// cursor has passed it (then the skip moves nowhere and reports the end).
std::size_t JSONSerializer::readable() const
{
    const char* end = mInput.c_str() + mInput.size() + 1;
    return mCursor < end ? static_cast<std::size_t>(end - mCursor) : 0;
}

void JSONSerializer::skipRun()
{
    advance(mSkipWhitespace(mCursor, readable()));
}

bool JSONSerializer::deserialize(KVTree& out, const std::string& text)
{
    // The copy ends with NUL bytes after the text's own, which no rule reads beyond.
    mInput.reserve(text.size() + kPadding);
    mInput.assign(text);
    mInput.append(kPadding, '\0');
    mCursor = mInput.c_str();
    mPosition = 0;
    mLength = static_cast<std::uint32_t>(text.size());
    mDepth = 0;
    mTop = 0;
    mComplete = 0;

    skipWhitespace();
    ORLO_CHECK_OR_RETURN(false, peek() != '\0' && mPosition < mLength);
    ORLO_CHECK_OR_RETURN(false, peek() == '{' || peek() == '[');
    const bool array = peek() == '[';
    out.clear();
    out.mType = array ? KVTree::Type_Array : KVTree::Type_Map;
    std::size_t count = 0;
    try {
        count = array ? parseArray() : parseObject();
    } catch (...) {
        // the root keeps its children that were complete; the one being read goes
        adopt(out, 0, mComplete);
        mPending.clear();
        throw;
    }
    adopt(out, 0, count);
    if (mPending.size() > kPendingKept)
        std::vector<KVTree>().swap(mPending);
    if (mDecoded.size() > kDecodedKept)
        std::string().swap(mDecoded);
    return true;
}

// The pending node at `slot`, made when the reading reaches a slot for the first time. A node taken
// by its container is left Null and unnamed, ready for the next value.
KVTree& JSONSerializer::pending(std::size_t slot)
{
    while (mPending.size() <= slot)
        mPending.emplace_back();
    return mPending[slot];
}

// Moves the `count` pending nodes from `first` on into `node`'s children, in one allocation.
void JSONSerializer::adopt(KVTree& node, std::size_t first, std::size_t count)
{
    const auto begin = mPending.begin() + static_cast<std::ptrdiff_t>(first);
    node.mChildren.assign(std::make_move_iterator(begin),
                          std::make_move_iterator(begin + static_cast<std::ptrdiff_t>(count)));
}

void JSONSerializer::parseValue(std::size_t slot)
{
    switch (peek()) {
    case '"':
        parseString(mPending[slot]);
        break;
    case '[': {
        std::size_t count;
        if (flatArrayLength(mCursor, count)) {
            parseFlatArray(mPending[slot], count);
            break;
        }
        count = parseArray();
        KVTree& node = mPending[slot];
        node.mType = KVTree::Type_Array;
        adopt(node, slot + 1, count);
        break;
    }
    case '{': {
        const std::size_t count = parseObject();
        KVTree& node = mPending[slot];
        node.mType = KVTree::Type_Map;
        adopt(node, slot + 1, count);
        break;
    }
    default:
        parseScalar(mPending[slot]);
        break;
    }
}

// A value that is neither a string nor a container, read into the fresh node `node`.
void JSONSerializer::parseScalar(KVTree& node)
{
    switch (peek()) {
    case 't':
    case 'f':
        parseBool(node);
        break;
    case 'n':
        parseNull(node);
        break;
    default:
        parseNumber(node);
        break;
    }
}

// An array that flatArrayLength found to hold `count` numbers, booleans and nulls: the elements
// are read straight into `node`, reserved once. Reading them touches no pending node, so `node`
// stays in place meanwhile; after a throw it is dropped with every pending node.
void JSONSerializer::parseFlatArray(KVTree& node, std::size_t count)
{
    ORLO_ASSERT(pop() == '[');
    enter();
    node.mType = KVTree::Type_Array;
    if (closesEmpty(']'))
        return;
    node.mChildren.reserve(count);
    for (;;) {
        node.mChildren.emplace_back();
        parseScalar(node.mChildren.back());
        skipWhitespace();
        if (closesAfterValue(']'))
            break;
    }
    --mDepth;
}

// Counts one more level of arrays and objects; a reading that throws resets the count with the next text.
void JSONSerializer::enter()
{
    if (++mDepth > kMaxDepth)
        throw std::runtime_error("Arrays and objects nested too deeply");
}

// After '[' or '{': true, with the closing byte taken, when the container is empty.
bool JSONSerializer::closesEmpty(char close)
{
    skipWhitespace();
    if (peek() != close)
        return false;
    pop();
    --mDepth;
    return true;
}

// After a member or element: true when `close` ends the container, false after a ',' (and the
// whitespace after it); any other byte throws.
bool JSONSerializer::closesAfterValue(char close)
{
    const char next = pop();
    if (next == close)
        return true;
    if (next != ',')
        throw std::runtime_error(close == '}' ? "Must be a ',' or '}' after member definition"
                                              : "Must be a ',' or ']' after member definition");
    skipWhitespace();
    return false;
}

// Reads the object at the cursor; its members are the pending nodes from mTop on, and the result is
// their count. A throw leaves in mComplete the count of members complete at the outermost level.
std::size_t JSONSerializer::parseObject()
{
    ORLO_ASSERT(pop() == '{');
    enter();
    if (closesEmpty('}'))
        return 0;
    const std::size_t first = mTop;
    std::size_t count = 0;
    try {
        for (;;) {
            ORLO_ASSERT(peek() == '"');
            const std::size_t slot = first + count;
            readString(pending(slot).mName);
            skipWhitespace();
            ORLO_ASSERT(pop() == ':');
            skipWhitespace();
            mTop = slot + 1;
            parseValue(slot);
            skipWhitespace();
            ++count;
            if (mPending[slot].mName.empty()) {
                // what adding an unnamed member to an object gives: the check's text, the warning
                // and the name "#" with the member's number
                KVTree object;
                object.setType(KVTree::Type_Map);
                object.addChild(KVTree());
                mPending[slot].mName = "#" + std::to_string(count);
            }
            if (closesAfterValue('}'))
                break;
        }
    } catch (...) {
        mComplete = count;
        throw;
    }
    --mDepth;
    return count;
}

// Reads the array at the cursor like parseObject, with elements in place of members.
std::size_t JSONSerializer::parseArray()
{
    ORLO_ASSERT(pop() == '[');
    enter();
    if (closesEmpty(']'))
        return 0;
    const std::size_t first = mTop;
    std::size_t count = 0;
    try {
        for (;;) {
            const std::size_t slot = first + count;
            pending(slot);
            mTop = slot + 1;
            parseValue(slot);
            skipWhitespace();
            ++count;
            if (closesAfterValue(']'))
                break;
        }
    } catch (...) {
        mComplete = count;
        throw;
    }
    --mDepth;
    return count;
}

// `node` is a fresh pending node: Null, perhaps named, so the value goes in without clearing.
void JSONSerializer::parseString(KVTree& node)
{
    std::string* text = new std::string;
    node.mType = KVTree::Type_String;
    node.mValue.s = text;
    readString(*text);
}

// Appends the text of the quoted string at the cursor to `text`.
void JSONSerializer::readString(std::string& text)
{
    ORLO_ASSERT(pop() == '"');
    const char* run = mCursor;
    const char* p = plainRunEnd(run);
    if (*p == '"') {
        // nothing to decode: the text as it stands, in one allocation
        text.append(run, static_cast<std::size_t>(p - run));
        ++p;
    } else {
        // Escapes are decoded into mDecoded, which keeps its storage between strings, and the
        // result is appended once. No escape writes more bytes than it takes.
        std::size_t used = 0;
        for (;;) {
            const std::size_t length = static_cast<std::size_t>(p - run);
            // room for the run and the longest character an escape writes
            if (mDecoded.size() < used + length + 4)
                mDecoded.resize(std::max(2 * mDecoded.size(), used + length + 4));
            char* out = &mDecoded[used];
            std::memcpy(out, run, length);
            out += length;
            const char c = *p++;
            if (c == '"') {
                used = static_cast<std::size_t>(out - mDecoded.data());
                break;
            }
            if (c == '\\') {
                const char escaped = *p++;
                switch (escaped) {
                case '"':
                case '\\':
                case '/':
                    *out++ = escaped;
                    break;
                case 'b':
                    *out++ = '\b';
                    break;
                case 'f':
                    *out++ = '\f';
                    break;
                case 'n':
                    *out++ = '\n';
                    break;
                case 'r':
                    *out++ = '\r';
                    break;
                case 't':
                    *out++ = '\t';
                    break;
                case 'u':
                    out = writeUnicodeEscape(p, out);
                    break;
                default:
                    throw std::runtime_error("Unknown escape character");
                }
            } else if (c == '\0') {
                throw std::runtime_error("EOF While parsing string");
            } else {
                throw std::runtime_error("Invalid unescaped character in string");
            }
            used = static_cast<std::size_t>(out - mDecoded.data());
            run = p;
            p = plainRunEnd(p);
        }
        text.append(mDecoded.data(), used);
    }
    mPosition += static_cast<std::uint32_t>(p - mCursor);
    mCursor = p;
}

void JSONSerializer::parseBool(KVTree& node)
{
    ORLO_ASSERT(peek() == 't' || peek() == 'f');
    const bool value = peek() == 't';
    for (const char* word = value ? "true" : "false"; *word != '\0'; ++word)
        if (pop() != *word)
            throw std::runtime_error("Failed to parse boolean");
    node.mType = KVTree::Type_Bool;
    node.mValue.b = value;
}

void JSONSerializer::parseNull(KVTree& node)
{
    ORLO_ASSERT(pop() == 'n');
    for (const char* rest = "ull"; *rest != '\0'; ++rest)
        if (pop() != *rest)
            throw std::runtime_error("Failed to parse null");
    // a fresh pending node is already Null
    static_cast<void>(node);
}

void JSONSerializer::parseNumber(KVTree& node)
{
    const char* p = mCursor;
    const bool minus = *p == '-';
    if (minus)
        ++p;
    if (!isDigit(*p))
        throw std::runtime_error("Expected a number value");

    // The significant digits (from the first non-zero one) gather in `head`; `digits` counts them,
    // and past 19 (where `head` no longer holds them all) the value goes the exact way through its text.
    const char* integer = p;
    while (*p == '0')
        ++p;
    const char* significant = p;
    std::uint64_t head = 0;
    for (std::uint64_t value;;) {
        const unsigned count = digitRun(p, 8u, value);
        head = head * kRunScale[count] + value;
        p += count;
        if (count < 8u)
            break;
    }
    int digits = static_cast<int>(p - significant);
    // an integer part of 308 significant digits is 1e307 or more: another digit cannot be stored
    if (digits > 308)
        throw std::runtime_error("Numerical value too large to be stored");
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
        const char* counted = fraction;
        if (digits == 0)
            while (*p == '0' && p - fraction < 16)
                ++p;
        const char* taken = p;
        // up to eight digits a step while they fit in the 16
        for (std::uint64_t value;;) {
            const unsigned room = 16u - static_cast<unsigned>(p - fraction);
            const unsigned count = digitRun(p, room < 8u ? room : 8u, value);
            head = head * kRunScale[count] + value;
            p += count;
            if (count < 8u || count == room)
                break;
        }
        digits += static_cast<int>(p - taken);
        fractionCount = static_cast<std::size_t>(p - counted);
        while (isDigit(*p))
            ++p;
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
            node.mType = KVTree::Type_Int;
            node.mValue.i = static_cast<std::int32_t>(value);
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
    node.mType = KVTree::Type_Double;
    node.mValue.d = minus ? -d : d;
}

double JSONSerializer::Pow10(int n)
{
    ORLO_ASSERT(n <= 308);
    if (n < -308)
        return 0.0;
    return kPow10Table[n + 308];
}
