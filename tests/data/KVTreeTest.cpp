/*
 * Checks what KVTree nodes do when they are built, changed, copied, moved, merged, subtracted,
 * compared and looked up. Failures show in two ways, and the tests keep them apart: some calls
 * print an assertion line on standard output and carry on with a fallback, which is captured and
 * compared as text, while failed lookups throw. Much of the rest covers aliasing, where an
 * operation's argument is the node itself or lies above or below it in the same tree. Those cases
 * end in a table: each row gets a fresh fixture tree, picks a target and an argument inside it,
 * applies one operation, and has the whole tree compared as one line of text.
 */
#include <orlo/KVTree.hpp>
#include <orlo/Logger.hpp>

#include "Trees.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Orlo::KVTree;
using trees::array;
using trees::named;
using trees::printed;

namespace
{
// Runs the action and passes only if it throws a std::runtime_error with exactly this message. An
// exception of another family, such as std::out_of_range, is not caught here and leaves the
// helper, so those lookups are checked with EXPECT_THROW instead.
template <typename F> void expectRuntimeError(F action, const std::string& text)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const std::runtime_error& error) {
        // One side is a std::string, so the characters are compared and not the pointers.
        EXPECT_EQ(error.what(), text);
    }
}
} // namespace

TEST(KVTree, ConstructorsGiveTypeAndValue)
{
    EXPECT_EQ(KVTree().getType(), KVTree::Type_Null);
    EXPECT_EQ(KVTree(true).get<bool>(), true);
    EXPECT_EQ(KVTree(-7).get<int>(), -7);
    EXPECT_EQ(KVTree(2.5).get<double>(), 2.5);
    EXPECT_EQ(KVTree(std::string("text")).get<std::string>(), "text");
    // A string literal converts to bool more readily than to std::string under the overload rules,
    // so this guards against a literal silently becoming a Bool node.
    EXPECT_EQ(KVTree("literal").getType(), KVTree::Type_String);
    EXPECT_EQ(KVTree("literal").get<std::string>(), "literal");
    EXPECT_EQ(KVTree(1).getName(), "");

    // The first element decides the container: none at all, or an unnamed one, gives an Array even
    // if a named one follows; a named first element gives a Map.
    EXPECT_EQ(KVTree(std::vector<KVTree>{}).getType(), KVTree::Type_Array);
    EXPECT_EQ(KVTree(std::vector<KVTree>{KVTree(1), named("a", 2)}).getType(), KVTree::Type_Array);
    const KVTree map(std::vector<KVTree>{named("a", 1), KVTree(2)});
    EXPECT_EQ(map.getType(), KVTree::Type_Map);
    // ASSERT stops the test here on a wrong count, since getChild past the end would throw and
    // hide the real failure.
    ASSERT_EQ(map.getChildrenCount(), 2u);
    // The constructor leaves the unnamed second element without a name, whereas addChild on a Map
    // would make one up for it.
    EXPECT_EQ(map.getChild(1).getName(), "") << "elements are copied as they are";
}

TEST(KVTree, SetReplacesValueAndKeepsName)
{
    // Starts as a String so that each set below has to change the type as well as the value; the
    // name belongs to the node and not to its value, so it stays.
    KVTree node = named("n", KVTree("old"));
    node.set<int>(3);
    EXPECT_EQ(node.getType(), KVTree::Type_Int);
    EXPECT_EQ(node.getName(), "n");
    node.set<std::string>("new");
    EXPECT_EQ(node.get<std::string>(), "new");
    node.set<bool>(false);
    EXPECT_EQ(node.getType(), KVTree::Type_Bool);
    node.set<double>(0.25);
    EXPECT_EQ(node.get<double>(), 0.25);
}

TEST(KVTree, GetOfTheWrongTypePrintsAndReturnsZero)
{
    const KVTree text("abc");
    // The starting values in this test differ from the expected fallbacks, so a 0, false or empty
    // string proves that get returned it and did not leave the variable untouched.
    int i = -1;
    EXPECT_EQ(printed([&] { i = text.get<int>(); }), "Assertion \"mType == Type_Int\" failed!");
    EXPECT_EQ(i, 0);
    double d = -1;
    EXPECT_EQ(printed([&] { d = text.get<double>(); }), "Assertion \"mType == Type_Double\" failed!");
    EXPECT_EQ(d, 0.0);
    bool b = true;
    EXPECT_EQ(printed([&] { b = text.get<bool>(); }), "Assertion \"mType == Type_Bool\" failed!");
    EXPECT_FALSE(b);
    std::string s = "x";
    EXPECT_EQ(printed([&] { s = KVTree(1).get<std::string>(); }), "Assertion \"mType == Type_String\" failed!");
    EXPECT_EQ(s, "");
    EXPECT_EQ(text.get<std::string>(), "abc") << "the node is unchanged";
}

TEST(KVTree, AddChildChoosesTheContainerFromTheFirstChild)
{
    // A Null node becomes a container on its first addChild: an unnamed child makes it an Array, a
    // named one a Map.
    KVTree list;
    list.addChild(KVTree(1));
    EXPECT_EQ(list.getType(), KVTree::Type_Array);
    EXPECT_EQ(list.getChildrenCount(), 1u);

    KVTree object;
    object.addChild(named("a", 1));
    EXPECT_EQ(object.getType(), KVTree::Type_Map);
    EXPECT_EQ(object["a"].get<int>(), 1);
}

TEST(KVTree, AddChildFitsAChildOfTheWrongKind)
{
    // The shared logger is replaced by one that writes into a local buffer, so the warnings can be
    // compared as text at the end. They are separate from the assertion lines, which go to
    // standard output and are captured by printed.
    Orlo::Logger saved(Orlo::Logger::StdOut);
    std::stringbuf log;
    Orlo::Logger::StdOut = Orlo::Logger(&log, Orlo::Logger::Level_Warn);

    KVTree object(std::vector<KVTree>{named("a", 1), named("b", 2)});
    // The mismatch is reported but the child still goes in. A Map member needs a name, so it gets
    // "#" and its one-based position: after a and b, the third member becomes "#3" and can be
    // looked up by it.
    EXPECT_EQ(printed([&] { object.addChild(KVTree(3)); }), "Assertion \"mType == Type_Array\" failed!");
    ASSERT_EQ(object.getChildrenCount(), 3u);
    EXPECT_EQ(object.getChild(2).getName(), "#3");
    EXPECT_EQ(object["#3"].get<int>(), 3);

    KVTree list = array({KVTree(1)});
    // The opposite mismatch: an Array element carries no name, so "a" is dropped and the value is
    // appended.
    EXPECT_EQ(printed([&] { list.addChild(named("a", 2)); }), "Assertion \"mType == Type_Map\" failed!");
    ASSERT_EQ(list.getChildrenCount(), 2u);
    EXPECT_EQ(list.getChild(1).getName(), "");

    KVTree text("dropped");
    // A node holding a plain value cannot keep it beside children: the String is discarded and the
    // unnamed child turns the node into an Array.
    EXPECT_EQ(printed([&] { text.addChild(KVTree(1)); }),
              "Assertion \"mType == Type_Null || mType == Type_Array || mType == Type_Map\" failed!");
    EXPECT_EQ(text.getType(), KVTree::Type_Array);
    EXPECT_EQ(text[0u].get<int>(), 1);

    Orlo::Logger::StdOut = saved;
    // Only the two name mismatches log a warning, in the order they happened; replacing the String
    // above adds no line.
    EXPECT_EQ(log.str(), "[WARN] Adding an array entry as an object member.\n"
                         "[WARN] Adding an object member as an array entry.\n");
}

TEST(KVTree, AddChildOfItselfAppendsItsFormerContent)
{
    // The argument is the list itself, so its content has to be taken before the list grows: [1]
    // becomes [1,[1]] and not a list that contains its new self.
    KVTree list = array({KVTree(1)});
    list.addChild(list);
    ASSERT_EQ(list.getChildrenCount(), 2u);
    EXPECT_EQ(list[1u].getChildrenCount(), 1u);
    // Here the argument is a reference to an element of the very vector being extended. Growing
    // the vector may move its elements, so the value must be secured before that happens.
    list.addChild(list[0u]);
    EXPECT_EQ(list[2u].get<int>(), 1);
}

TEST(KVTree, LookupErrors)
{
    const KVTree map(std::vector<KVTree>{named("a", 1)});
    const KVTree list = array({KVTree(1)});
    // The message carries the missing key, while using the wrong kind of access reports the type
    // that was needed instead.
    expectRuntimeError([&] { map["b"]; }, "No object named \"b\" in JSON object.");
    expectRuntimeError([&] { list["b"]; }, "Assertion \"mType == Type_Map\" failed!");
    expectRuntimeError([&] { map[0u]; }, "Assertion \"mType == Type_Array\" failed!");
    // An index past the end throws std::out_of_range, which derives from std::logic_error, so code
    // that catches only std::runtime_error will miss it.
    EXPECT_THROW(list[1u], std::out_of_range);
    EXPECT_THROW(KVTree().getChild(0), std::out_of_range);
    EXPECT_THROW(list.getChild(1), std::out_of_range);

    // Asking is gentler than fetching: an index on a Map or a name on an Array answers false,
    // where operator[] would throw.
    EXPECT_TRUE(list.hasKey(0u));
    EXPECT_FALSE(list.hasKey(1u));
    EXPECT_FALSE(map.hasKey(0u));
    EXPECT_TRUE(map.hasKey("a"));
    EXPECT_FALSE(map.hasKey("b"));
    EXPECT_FALSE(list.hasKey("a"));
}

TEST(KVTree, ClearKeepsTheNameAndTheMemberFindable)
{
    KVTree map(std::vector<KVTree>{named("a", KVTree("text")), named("b", 2)});
    // Clearing drops the value but not the name, so the member still sits in its parent and is
    // found under "a".
    map["a"].clear();
    EXPECT_EQ(map["a"].getType(), KVTree::Type_Null);
    EXPECT_EQ(map["a"].getName(), "a");
    map.clear();
    EXPECT_EQ(map.getType(), KVTree::Type_Null);
    EXPECT_EQ(map.getChildrenCount(), 0u);
}

TEST(KVTree, CopiesAreDeep)
{
    KVTree source(std::vector<KVTree>{named("a", KVTree("x")), named("b", array({KVTree(1)}))});
    source.setName("root");
    KVTree copy(source);
    EXPECT_EQ(copy.getName(), "root");
    // Both a direct value and a nested Array are changed in the copy, so shared storage at either
    // level would show up in the source.
    copy["a"].set<std::string>("changed");
    copy["b"].addChild(KVTree(2));
    EXPECT_EQ(source["a"].get<std::string>(), "x");
    EXPECT_EQ(source["b"].getChildrenCount(), 1u);

    KVTree assigned;
    assigned = source;
    EXPECT_EQ(assigned["b"].getChildrenCount(), 1u);
    EXPECT_EQ(assigned.getChild(0).getName(), "a");
    // Self-assignment must not release the old content before reading it, or "x" would be lost.
    assigned = assigned;
    EXPECT_EQ(assigned["a"].get<std::string>(), "x");
}

TEST(KVTree, AssignmentFromOwnDescendantTakesItsFormerContent)
{
    KVTree tree(std::vector<KVTree>{named("a", array({KVTree("deep"), KVTree(2)}))});
    // The right side lives inside the left side, so freeing the old children first would destroy
    // the value being assigned. The name travels with the content, which is why the root ends up
    // called "a".
    tree = tree["a"];
    EXPECT_EQ(tree.getType(), KVTree::Type_Array);
    EXPECT_EQ(tree.getName(), "a");
    ASSERT_EQ(tree.getChildrenCount(), 2u);
    EXPECT_EQ(tree[0u].get<std::string>(), "deep");

    // The same hazard with swap: the other node is owned by the tree being swapped, and the tree
    // must still end up with the child's former value.
    tree.swap(tree[0u]);
    EXPECT_EQ(tree.get<std::string>(), "deep");
}

TEST(KVTree, SetTypeRetagsWithoutReinterpreting)
{
    KVTree node;
    // Retagging a Null node is how an empty container of a chosen type is made without adding a
    // child.
    node.setType(KVTree::Type_Map);
    EXPECT_EQ(node.getType(), KVTree::Type_Map);
    EXPECT_EQ(node.getChildrenCount(), 0u);
    node.addChild(named("a", 1));
    node.setType(KVTree::Type_Array);
    EXPECT_EQ(node.getChildrenCount(), 1u) << "children stay";

    // No conversion takes place: 42 seen as a String reads as empty and not as "42", and "abc"
    // seen as an Int reads as 0.
    KVTree number(42);
    number.setType(KVTree::Type_String);
    EXPECT_EQ(number.get<std::string>(), "");
    KVTree text("abc");
    text.setType(KVTree::Type_Int);
    EXPECT_EQ(text.get<int>(), 0);
    text.setType(KVTree::Type_Bool);
    EXPECT_FALSE(text.get<bool>());
}

TEST(KVTree, MergeArraysAndMaps)
{
    KVTree left(std::vector<KVTree>{named("a", 1)});
    // Maps merge by name: a is overwritten in place and keeps index 0, and b is appended, giving
    // {a=2,b=3}.
    left += KVTree(std::vector<KVTree>{named("a", 2), named("b", 3)});
    ASSERT_EQ(left.getChildrenCount(), 2u);
    EXPECT_EQ(left.getChild(0).getName(), "a");
    EXPECT_EQ(left["a"].get<int>(), 2);
    EXPECT_EQ(left["b"].get<int>(), 3);

    const KVTree list = array({KVTree(1)});
    const KVTree sum = list + array({KVTree(2), KVTree(3)});
    EXPECT_EQ(sum.getChildrenCount(), 3u);
    EXPECT_EQ(list.getChildrenCount(), 1u) << "operator+ leaves its operand";
    EXPECT_EQ(sum[2u].get<int>(), 3);

    KVTree unchanged = list;
    unchanged += left;            // types differ
    unchanged += unchanged;       // itself
    unchanged += array({});       // nothing to add
    EXPECT_EQ(unchanged.getChildrenCount(), 1u);
    // Merging is defined for containers, so two Ints are not summed and the left one stays 5.
    KVTree number(5);
    number += KVTree(6);
    EXPECT_EQ(number.get<int>(), 5);
}

TEST(KVTree, MergeWithOwnChild)
{
    KVTree list = array({array({KVTree(1), KVTree(2)})});
    // The argument is an element of the list that grows: [[1,2]] takes in 1 and 2 and becomes
    // [[1,2],1,2], so index 2 holds 2.
    list += list[0u];
    ASSERT_EQ(list.getChildrenCount(), 3u);
    EXPECT_EQ(list[2u].get<int>(), 2);
}

TEST(KVTree, SubtractRemovesOneMatchPerChild)
{
    KVTree list = array({KVTree(1), KVTree(1), KVTree(2)});
    // Each child on the right removes one match and not all of them: [1,1,2] minus [1] leaves
    // [1,2].
    list -= array({KVTree(1)});
    ASSERT_EQ(list.getChildrenCount(), 2u);
    EXPECT_EQ(list[0u].get<int>(), 1);
    EXPECT_EQ(list[1u].get<int>(), 2);

    const KVTree map(std::vector<KVTree>{named("a", 1), named("b", 2)});
    // In a Map the name alone selects the member to remove, so 99 takes out a although its value
    // is 1.
    const KVTree rest = map - KVTree(std::vector<KVTree>{named("a", 99)});
    ASSERT_EQ(rest.getChildrenCount(), 1u);
    EXPECT_EQ(rest.getChild(0).getName(), "b");

    KVTree list2 = array({KVTree(1)});
    // A child without a match is ignored without any report, unlike the call on a plain value
    // below, which prints an assertion.
    list2.removeChild(KVTree(7));
    EXPECT_EQ(list2.getChildrenCount(), 1u);
    KVTree number(1);
    EXPECT_EQ(printed([&] { number.removeChild(KVTree(1)); }),
              "Assertion \"mType == Type_Array || mType == Type_Map\" failed!");
    EXPECT_EQ(printed([&] { EXPECT_FALSE(number.hasChild(KVTree(1))); }),
              "Assertion \"mType == Type_Array || mType == Type_Map\" failed!");
}

TEST(KVTree, Equality)
{
    EXPECT_TRUE(KVTree() == KVTree());
    EXPECT_TRUE(KVTree(3) == KVTree(3));
    EXPECT_FALSE(KVTree(3) == KVTree(4));
    EXPECT_FALSE(KVTree(1) == KVTree(1.0)) << "an Int never equals a Double";
    EXPECT_TRUE(KVTree(true) == KVTree(true));
    EXPECT_FALSE(KVTree(true) == KVTree(false));
    EXPECT_TRUE(KVTree("a") == KVTree("a"));
    EXPECT_FALSE(KVTree("a") == KVTree("b"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Doubles compare by the usual floating-point rule, under which NaN differs from itself, so
    // such a node is not even equal to its own copy.
    EXPECT_FALSE(KVTree(nan) == KVTree(nan));
    EXPECT_TRUE(named("x", 1) == named("y", 1)) << "the nodes' own names take no part";

    // containers: every child of the left is found in the right
    EXPECT_TRUE(array({}) == array({KVTree(1)}));
    // Order does not matter, but direction does: 1 is found in [2,1], while the 2 of [2,1] is
    // missing from [1] in the next check. This equality is therefore not symmetric, and swapping
    // operands can change the answer.
    EXPECT_TRUE(array({KVTree(1)}) == array({KVTree(2), KVTree(1)}));
    EXPECT_FALSE(array({KVTree(2), KVTree(1)}) == array({KVTree(1)}));
    const KVTree a1(std::vector<KVTree>{named("a", 1)});
    const KVTree a5b0(std::vector<KVTree>{named("a", 5), named("b", 0)});
    // Map members are matched by name and their values are not compared, so a=1 counts as found in
    // a=5.
    EXPECT_TRUE(a1 == a5b0);
    EXPECT_FALSE(a5b0 == a1);
    // The container types must agree first; otherwise the empty Array, with nothing to look for,
    // would equal any Map.
    EXPECT_FALSE(array({}) == KVTree(std::vector<KVTree>{named("a", 1)}));

    KVTree odd;
    odd.setType(static_cast<KVTree::Type>(9));
    bool equal = true;
    EXPECT_EQ(printed([&] { equal = odd == odd; }), "Assertion \"false\" failed!");
    EXPECT_FALSE(equal);
}

TEST(KVTree, MovesTakeTheContent)
{
    KVTree text = named("t", KVTree("moved"));
    KVTree taken(std::move(text));
    EXPECT_EQ(taken.get<std::string>(), "moved");
    EXPECT_EQ(taken.getName(), "t");
    // Reading the source after the move is intended: the class promises more than a valid
    // unspecified state, namely a Null node without a name.
    EXPECT_EQ(text.getType(), KVTree::Type_Null);
    EXPECT_EQ(text.getName(), "");

    KVTree map;
    KVTree member = named("m", array({KVTree(1), KVTree(2)}));
    map.addChild(std::move(member));
    EXPECT_EQ(map.getType(), KVTree::Type_Map);
    EXPECT_EQ(map["m"].getChildrenCount(), 2u);
    EXPECT_EQ(member.getType(), KVTree::Type_Null);
    KVTree scalar("replaced");
    KVTree element("e");
    // The assertion line is captured just to keep it out of the test output; what matters is that
    // the element is still moved after the String is cleared.
    trees::printed([&] { scalar.addChild(std::move(element)); });
    EXPECT_EQ(scalar[0u].get<std::string>(), "e");
    EXPECT_EQ(element.getType(), KVTree::Type_Null) << "moved into a node that had to be cleared first";

    KVTree list = array({KVTree(1)});
    list.addChild(std::move(list)); // itself: appended as a copy of what it held
    ASSERT_EQ(list.getChildrenCount(), 2u);
    EXPECT_EQ(list[1u].getChildrenCount(), 1u);

    KVTree tree(std::vector<KVTree>{named("a", array({KVTree("deep")}))});
    // Moving from a descendant: the source must be taken out before the old children are
    // destroyed, because they own it.
    tree = std::move(tree["a"]);
    EXPECT_EQ(tree.getName(), "a");
    ASSERT_EQ(tree.getChildrenCount(), 1u);
    EXPECT_EQ(tree[0u].get<std::string>(), "deep");
}

namespace
{
// The tree as one line: a named node is name=value; Arrays are [..], Maps {..}; children that
// retagging left on another kind of node follow its value in <..>.
std::string show(const KVTree& node)
{
    std::ostringstream text;
    // An unnamed node shows its value alone, so a lost or gained name is visible in the compared
    // text.
    if (!node.getName().empty())
        text << node.getName() << '=';
    switch (node.getType()) {
    case KVTree::Type_Null:
        text << "null";
        break;
    case KVTree::Type_Bool:
        text << (node.get<bool>() ? "true" : "false");
        break;
    case KVTree::Type_Int:
        text << node.get<int>();
        break;
    case KVTree::Type_Double:
        text << node.get<double>();
        break;
    case KVTree::Type_String:
        text << '"' << node.get<std::string>() << '"';
        break;
    // Arrays and Maps have no value of their own to print; their children follow below.
    default:
        break;
    }
    const bool array = node.getType() == KVTree::Type_Array;
    const bool map = node.getType() == KVTree::Type_Map;
    // Containers get their brackets even when empty, other nodes only if children are left on
    // them: a Null node still holding the child 1 shows as null<1>.
    if (array || map || node.getChildrenCount() != 0) {
        text << (array ? '[' : map ? '{' : '<');
        // Goes through getChildren because operator[] with an index throws on anything but an
        // Array.
        for (unsigned i = 0; i < node.getChildrenCount(); ++i)
            text << (i ? "," : "") << show(node.getChildren()[i]);
        text << (array ? ']' : map ? '}' : '>');
    }
    return text.str();
}

// {a=[1,"s",{x=true},[1]],b=2.5}, with selectors for its nodes.
KVTree aliasingFixture()
{
    // The positions matter, since the selectors below find nodes by index. The Int 1 stands both
    // directly in a and inside its last element [1], so subtracting either from the other has
    // something to remove.
    return KVTree(std::vector<KVTree>{
        named("a", array({KVTree(1), KVTree("s"), KVTree(std::vector<KVTree>{named("x", true)}), array({KVTree(1)})})),
        named("b", 2.5)});
}
// Returns the tree unchanged, so that a row can name the root in the same way as any inner node.
KVTree& root(KVTree& tree) { return tree; }
// getChildren gives read access only, but the tree passed in is not const, so the cast merely
// restores write access to its own nodes.
KVTree& a(KVTree& tree) { return const_cast<KVTree&>(tree.getChildren()[0]); }
KVTree& s(KVTree& tree) { return const_cast<KVTree&>(a(tree).getChildren()[1]); }
KVTree& x(KVTree& tree) { return const_cast<KVTree&>(a(tree).getChildren()[2]); }
KVTree& one(KVTree& tree) { return const_cast<KVTree&>(a(tree).getChildren()[3]); }

// One row of the table: two selectors pick the nodes, apply runs a single operation on them, and
// the result is judged by the text of the whole tree and not just of the target.
struct AliasingCase
{
    const char* what;
    KVTree& (*target)(KVTree&);
    KVTree& (*argument)(KVTree&);
    // A plain function pointer, so the lambdas in the table cannot capture anything and must work
    // through their two parameters.
    void (*apply)(KVTree& target, KVTree& argument);
    const char* expected;
    KVTree::Type retagRoot = KVTree::Type_Map; // given to the root first (children kept); Map: none
};
} // namespace

// Every member that takes a tree, given the node itself, one of its descendants or one of its
// ancestors: the result is that of an independent copy of the argument taken before the call (a
// move leaves its argument Null unless the argument holds the target, which is then copied).
TEST(KVTree, OperationsOnTheirOwnTree)
{
    using T = KVTree;
    // Some results follow from rules that are easy to miss. Assignment carries the name along, so
    // a node assigned its unnamed parent loses the name a. A root retagged as a plain value drops
    // its old children when it takes a new one. Merging or subtracting a node with itself changes
    // nothing, yet "plus itself" doubles the elements, because operator+ works on a separate copy.
    // Moving out a grandchild leaves null in its old place.
    const AliasingCase cases[] = {
        {"retagged node adds its own grandchild", root, s, [](T& t, T& arg) { t.addChild(arg); }, R"(["s"])",
         KVTree::Type_Int},
        {"retagged node moves in its own grandchild", root, s, [](T& t, T& arg) { t.addChild(std::move(arg)); },
         R"(["s"])", KVTree::Type_Int},
        {"retagged node adds a child holding children", root, x, [](T& t, T& arg) { t.addChild(arg); },
         R"([{x=true}])", KVTree::Type_String},
        {"adds itself", root, root, [](T& t, T& arg) { t.addChild(arg); },
         R"({a=[1,"s",{x=true},[1]],b=2.5,#3={a=[1,"s",{x=true},[1]],b=2.5}})"},
        {"moves in itself", root, root, [](T& t, T& arg) { t.addChild(std::move(arg)); },
         R"({a=[1,"s",{x=true},[1]],b=2.5,#3={a=[1,"s",{x=true},[1]],b=2.5}})"},
        {"adds its parent", a, root, [](T& t, T& arg) { t.addChild(arg); },
         R"({a=[1,"s",{x=true},[1],{a=[1,"s",{x=true},[1]],b=2.5}],b=2.5})"},
        {"moves in its parent, which is copied", a, root, [](T& t, T& arg) { t.addChild(std::move(arg)); },
         R"({a=[1,"s",{x=true},[1],{a=[1,"s",{x=true},[1]],b=2.5}],b=2.5})"},
        {"moves in its grandchild", root, x, [](T& t, T& arg) { t.addChild(std::move(arg)); },
         R"({a=[1,"s",null,[1]],b=2.5,#3={x=true}})"},
        {"is assigned its child", root, a, [](T& t, T& arg) { t = arg; }, R"(a=[1,"s",{x=true},[1]])"},
        {"retagged node is assigned its child", root, a, [](T& t, T& arg) { t = arg; },
         R"(a=[1,"s",{x=true},[1]])", KVTree::Type_Bool},
        {"is assigned its parent", a, root, [](T& t, T& arg) { t = arg; },
         R"({{a=[1,"s",{x=true},[1]],b=2.5},b=2.5})"},
        {"is moved its grandchild", root, x, [](T& t, T& arg) { t = std::move(arg); }, R"({x=true})"},
        {"retagged node is moved its grandchild", root, s, [](T& t, T& arg) { t = std::move(arg); }, R"("s")",
         KVTree::Type_Double},
        {"is moved its parent, which is copied", a, root, [](T& t, T& arg) { t = std::move(arg); },
         R"({{a=[1,"s",{x=true},[1]],b=2.5},b=2.5})"},
        {"is moved itself", a, a, [](T& t, T& arg) { t = std::move(arg); }, R"({a=[1,"s",{x=true},[1]],b=2.5})"},
        {"swaps with its parent", x, a, [](T& t, T& arg) { t.swap(arg); },
         R"({a=[1,"s",a=[1,"s",{x=true},[1]],[1]],b=2.5})"},
        {"swaps with its child", root, a, [](T& t, T& arg) { t.swap(arg); }, R"(a=[1,"s",{x=true},[1]])"},
        {"merges itself", a, a, [](T& t, T& arg) { t += arg; }, R"({a=[1,"s",{x=true},[1]],b=2.5})"},
        {"merges its grandparent", x, root, [](T& t, T& arg) { t += arg; },
         R"({a=[1,"s",{x=true,a=[1,"s",{x=true},[1]],b=2.5},[1]],b=2.5})"},
        {"merges its child", a, one, [](T& t, T& arg) { t += arg; }, R"({a=[1,"s",{x=true},[1],1],b=2.5})"},
        {"subtracts itself", a, a, [](T& t, T& arg) { t -= arg; }, R"({a=[1,"s",{x=true},[1]],b=2.5})"},
        {"subtracts its child", a, one, [](T& t, T& arg) { t -= arg; }, R"({a=["s",{x=true},[1]],b=2.5})"},
        {"subtracts its parent", one, a, [](T& t, T& arg) { t -= arg; }, R"({a=[1,"s",{x=true},[]],b=2.5})"},
        {"removes its child by that child", a, one, [](T& t, T& arg) { t.removeChild(arg); },
         R"({a=[1,"s",{x=true}],b=2.5})"},
        {"plus itself", a, a, [](T& t, T& arg) { t = t + arg; },
         R"({a=[1,"s",{x=true},[1],1,"s",{x=true},[1]],b=2.5})"},
        {"minus its child", a, one, [](T& t, T& arg) { t = t - arg; }, R"({a=["s",{x=true},[1]],b=2.5})"},
        {"is built from its parent's children", a, root, [](T& t, T& arg) { t = KVTree(arg.getChildren()); },
         R"({{a=[1,"s",{x=true},[1]],b=2.5},b=2.5})"},
        {"is built by copying its child", root, a, [](T& t, T& arg) { t = KVTree(arg); },
         R"(a=[1,"s",{x=true},[1]])"},
        {"is built by moving its child", root, a, [](T& t, T& arg) { t = KVTree(std::move(arg)); },
         R"(a=[1,"s",{x=true},[1]])"},
    };
    // Each row starts from a new fixture, as most operations reshape the tree for good.
    for (const AliasingCase& c : cases) {
        SCOPED_TRACE(c.what);
        KVTree tree = aliasingFixture();
        // Both references are taken before the retagging, so setType has to leave the children
        // where they are in memory.
        KVTree& target = c.target(tree);
        KVTree& argument = c.argument(tree);
        if (c.retagRoot != KVTree::Type_Map)
            tree.setType(c.retagRoot);
        // Retagged nodes may print assertion lines here; they are swallowed, since the table is
        // about the resulting content.
        printed([&] { c.apply(target, argument); });
        // Only the root is read from here on: the call may have moved or destroyed the nodes that
        // target and argument refer to.
        EXPECT_EQ(show(tree), c.expected);
    }
}
