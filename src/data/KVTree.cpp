#include <orlo/KVTree.hpp>
#include <orlo/Logger.hpp>

#include <stdexcept>
#include <utility>

namespace Orlo
{
KVTree::KVTree() : mType(Type_Null), mValue()
{
}

KVTree::KVTree(bool value) : mType(Type_Bool), mValue()
{
    mValue.b = value;
}

KVTree::KVTree(int value) : mType(Type_Int), mValue()
{
    mValue.i = value;
}

KVTree::KVTree(double value) : mType(Type_Double), mValue()
{
    mValue.d = value;
}

KVTree::KVTree(const std::string& value) : mType(Type_String), mValue()
{
    mValue.s = new std::string(value);
}

KVTree::KVTree(const char* value) : KVTree(std::string(value))
{
}

KVTree::KVTree(const std::vector<KVTree>& children)
    : mType(!children.empty() && !children.front().mName.empty() ? Type_Map : Type_Array), mValue(),
      mChildren(children)
{
}

KVTree::KVTree(const KVTree& other) : mType(Type_Null), mValue()
{
    swap(other);
}

KVTree::KVTree(KVTree&& other) noexcept
    : mType(other.mType), mValue(other.mValue), mChildren(std::move(other.mChildren)),
      mName(std::move(other.mName))
{
    other.mType = Type_Null;
    other.mValue = Value();
    other.mChildren.clear();
    other.mName.clear();
}

KVTree::~KVTree()
{
    // what clear() does that the members' own destructors do not: a tree is destroyed node by node,
    // so this runs once per node
    if (mType == Type_String)
        delete mValue.s;
}

KVTree& KVTree::operator=(const KVTree& other)
{
    if (&other != this)
        swap(other);
    return *this;
}

KVTree& KVTree::operator=(KVTree&& other) noexcept
{
    if (&other == this)
        return *this;
    if (other.holds(*this)) {
        // Moving `other` away would destroy this node with it: copy instead, so `other` keeps its
        // content (with this node's new content in its place).
        swap(other);
        return *this;
    }
    // `other` may be one of this node's descendants: detach it before the old content goes
    KVTree taken(std::move(other));
    clear();
    mType = taken.mType;
    mValue = taken.mValue;
    mChildren = std::move(taken.mChildren);
    mName = std::move(taken.mName);
    taken.mType = Type_Null;
    return *this;
}

void KVTree::swap(const KVTree& other)
{
    if (&other == this)
        return;
    // Everything is copied out before the node is cleared, so a source inside this node's own
    // subtree is read as it was before the call.
    Type type = other.mType;
    std::string name = other.mName;
    Value value = other.mValue;
    std::vector<KVTree> children;
    if (type == Type_String)
        value.s = new std::string(*other.mValue.s);
    else if (type == Type_Array || type == Type_Map)
        children = other.mChildren;

    clear();
    mType = type;
    mName = std::move(name);
    mValue = value;
    mChildren = std::move(children);
}

KVTree::Type KVTree::getType() const
{
    return mType;
}

void KVTree::setZeroValue()
{
    mValue = Value();
    if (mType == Type_String)
        mValue.s = new std::string();
}

void KVTree::setType(Type type)
{
    if (type == mType)
        return;
    if (mType == Type_String)
        delete mValue.s;
    mType = type;
    setZeroValue();
}

std::string KVTree::getName() const
{
    return mName;
}

void KVTree::setName(const std::string& name)
{
    mName = name;
}

const std::vector<KVTree>& KVTree::getChildren() const
{
    return mChildren;
}

unsigned KVTree::getChildrenCount() const
{
    return static_cast<unsigned>(mChildren.size());
}

KVTree KVTree::getChild(unsigned index) const
{
    return mChildren.at(index);
}

void KVTree::clear()
{
    if (mType == Type_String)
        delete mValue.s;
    mValue = Value();
    mChildren.clear();
    mType = Type_Null;
}

KVTree& KVTree::operator[](unsigned index)
{
    ORLO_ASSERT(mType == Type_Array);
    return mChildren.at(index);
}

const KVTree& KVTree::operator[](unsigned index) const
{
    ORLO_ASSERT(mType == Type_Array);
    return mChildren.at(index);
}

KVTree& KVTree::operator[](const std::string& name)
{
    return const_cast<KVTree&>(static_cast<const KVTree&>(*this)[name]);
}

const KVTree& KVTree::operator[](const std::string& name) const
{
    ORLO_ASSERT(mType == Type_Map);
    for (const KVTree& child : mChildren)
        if (child.mName == name)
            return child;
    throw std::runtime_error("No object named \"" + name + "\" in JSON object.");
}

bool KVTree::hasKey(unsigned index) const
{
    return mType == Type_Array && index < mChildren.size();
}

bool KVTree::hasKey(const std::string& name) const
{
    if (mType != Type_Map)
        return false;
    for (const KVTree& child : mChildren)
        if (child.mName == name)
            return true;
    return false;
}

bool KVTree::hasChild(const KVTree& candidate) const
{
    ORLO_CHECK_OR_RETURN(false, mType == Type_Array || mType == Type_Map);
    for (const KVTree& child : mChildren)
        if (mType == Type_Map ? child.mName == candidate.mName : child == candidate)
            return true;
    return false;
}

// Makes the node a container for a child of the given kind: a node of another kind is cleared
// first (with any children that retagging left it), a Null node takes the kind the child asks for.
void KVTree::prepareForChild(bool named)
{
    if (!ORLO_CHECK(mType == Type_Null || mType == Type_Array || mType == Type_Map))
        clear();
    if (mType == Type_Null)
        mType = named ? Type_Map : Type_Array;
}

void KVTree::fitLastChild()
{
    KVTree& added = mChildren.back();
    if (added.mName.empty() && mType == Type_Map) {
        ORLO_CHECK(mType == Type_Array);
        Logger::StdOut.warn("Adding an array entry as an object member.");
        added.mName = "#" + std::to_string(mChildren.size());
    } else if (!added.mName.empty() && mType == Type_Array) {
        ORLO_CHECK(mType == Type_Map);
        Logger::StdOut.warn("Adding an object member as an array entry.");
        added.mName.clear();
    }
}

bool KVTree::holds(const KVTree& node) const
{
    for (const KVTree& child : mChildren)
        if (&child == &node || child.holds(node))
            return true;
    return false;
}

// `child` is independent of this node: neither this node nor inside it, and not holding it.
void KVTree::appendChild(KVTree&& child)
{
    prepareForChild(!child.mName.empty());
    mChildren.push_back(std::move(child));
    fitLastChild();
}

void KVTree::addChild(const KVTree& child)
{
    // Copied before anything changes: `child` may be this node or lie inside it, and preparing the
    // node may clear it.
    appendChild(KVTree(child));
}

void KVTree::addChild(KVTree&& child)
{
    if (&child == this || child.holds(*this)) {
        // moving `child` away would take this node with it
        appendChild(KVTree(child));
        return;
    }
    // taken out first: `child` may lie inside this node, which preparing may clear
    appendChild(KVTree(std::move(child)));
}

void KVTree::removeChild(const KVTree& candidate)
{
    ORLO_CHECK_OR_RETURN(, mType == Type_Array || mType == Type_Map);
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        if (mType == Type_Map ? it->mName == candidate.mName : *it == candidate) {
            mChildren.erase(it);
            return;
        }
    }
}

KVTree& KVTree::operator+=(const KVTree& other)
{
    if (&other == this || other.mType != mType || (mType != Type_Array && mType != Type_Map) ||
        other.mChildren.empty())
        return *this;
    // `other` may lie inside this node, which the merge changes under it
    const std::vector<KVTree> children = other.mChildren;
    for (const KVTree& child : children) {
        if (mType == Type_Map && hasKey(child.mName))
            (*this)[child.mName] = child;
        else
            addChild(child);
    }
    return *this;
}

KVTree& KVTree::operator-=(const KVTree& other)
{
    if (&other == this || other.mType != mType || (mType != Type_Array && mType != Type_Map) ||
        other.mChildren.empty())
        return *this;
    const std::vector<KVTree> children = other.mChildren;
    for (const KVTree& child : children)
        removeChild(child);
    return *this;
}

KVTree KVTree::operator+(const KVTree& other) const
{
    KVTree result(*this);
    result += other;
    return result;
}

KVTree KVTree::operator-(const KVTree& other) const
{
    KVTree result(*this);
    result -= other;
    return result;
}

bool KVTree::operator==(const KVTree& other) const
{
    if (mType != other.mType)
        return false;
    switch (mType) {
    case Type_Null:
        return true;
    case Type_Bool:
        return mValue.b == other.mValue.b;
    case Type_Int:
        return mValue.i == other.mValue.i;
    case Type_Double:
        return mValue.d == other.mValue.d;
    case Type_String:
        return mValue.s == other.mValue.s || *mValue.s == *other.mValue.s;
    case Type_Array:
    case Type_Map:
        for (const KVTree& child : mChildren)
            if (!other.hasChild(child))
                return false;
        return true;
    }
    ORLO_CHECK_OR_RETURN(false, false);
    return false;
}
} // namespace Orlo
