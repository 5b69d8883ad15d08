#include "data/JSONSerializer.hpp"

#include <emmintrin.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

using Orlo::KVTree;

namespace
{
__extension__ typedef unsigned __int128 u128;

// 10 to the n for n in [0, 22), the largest that times a 53-bit significand still fits 128 bits.
struct Powers
{
    u128 value[22];
    constexpr Powers() : value()
    {
        value[0] = 1;
        for (int n = 1; n < 22; ++n)
            value[n] = value[n - 1] * 10;
    }
};
constexpr Powers kPowers;

const char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                           "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                           "8081828384858687888990919293949596979899";

// A positive finite double rounded to 6 significant digits: digits * 10^(exponent - 5), with digits
// in [100000, 999999], rounded to nearest with ties to even on the exact binary value, as printf
// rounds. False for magnitudes the integer arithmetic below does not cover (below 2^-50, from 2^63
// up, subnormals); those take the library's own general formatting.
bool roundToSixDigits(std::uint64_t bits, std::uint32_t& digits, int& exponent)
{
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0)
        return false;
    const int binary = biased - 1023; // the value lies in [2^binary, 2^(binary + 1))
    if (binary < -50 || binary > 62)
        return false;
    const std::uint64_t significand = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int shift = 52 - binary; // value = significand / 2^shift

    // floor(binary * log10(2)), exact over this range, is the decimal exponent or one below it
    int decimal = (binary * 78913) >> 18;
    std::uint64_t rounded = 0;
    for (;;) {
        const int scale = 5 - decimal;
        bool up = false;
        bool tie = false;
        if (scale >= 0) {
            // value * 10^scale = product / 2^shift exactly; shift lies in [33, 102]
            const u128 product = u128(significand) * kPowers.value[scale];
            rounded = static_cast<std::uint64_t>(product >> shift);
            const u128 rest = product & ((u128(1) << shift) - 1);
            const u128 half = u128(1) << (shift - 1);
            up = rest > half;
            tie = rest == half;
        } else {
            // value / 10^-scale: the integer part divided, then the remainder with the fraction bits
            const std::uint64_t whole = shift > 0 ? significand >> shift : significand << -shift;
            const bool fraction = shift > 0 && (significand & ((std::uint64_t(1) << shift) - 1)) != 0;
            const std::uint64_t divisor = static_cast<std::uint64_t>(kPowers.value[-scale]);
            rounded = whole / divisor;
            const std::uint64_t rest = whole % divisor;
            const std::uint64_t half = divisor / 2;
            up = rest > half || (rest == half && fraction);
            tie = rest == half && !fraction;
        }
        if (rounded >= 1000000) {
            ++decimal; // the estimate was one below
            continue;
        }
        if (up || (tie && (rounded & 1) != 0))
            ++rounded;
        break;
    }
    if (rounded == 1000000) {
        rounded = 100000;
        ++decimal;
    }
    digits = static_cast<std::uint32_t>(rounded);
    exponent = decimal;
    return true;
}

// The finite double as the "%.6g" conversion writes it in the C locale; `out` holds 24 bytes.
char* writeDouble(char* out, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    bits &= ~(std::uint64_t(1) << 63);
    if (bits == 0) {
        if (negative)
            *out++ = '-';
        *out++ = '0';
        return out;
    }
    std::uint32_t digits;
    int exponent;
    if (!roundToSixDigits(bits, digits, exponent))
        return std::to_chars(out, out + 24, value, std::chars_format::general, 6).ptr;

    if (negative)
        *out++ = '-';
    char text[6];
    std::memcpy(text, kDigitPairs + 2 * (digits / 10000), 2);
    std::memcpy(text + 2, kDigitPairs + 2 * (digits / 100 % 100), 2);
    std::memcpy(text + 4, kDigitPairs + 2 * (digits % 100), 2);
    int count = 6; // significant digits once trailing zeros are dropped
    while (text[count - 1] == '0')
        --count;

    if (exponent >= -4 && exponent < 6) {
        if (exponent < 0) {
            *out++ = '0';
            *out++ = '.';
            for (int zero = -1; zero > exponent; --zero)
                *out++ = '0';
            std::memcpy(out, text, static_cast<std::size_t>(count));
            return out + count;
        }
        const int whole = exponent + 1;
        if (count <= whole) {
            std::memcpy(out, text, static_cast<std::size_t>(whole)); // the zeros dropped come back
            return out + whole;
        }
        std::memcpy(out, text, static_cast<std::size_t>(whole));
        out += whole;
        *out++ = '.';
        std::memcpy(out, text + whole, static_cast<std::size_t>(count - whole));
        return out + (count - whole);
    }

    *out++ = text[0];
    if (count > 1) {
        *out++ = '.';
        std::memcpy(out, text + 1, static_cast<std::size_t>(count - 1));
        out += count - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    // the magnitudes rounded here keep the exponent within two digits
    const int magnitude = exponent < 0 ? -exponent : exponent;
    std::memcpy(out, kDigitPairs + 2 * magnitude, 2);
    return out + 2;
}

// For each byte: 0 when a string holds it as it is, else the letter of its escape ('u' for \u00XX).
struct EscapeTable
{
    char letter[256];
    constexpr EscapeTable() : letter()
    {
        for (int c = 0; c < 0x20; ++c)
            letter[c] = 'u';
        const char pairs[][2] = {{'"', '"'},  {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                 {'\n', 'n'}, {'\r', 'r'},  {'\t', 't'}};
        for (const auto& pair : pairs)
            letter[static_cast<unsigned char>(pair[0])] = pair[1];
    }
};
constexpr EscapeTable kEscapes;

// A line end and the blanks of 64 levels of indentation.
constexpr int kIndentLevels = 64;
const char kLineAndBlanks[] = "\n                                                                "
                              "                                                                ";
static_assert(sizeof kLineAndBlanks == 2 + 2 * kIndentLevels, "one line end, two blanks a level");
} // namespace

// One pass over a tree into a growing text, written through a raw cursor: every token is stored
// in place, names and texts are read where the tree keeps them.
class JSONSerializer::Writer
{
public:
    Writer() { grow(0, 4096); }

    template <bool Pretty> void writeRoot(const KVTree& tree)
    {
        // the root writes its name when it has one: not a document then, but what the tree holds
        if (!tree.mName.empty())
            writeName<Pretty>(tree.mName);
        writeValue<Pretty>(tree, 0);
    }

    std::string finish()
    {
        mText.resize(static_cast<std::size_t>(mAt - mText.data()));
        return std::move(mText);
    }

private:
    // A cursor with at least `size` writable bytes, valid until the next call.
    char* room(std::size_t size)
    {
        if (static_cast<std::size_t>(mEnd - mAt) < size)
            grow(static_cast<std::size_t>(mAt - mText.data()), size);
        return mAt;
    }

    void grow(std::size_t used, std::size_t size)
    {
        std::size_t capacity = mText.size() * 2;
        if (capacity < used + size)
            capacity = used + size;
        mText.resize(capacity);
        mAt = mText.data() + used;
        mEnd = mText.data() + mText.size();
    }

    void append(const char* data, std::size_t size)
    {
        char* at = room(size);
        std::memcpy(at, data, size);
        mAt = at + size;
    }

    void put(char c)
    {
        char* at = room(1);
        *at = c;
        mAt = at + 1;
    }

    // A line end and the blanks of `depth` levels.
    void writeLine(int depth)
    {
        int levels = depth < kIndentLevels ? depth : kIndentLevels;
        append(kLineAndBlanks, 1 + 2 * static_cast<std::size_t>(levels));
        for (depth -= levels; depth > 0; depth -= levels) {
            levels = depth < kIndentLevels ? depth : kIndentLevels;
            append(kLineAndBlanks + 1, 2 * static_cast<std::size_t>(levels));
        }
    }

    template <bool Pretty> void writeName(const std::string& name)
    {
        if (Pretty)
            writeString(name, ": ", 2);
        else
            writeString(name, ":", 1);
    }

    // A quoted, escaped copy of `text`, followed by `suffix` (a name's colon).
    void writeString(const std::string& text, const char* suffix, std::size_t suffixSize)
    {
        const char* in = text.data();
        const char* const end = in + text.size();
        // the text, two quotes and the suffix; each escape asks for its own extra room
        char* out = room(text.size() + 2 + suffixSize);
        *out++ = '"';
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i control = _mm_set1_epi8(0x1f);
        for (;;) {
            // blocks of 16 plain bytes are copied as they are, the block with a special byte up to it
            while (end - in >= 16) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
                const __m128i special = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                    _mm_cmpeq_epi8(_mm_subs_epu8(block, control), _mm_setzero_si128()));
                const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
                if (mask != 0) {
                    const int plain = __builtin_ctz(mask);
                    in += plain;
                    out += plain;
                    break;
                }
                in += 16;
                out += 16;
            }
            while (in != end && kEscapes.letter[static_cast<unsigned char>(*in)] == 0)
                *out++ = *in++;
            if (in == end)
                break;

            const unsigned char byte = static_cast<unsigned char>(*in++);
            const char letter = kEscapes.letter[byte];
            mAt = out;
            out = room(static_cast<std::size_t>(end - in) + 6 + 1 + suffixSize);
            *out++ = '\\';
            *out++ = letter;
            if (letter == 'u') {
                out[0] = '0';
                out[1] = '0';
                out[2] = static_cast<char>('0' + (byte >> 4));
                out[3] = "0123456789abcdef"[byte & 0xf];
                out += 4;
            }
        }
        *out++ = '"';
        std::memcpy(out, suffix, suffixSize);
        mAt = out + suffixSize;
    }

    template <bool Pretty> void writeValue(const KVTree& node, int depth)
    {
        switch (node.mType) {
        case KVTree::Type_Bool:
            if (node.mValue.b)
                append("true", 4);
            else
                append("false", 5);
            return;
        case KVTree::Type_Int: {
            char* at = room(12);
            mAt = std::to_chars(at, at + 12, node.mValue.i).ptr;
            return;
        }
        case KVTree::Type_Double:
            // JSON has no infinities or NaN; null is what readers of JSON expect in their place
            if (std::isfinite(node.mValue.d))
                mAt = writeDouble(room(24), node.mValue.d);
            else
                append("null", 4);
            return;
        case KVTree::Type_String:
            writeString(*node.mValue.s, "", 0);
            return;
        case KVTree::Type_Array:
        case KVTree::Type_Map:
            break;
        default:
            append("null", 4);
            return;
        }

        // An element of an Array never writes a name, a member of a Map always does (an unnamed
        // one as ""), so a tree with an unnamed root always gives a JSON text.
        const bool map = node.mType == KVTree::Type_Map;
        put(map ? '{' : '[');
        if (Pretty && node.mChildren.empty())
            put('\n');
        bool first = true;
        for (const KVTree& child : node.mChildren) {
            if (!first)
                put(',');
            first = false;
            if (Pretty)
                writeLine(depth + 1);
            if (map)
                writeName<Pretty>(child.mName);
            writeValue<Pretty>(child, depth + 1);
        }
        if (Pretty)
            writeLine(depth);
        put(map ? '}' : ']');
    }

    std::string mText;
    char* mAt = nullptr;
    char* mEnd = nullptr;
};

std::string JSONSerializer::serialize(const KVTree& tree)
{
    Writer writer;
    if (mPretty)
        writer.writeRoot<true>(tree);
    else
        writer.writeRoot<false>(tree);
    return writer.finish();
}

std::shared_ptr<Orlo::Serializer> Orlo::Serializer::JSON()
{
    return std::make_shared<JSONSerializer>(false);
}

std::shared_ptr<Orlo::Serializer> Orlo::Serializer::PrettyJSON()
{
    return std::make_shared<JSONSerializer>(true);
}
