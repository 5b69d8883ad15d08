// Value-tree operations whose argument is often part of the tree they change.
//
// The input is a byte code run over four trees. Each instruction names an operation, the node it
// works on and, for the operations that take a tree, the argument node: the same node, one of its
// descendants, one of its ancestors or a node elsewhere. Before each instruction the trees are
// cloned; the clone gets the same operation with an independent copy of the argument (and, for
// the moving forms, the argument left as a move leaves it). Afterwards both sets of trees must be
// the same, and AddressSanitizer watches every step.
//
// Instruction: <operation> <node> [<argument>] [<operands>]; a node is <tree> <depth> <index>...,
// each index taken modulo the child count, stopping early at a node without children.
#include <orlo/KVTree.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using Orlo::KVTree;

namespace
{
constexpr unsigned kTrees = 4;
constexpr std::size_t kMaxNodes = 600;

enum Op : std::uint8_t
{
    AddCopy,
    AddMove,
    AssignCopy,
    AssignMove,
    Merge,
    Subtract,
    Swap,
    CopyConstruct,
    VectorConstruct,
    MoveConstruct,
    Plus,
    Minus,
    RemoveChild,
    SetType,
    SetValue,
    SetName,
    Clear,
    AddLeaf,
    OpCount
};

const char* const kOpNames[] = {"addChild(copy)", "addChild(move)", "= copy", "= move", "+=", "-=", "swap",
                                "= KVTree(copy)", "= KVTree(children)", "= KVTree(move)", "= +", "= -",
                                "removeChild", "setType", "set", "setName", "clear", "addChild(leaf)"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == OpCount, "a name for every operation");

class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    bool empty() const { return mAt >= mSize; }
    std::uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }
    std::int32_t word()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        return static_cast<std::int32_t>(value);
    }
    std::string text()
    {
        std::string value(byte() % 24, '\0');
        for (char& c : value)
            c = static_cast<char>(byte());
        return value;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

struct Path
{
    unsigned tree;
    std::vector<unsigned> indices;
};

Path readPath(Input& in, KVTree (&trees)[kTrees])
{
    Path path{in.byte() % kTrees, {}};
    const unsigned depth = in.byte() % 5;
    const KVTree* node = &trees[path.tree];
    for (unsigned level = 0; level < depth; ++level) {
        const std::uint8_t index = in.byte();
        if (node->getChildrenCount() == 0)
            continue;
        path.indices.push_back(index % node->getChildrenCount());
        node = &node->getChildren()[path.indices.back()];
    }
    return path;
}

// The node at `path`, reached by indices only (operator[] checks the type, which retagging changes).
KVTree& at(KVTree (&trees)[kTrees], const Path& path)
{
    const KVTree* node = &trees[path.tree];
    for (unsigned index : path.indices)
        node = &node->getChildren()[index];
    return const_cast<KVTree&>(*node);
}

// Whether `outer` is `inner` or contains it.
bool encloses(const Path& outer, const Path& inner)
{
    return outer.tree == inner.tree && outer.indices.size() <= inner.indices.size() &&
           std::equal(outer.indices.begin(), outer.indices.end(), inner.indices.begin());
}

std::string describe(const Path& path)
{
    std::string text = "tree " + std::to_string(path.tree);
    for (unsigned index : path.indices)
        text += "/" + std::to_string(index);
    return text;
}

// An exact copy, children that retagging left on a node included, built without the copy
// constructor under test.
KVTree clone(const KVTree& node)
{
    KVTree copy;
    if (node.getChildrenCount() != 0) {
        // Moved in, since a copy keeps children only for Arrays and Maps; the container's kind is
        // chosen per child so that no name is fitted, then the node is given its own type.
        for (const KVTree& child : node.getChildren()) {
            copy.setType(child.getName().empty() ? KVTree::Type_Array : KVTree::Type_Map);
            copy.addChild(clone(child));
        }
        copy.setType(node.getType());
    } else {
        switch (node.getType()) {
        case KVTree::Type_Bool:
            copy.set<bool>(node.get<bool>());
            break;
        case KVTree::Type_Int:
            copy.set<int>(node.get<int>());
            break;
        case KVTree::Type_Double:
            copy.set<double>(node.get<double>());
            break;
        case KVTree::Type_String:
            copy.set<std::string>(node.get<std::string>());
            break;
        default:
            copy.setType(node.getType());
            break;
        }
    }
    copy.setName(node.getName());
    return copy;
}

// Type, value, name and children, in order; equal doubles by their bits.
bool same(const KVTree& a, const KVTree& b)
{
    if (a.getType() != b.getType() || a.getName() != b.getName() || a.getChildrenCount() != b.getChildrenCount())
        return false;
    switch (a.getType()) {
    case KVTree::Type_Bool:
        if (a.get<bool>() != b.get<bool>())
            return false;
        break;
    case KVTree::Type_Int:
        if (a.get<int>() != b.get<int>())
            return false;
        break;
    case KVTree::Type_Double: {
        const double x = a.get<double>();
        const double y = b.get<double>();
        if (std::memcmp(&x, &y, sizeof x) != 0)
            return false;
        break;
    }
    case KVTree::Type_String:
        if (a.get<std::string>() != b.get<std::string>())
            return false;
        break;
    default:
        break;
    }
    for (unsigned i = 0; i < a.getChildrenCount(); ++i)
        if (!same(a.getChildren()[i], b.getChildren()[i]))
            return false;
    return true;
}

std::size_t countNodes(const KVTree& node)
{
    std::size_t count = 1;
    for (const KVTree& child : node.getChildren())
        count += countNodes(child);
    return count;
}

KVTree leaf(Input& in)
{
    KVTree node;
    switch (in.byte() % 5) {
    case 0:
        node.set<int>(in.word());
        break;
    case 1:
        node.set<bool>(in.byte() & 1);
        break;
    case 2:
        node.set<double>(in.word() / 8.0);
        break;
    case 3:
        // long enough to live on the heap
        node.set<std::string>("text of " + in.text() + " kept on the heap");
        break;
    default:
        break;
    }
    if (in.byte() & 1)
        node.setName(in.text());
    return node;
}

void initialise(KVTree (&trees)[kTrees])
{
    KVTree inner;
    inner.addChild(KVTree(1));
    inner.addChild(KVTree("a string long enough to live on the heap"));
    KVTree flag(true);
    flag.setName("x");
    KVTree object;
    object.addChild(flag);
    inner.addChild(object);
    inner.setName("a");
    KVTree number(2.5);
    number.setName("b");
    trees[0].addChild(inner);
    trees[0].addChild(number);

    KVTree value("v");
    value.setName("k");
    KVTree member;
    member.addChild(value);
    trees[1].addChild(member);
    KVTree list;
    list.addChild(KVTree(2));
    trees[1].addChild(list);

    trees[2] = KVTree("another string long enough to be on the heap");
}

bool takesArgument(Op op)
{
    return op <= RemoveChild;
}

void apply(Op op, KVTree& target, KVTree& argument)
{
    switch (op) {
    case AddCopy:
        target.addChild(argument);
        break;
    case AddMove:
        target.addChild(std::move(argument));
        break;
    case AssignCopy:
        target = argument;
        break;
    case AssignMove:
        target = std::move(argument);
        break;
    case Merge:
        target += argument;
        break;
    case Subtract:
        target -= argument;
        break;
    case Swap:
        target.swap(argument);
        break;
    case CopyConstruct:
        target = KVTree(argument);
        break;
    case VectorConstruct:
        target = KVTree(argument.getChildren());
        break;
    case MoveConstruct:
        target = KVTree(std::move(argument));
        break;
    case Plus:
        target = target + argument;
        break;
    case Minus:
        target = target - argument;
        break;
    case RemoveChild:
        target.removeChild(argument);
        break;
    default:
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    KVTree trees[kTrees];
    initialise(trees);

    for (unsigned step = 0; !in.empty(); ++step) {
        std::size_t nodes = 0;
        for (const KVTree& tree : trees)
            nodes += countNodes(tree);
        if (nodes > kMaxNodes)
            break;

        const Op op = static_cast<Op>(in.byte() % OpCount);
        const Path targetPath = readPath(in, trees);
        const Path argumentPath = takesArgument(op) ? readPath(in, trees) : targetPath;

        KVTree expected[kTrees];
        for (unsigned i = 0; i < kTrees; ++i)
            expected[i] = clone(trees[i]);
        KVTree& target = at(trees, targetPath);
        KVTree& argument = at(trees, argumentPath);
        KVTree& expectedTarget = at(expected, targetPath);

        const bool self = targetPath.tree == argumentPath.tree && targetPath.indices == argumentPath.indices;
        const bool argumentEncloses = encloses(argumentPath, targetPath) && !self;
        if (takesArgument(op)) {
            // The same step on the copies, with an independent argument. A move leaves its argument
            // a Null node without a name; the moving forms of addChild and assignment copy an argument
            // that is the target or holds it instead. Moving into a temporary first (`= KVTree(move)`)
            // empties such an argument, and the target inside it goes with it.
            KVTree independent = clone(argument);
            KVTree& expectedArgument = at(expected, argumentPath);
            const bool moving = op == AddMove || op == AssignMove || op == MoveConstruct;
            const bool keepsItself = op == AssignCopy || op == AssignMove || op == Swap || op == Merge ||
                                     op == Subtract || op == MoveConstruct;
            if (self && keepsItself) {
                // assigning, merging or subtracting a node with itself changes nothing
            } else if (moving && (self || argumentEncloses)) {
                if (op == MoveConstruct) {
                    expectedArgument.clear();
                    expectedArgument.setName("");
                } else {
                    apply(op == AddMove ? AddCopy : AssignCopy, expectedTarget, independent);
                }
            } else {
                if (moving) {
                    expectedArgument.clear();
                    expectedArgument.setName("");
                }
                apply(op, expectedTarget, independent);
            }
            apply(op, target, argument);
        } else {
            switch (op) {
            case SetType: {
                const auto type = static_cast<KVTree::Type>(in.byte() % 7);
                target.setType(type);
                expectedTarget.setType(type);
                break;
            }
            case SetValue: {
                KVTree value = leaf(in);
                if (value.getType() == KVTree::Type_Null) {
                    target.clear();
                    expectedTarget.clear();
                    break;
                }
                switch (value.getType()) {
                case KVTree::Type_Int:
                    target.set<int>(value.get<int>());
                    break;
                case KVTree::Type_Bool:
                    target.set<bool>(value.get<bool>());
                    break;
                case KVTree::Type_Double:
                    target.set<double>(value.get<double>());
                    break;
                default:
                    target.set<std::string>(value.get<std::string>());
                    break;
                }
                const std::string name = expectedTarget.getName();
                expectedTarget = clone(value);
                expectedTarget.setName(name);
                break;
            }
            case SetName: {
                const std::string name = in.text();
                target.setName(name);
                expectedTarget.setName(name);
                break;
            }
            case Clear:
                target.clear();
                expectedTarget.clear();
                break;
            default: {
                const KVTree child = leaf(in);
                target.addChild(child);
                expectedTarget.addChild(clone(child));
                break;
            }
            }
        }

        for (unsigned i = 0; i < kTrees; ++i) {
            if (!same(trees[i], expected[i])) {
                std::fprintf(stderr, "step %u: %s on %s with %s: tree %u differs from the same step on copies\n",
                             step, kOpNames[op], describe(targetPath).c_str(), describe(argumentPath).c_str(), i);
                std::abort();
            }
        }
    }
    return 0;
}
