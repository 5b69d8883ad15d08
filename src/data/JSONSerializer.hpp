#ifndef ORLO_DATA_JSONSERIALIZER_HPP
#define ORLO_DATA_JSONSERIALIZER_HPP

#include <orlo/KVTree.hpp>
#include <orlo/Serializer.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The number of whitespace bytes (blank, line feed, carriage return, tab) that start at `text`,
// reading at most `readable` bytes. The scalar kind tests one byte a step; the vector kind tests
// 16 a step while 16 remain and finishes byte by byte, so neither reads outside the storage.
std::size_t jsonWhitespaceRunScalar(const char* text, std::size_t readable);
std::size_t jsonWhitespaceRunVector(const char* text, std::size_t readable);

// The JSON reader and writer behind Orlo::Serializer::JSON and PrettyJSON.
class JSONSerializer final : public Orlo::Serializer
{
public:
    explicit JSONSerializer(bool pretty);
    // a serializer holds one reading's state
    JSONSerializer(const JSONSerializer&) = delete;
    JSONSerializer& operator=(const JSONSerializer&) = delete;
    ~JSONSerializer() = default;

    std::string serialize(const Orlo::KVTree& tree) override;
    bool deserialize(Orlo::KVTree& out, const std::string& text) override;

    // 10 to the n: throws for n above 308, 0.0 below -308.
    static double Pow10(int n);

    // Arrays and objects nested deeper than this throw instead of exhausting the stack.
    static constexpr unsigned kMaxDepth = 1000;

private:
    char peek() const { return *mCursor; }
    char pop()
    {
        ++mPosition;
        return *mCursor++;
    }
    // Most values follow their separator directly: the skipper runs only before a byte that may be blank.
    void skipWhitespace()
    {
        if (static_cast<unsigned char>(*mCursor) <= ' ')
            skipRun();
    }
    void skipRun();
    void advance(std::size_t count);
    std::size_t readable() const;

    // Containers gather their children in mPending from mTop on and take them in one step when
    // complete; a value that is an array or an object is read into its pending slot by index.
    void parseValue(std::size_t slot);
    std::size_t parseObject();
    std::size_t parseArray();
    void parseFlatArray(Orlo::KVTree& node, std::size_t count);
    void parseScalar(Orlo::KVTree& node);
    bool closesEmpty(char close);
    bool closesAfterValue(char close);
    void parseString(Orlo::KVTree& node);
    void parseBool(Orlo::KVTree& node);
    void parseNull(Orlo::KVTree& node);
    void parseNumber(Orlo::KVTree& node);
    void readString(std::string& text);
    void enter();
    Orlo::KVTree& pending(std::size_t slot);
    void adopt(Orlo::KVTree& node, std::size_t first, std::size_t count);

    // The writer behind serialize (JSONWriter.cpp).
    class Writer;

    // the whitespace run of the kind chosen at construction
    std::size_t (*mSkipWhitespace)(const char* text, std::size_t readable);
    std::string mInput;
    const char* mCursor;
    std::uint32_t mPosition;
    std::uint32_t mLength;
    bool mPretty;
    unsigned mDepth = 0;
    std::vector<Orlo::KVTree> mPending;
    std::size_t mTop = 0;
    std::size_t mComplete = 0;
    // a string's text while its escapes are decoded
    std::string mDecoded;
};

#endif
