#ifndef ORLO_DATA_JSONSERIALIZER_HPP
#define ORLO_DATA_JSONSERIALIZER_HPP

#include <orlo/KVTree.hpp>
#include <orlo/Serializer.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
    // the skipper is bound to this very object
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
    void skipWhitespace() { mSkipWhitespace(); }
    void skipScalar();
    void skipVector();
    void advance(std::size_t count);
    std::size_t readable() const;

    void parseValue(Orlo::KVTree& node);
    void parseObject(Orlo::KVTree& node);
    void parseArray(Orlo::KVTree& node);
    void parseString(Orlo::KVTree& node);
    void parseKey(Orlo::KVTree& node);
    void parseBool(Orlo::KVTree& node);
    void parseNull(Orlo::KVTree& node);
    void parseNumber(Orlo::KVTree& node);
    std::string readString();
    void enter();

    // The writer behind serialize (JSONWriter.cpp).
    class Writer;

    std::function<void()> mSkipWhitespace;
    std::string mInput;
    const char* mCursor;
    std::uint32_t mPosition;
    std::uint32_t mLength;
    bool mPretty;
    unsigned mDepth = 0;
};

#endif
