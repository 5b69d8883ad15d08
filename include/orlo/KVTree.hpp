#ifndef ORLO_KVTREE_HPP
#define ORLO_KVTREE_HPP

#include <orlo/Assert.hpp>
#include <orlo/Export.hpp>

#include <cstdint>
#include <string>
#include <vector>

class JSONSerializer;

namespace Orlo
{
/// \brief A document tree of typed nodes in the shape of JSON: null, boolean, integer, floating-point
/// number, string, array and object.
///
/// An object's members are children that carry their key as the node's name; an array's elements are
/// unnamed children. Children are held by value, so copying a node copies its whole subtree.
///
/// \code
/// Orlo::KVTree size(640);
/// size.setName("width");
/// Orlo::KVTree window;
/// window.addChild(size);                  // the first named child makes the node an object
/// int width = window["width"].get<int>(); // 640
/// \endcode
class ORLO_API KVTree
{
public:
    /// The kind of a node and of the value it holds.
    enum Type : std::int32_t
    {
        Type_Null = 0,   ///< nothing
        Type_Bool = 1,   ///< a bool
        Type_Int = 2,    ///< a signed 32-bit integer
        Type_Double = 3, ///< a double
        Type_String = 4, ///< a text
        Type_Array = 5,  ///< ordered unnamed children
        Type_Map = 6     ///< ordered named children (members)
    };

    /// A Null node without a name.
    KVTree();
    /// A Bool node.
    KVTree(bool value);
    /// An Int node.
    KVTree(int value);
    /// A Double node.
    KVTree(double value);
    /// A String node holding a copy of `value`.
    KVTree(const std::string& value);
    /// A String node holding a copy of `value` (without this, a literal would make a Bool node).
    KVTree(const char* value);
    /// A Map when `children` is not empty and its first element is named, otherwise an Array; the
    /// elements are copied as they are, names included.
    KVTree(const std::vector<KVTree>& children);
    /// A deep copy of `other`, name included.
    KVTree(const KVTree& other);
    /// Takes the content and name of `other`, which is left a Null node without a name.
    KVTree(KVTree&& other) noexcept;
    ~KVTree();

    /// Makes the node a deep copy of `other` (name included); returns the node. `other` may lie inside
    /// the node or hold it: its content is taken as it was before the call.
    KVTree& operator=(const KVTree& other);
    /// Takes the content and name of `other`, which is left a Null node without a name; returns the node.
    /// `other` may be one of the node's descendants. When `other` holds the node, it is copied instead
    /// and keeps its content; finding that out walks `other`'s subtree.
    KVTree& operator=(KVTree&& other) noexcept;
    /// Despite its name, copies `other` into the node and leaves `other` untouched (but for this node,
    /// when `other` holds it). Like assignment, takes `other` as it was before the call.
    void swap(const KVTree& other);

    /// The node's type.
    Type getType() const;
    /// Changes the type tag. The children stay as they are; a change of tag resets the value to the
    /// new type's zero (false, 0, 0.0 or an empty text), so retagging never reinterprets a value.
    void setType(Type type);
    /// The key under which the node is an object member; empty for elements and free nodes.
    std::string getName() const;
    /// Replaces the node's name.
    void setName(const std::string& name);
    /// The elements or members, in insertion order.
    const std::vector<KVTree>& getChildren() const;
    /// The number of children.
    unsigned getChildrenCount() const;
    /// A copy of the child at `index`; throws std::out_of_range at or past the count.
    KVTree getChild(unsigned index) const;
    /// Drops the value and every child and makes the node Null; the name stays.
    void clear();

    /// The value as T (int, double, std::string or bool). On a node of another type, prints
    /// "Assertion \"mType == Type_<T>\" failed!" and returns 0, 0.0, an empty text or false.
    template <typename T> T get() const;
    /// Makes the node hold `value` (T: int, double, std::string or bool); the name stays.
    template <typename T> void set(const T& value);

    /// The element at `index`; throws std::runtime_error unless the node is an Array and
    /// std::out_of_range at or past the count.
    KVTree& operator[](unsigned index);
    /// The element at `index`; throws like the non-const form.
    const KVTree& operator[](unsigned index) const;
    /// The first member named `name`; throws std::runtime_error unless the node is a Map holding
    /// one ("No object named \"<name>\" in JSON object."). Never inserts.
    KVTree& operator[](const std::string& name);
    /// The first member named `name`; throws like the non-const form.
    const KVTree& operator[](const std::string& name) const;
    /// True when the node is an Array with more than `index` elements.
    bool hasKey(unsigned index) const;
    /// True when the node is a Map with a member named `name`.
    bool hasKey(const std::string& name) const;
    /// True when a child matches `candidate`: in a Map by name alone, in an Array by operator==.
    bool hasChild(const KVTree& candidate) const;

    /// Appends a copy of `child`. A Null node becomes an Array (unnamed child) or a Map (named child);
    /// a child of the wrong kind is fitted to the container: an unnamed member is named "#<count>",
    /// a named element loses its name. A node of any other type is cleared first. `child` may be the
    /// node itself, inside it or around it: what is appended is `child` as it was before the call.
    void addChild(const KVTree& child);
    /// Appends `child` like the copying form, moving its content; `child` is left a Null node, but
    /// for `child` being the node itself or holding it, which is copied (finding that out walks
    /// `child`'s subtree).
    void addChild(KVTree&& child);
    /// Removes the first child that matches `candidate` by the rule of hasChild.
    void removeChild(const KVTree& candidate);

    /// Merges `other` of the same container type: an Array appends its elements, a Map replaces the
    /// members of the same name and appends the others. Returns the node. Merging a node with itself
    /// changes nothing; `other` may lie inside the node or hold it: its children are taken as they
    /// were before the call.
    KVTree& operator+=(const KVTree& other);
    /// Removes, for each child of `other`, one matching child. Returns the node. Like merging,
    /// subtracting a node from itself changes nothing, and `other` is taken as it was before the call.
    KVTree& operator-=(const KVTree& other);
    /// A copy of the node merged with `other`.
    KVTree operator+(const KVTree& other) const;
    /// A copy of the node with the children of `other` removed.
    KVTree operator-(const KVTree& other) const;

    /// Same type and value; for containers, true when every child of this node is matched in `other`
    /// (an empty container equals any container of its type). Names of the two nodes are not compared.
    bool operator==(const KVTree& other) const;

private:
    // the library's JSON reader and writer reach names and texts in place
    friend class ::JSONSerializer;

    union Value
    {
        bool b;
        std::int32_t i;
        double d;
        std::string* s;
    };

    void setZeroValue();
    bool holds(const KVTree& node) const;
    void prepareForChild(bool named);
    void appendChild(KVTree&& child);
    void fitLastChild();

    Type mType;
    Value mValue;
    std::vector<KVTree> mChildren;
    std::string mName;
};

template <> inline int KVTree::get<int>() const
{
    ORLO_CHECK_OR_RETURN(0, mType == Type_Int);
    return mValue.i;
}

template <> inline double KVTree::get<double>() const
{
    ORLO_CHECK_OR_RETURN(0.0, mType == Type_Double);
    return mValue.d;
}

template <> inline std::string KVTree::get<std::string>() const
{
    ORLO_CHECK_OR_RETURN(std::string(), mType == Type_String);
    return *mValue.s;
}

template <> inline bool KVTree::get<bool>() const
{
    ORLO_CHECK_OR_RETURN(false, mType == Type_Bool);
    return mValue.b;
}

template <> inline void KVTree::set<int>(const int& value)
{
    clear();
    mType = Type_Int;
    mValue.i = value;
}

template <> inline void KVTree::set<double>(const double& value)
{
    clear();
    mType = Type_Double;
    mValue.d = value;
}

template <> inline void KVTree::set<std::string>(const std::string& value)
{
    // copy first: clearing would free the text if `value` were this node's own
    std::string* text = new std::string(value);
    clear();
    mType = Type_String;
    mValue.s = text;
}

template <> inline void KVTree::set<bool>(const bool& value)
{
    clear();
    mType = Type_Bool;
    mValue.b = value;
}
} // namespace Orlo

#endif
