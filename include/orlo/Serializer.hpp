#ifndef ORLO_SERIALIZER_HPP
#define ORLO_SERIALIZER_HPP

#include <orlo/Export.hpp>

#include <memory>
#include <string>

namespace Orlo
{
class KVTree;

/// \brief Turns value trees into text and back.
///
/// A serializer is destroyed through its own type, never through this interface; the shared
/// pointers of the factories do that.
///
/// \code
/// std::shared_ptr<Orlo::Serializer> json = Orlo::Serializer::PrettyJSON();
/// Orlo::KVTree tree;
/// if (json->deserialize(tree, "{\"width\": 640}"))
///     std::string text = json->serialize(tree);
/// \endcode
class ORLO_API Serializer
{
public:
    Serializer() = default;
    Serializer(const Serializer&) = default;
    Serializer& operator=(const Serializer&) = default;

    /// The text of the whole tree, without a newline at the end.
    virtual std::string serialize(const KVTree& tree) = 0;
    /// Reads `text` into `out`: true when it held a root object or array, false (with `out`
    /// untouched) when not. Throws std::runtime_error on a syntax error inside the root.
    virtual bool deserialize(KVTree& out, const std::string& text) = 0;

    /// A new JSON serializer writing the compact form (no blanks, one line).
    static std::shared_ptr<Serializer> JSON();
    /// A new JSON serializer writing the indented form (one value a line, two blanks a level).
    static std::shared_ptr<Serializer> PrettyJSON();

protected:
    // not virtual: deleting through the interface is refused at compile time instead
    ~Serializer() = default;
};
} // namespace Orlo

#endif
