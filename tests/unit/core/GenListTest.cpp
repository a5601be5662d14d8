/*
 * Checks a linked list through its public calls: cursor walks in both directions, stack use at the
 * tail, clamped indexing, deletion and copying. Forward and Backward drain a list into a vector,
 * so one expectation compares the whole order, and ListOf builds the input by appending. The
 * cursor is part of the list itself, so the two walkers take a non-const reference and leave the
 * cursor moved.
 */
#include <GenList.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int> Forward(GenList<int>& list) {
    std::vector<int> values;
    // May start uninitialised: it is read only after First or Next has returned true, and an empty
    // list skips the loop.
    int value;
    for (bool more = list.First(value); more; more = list.Next(value)) {
        values.push_back(value);
    }
    return values;
}

std::vector<int> Backward(GenList<int>& list) {
    std::vector<int> values;
    int value;
    for (bool more = list.Last(value); more; more = list.Prev(value)) {
        values.push_back(value);
    }
    return values;
}

GenList<int> ListOf(std::initializer_list<int> values) {
    GenList<int> list;
    for (int v : values) {
        list.Add(v);
    }
    return list;
}

TEST(GenList, WalksBothWaysAndTheCursorStopsAtTheEnds) {
    GenList<int> list = ListOf({1, 2, 3});
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1}));

    int value = 0;
    ASSERT_TRUE(list.Last(value));
    EXPECT_FALSE(list.Next(value)); // the cursor stays on the tail
    ASSERT_TRUE(list.Prev(value));
    // Last stood on 3 and the failed Next left it there, so one step back gives 2.
    EXPECT_EQ(value, 2);

    GenList<int> empty;
    EXPECT_FALSE(empty.First(value));
    EXPECT_FALSE(empty.Last(value));
    EXPECT_FALSE(empty.Next(value));
    EXPECT_FALSE(empty.Prev(value));
}

TEST(GenList, PushAndPopWorkAsAStackAtTheTail) {
    GenList<std::string> stack;
    stack.Add("bottom");
    stack.Push("middle");
    stack.Push("top");
    std::string out;
    ASSERT_TRUE(stack.Pop(out));
    EXPECT_EQ(out, "top");
    ASSERT_TRUE(stack.Pop(out));
    EXPECT_EQ(out, "middle");
    ASSERT_TRUE(stack.Pop(out));
    EXPECT_EQ(out, "bottom");
    EXPECT_FALSE(stack.Pop(out));
    // A failed Pop must leave its output alone, so the text of the last successful call is still
    // there.
    EXPECT_EQ(out, "bottom");
    EXPECT_EQ(stack.Count(), 0u);
    stack.Push("again"); // head and tail were reset properly
    EXPECT_EQ(stack[0], "again");
}

TEST(GenList, IndexingIsClampedToTheLastElement) {
    GenList<int> list = ListOf({10, 20, 30});
    // The index climbs past the end and then falls back to 1 and 0, so a lookup that resumes from
    // a remembered node is also tried for an earlier position.
    const struct {
        unsigned index;
        int value;
    } cases[] = {{0, 10}, {1, 20}, {2, 30}, {3, 30}, {100, 30}, {1, 20}, {0, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(list[c.index], c.value) << c.index;
    }
    list[1] = 21; // a reference to the stored value
    EXPECT_EQ(Forward(list), (std::vector<int>{10, 21, 30}));
}

TEST(GenList, IndexCacheStaysRightAcrossChanges) {
    GenList<int> list = ListOf({0, 1, 2, 3, 4});
    EXPECT_EQ(list[2], 2);
    list.Delete(0); // the cached node shifts position: the cache must not be used
    // The list is now 1, 2, 3, 4, so index 3 holds 4 and index 2 holds 3.
    EXPECT_EQ(list[3], 4);
    EXPECT_EQ(list[2], 3);
    list.Add(5);
    EXPECT_EQ(list[3], 4);
    EXPECT_EQ(list[4], 5); // cached successor after an append
    int popped;
    list.Pop(popped);
    EXPECT_EQ(list[4], 4); // clamped again
    list.Clear();
    list.Add(7);
    EXPECT_EQ(list[1], 7);
}

TEST(GenList, DeleteUnlinksHeadMiddleAndTail) {
    // Index 3 is the tail. Delete does not clamp as indexing does: 4 and 99 remove nothing.
    const struct {
        unsigned index;
        std::vector<int> remaining;
    } cases[] = {
        {0, {2, 3, 4}}, {1, {1, 3, 4}}, {3, {1, 2, 3}}, {4, {1, 2, 3, 4}}, {99, {1, 2, 3, 4}}};
    for (const auto& c : cases) {
        GenList<int> list = ListOf({1, 2, 3, 4});
        list.Delete(c.index);
        EXPECT_EQ(Forward(list), c.remaining) << c.index;
        // The backward walk tests the other set of links, which a forward walk would not notice if
        // they were left unmended.
        std::vector<int> reversed(c.remaining.rbegin(), c.remaining.rend());
        EXPECT_EQ(Backward(list), reversed) << c.index;
        EXPECT_EQ(list.Count(), c.remaining.size());
    }
}

TEST(GenList, DeleteResetsTheCursor) {
    GenList<int> list = ListOf({1, 2, 3});
    int value;
    list.First(value);
    list.Delete(0); // the cursor's node is gone
    EXPECT_FALSE(list.Next(value));
    EXPECT_TRUE(list.First(value));
    EXPECT_EQ(value, 2);
}

TEST(GenList, CopiesAreIndependent) {
    GenList<std::string> original;
    original.Add("a");
    original.Add("b");
    GenList<std::string> copy(original);
    copy[0] = "changed";
    copy.Add("c");
    EXPECT_EQ(original[0], "a");
    EXPECT_EQ(original.Count(), 2u);
    original = copy;
    EXPECT_EQ(original[2], "c");
    // Self-assignment must not empty the list before copying from it.
    original = original;
    EXPECT_EQ(original.Count(), 3u);
}

} // namespace
