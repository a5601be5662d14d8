/*
 * Exercises BList, a growable array of untyped pointers, through its return values and resulting
 * order. One test adds, removes and replaces by index and by pointer, including refused indexes;
 * the other sorts, swaps, moves, appends a list to itself and walks the items. The steps in each
 * test build on the order left by the step before.
 */
#include <List.h>

#include <gtest/gtest.h>

namespace {

// SortItems passes the addresses of two list slots, and the slots hold int pointers, hence the
// double dereference. The subtraction cannot overflow for the small values used here.
int CompareInts(const void* a, const void* b) {
    int x = **static_cast<int* const*>(a);
    int y = **static_cast<int* const*>(b);
    return x - y;
}

TEST(BList, AddRemoveAndIndexAccess) {
    int values[5] = {0, 1, 2, 3, 4};
    BList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.FirstItem(), nullptr);
    for (int& v : values) {
        EXPECT_TRUE(list.AddItem(&v));
    }
    // Index 5 equals the current count, so this appends. Index 7 would leave a gap after six items
    // and is refused.
    EXPECT_TRUE(list.AddItem(&values[0], 5));
    EXPECT_FALSE(list.AddItem(&values[0], 7));
    EXPECT_EQ(list.CountItems(), 6);
    EXPECT_EQ(list.ItemAt(2), &values[2]);
    EXPECT_EQ(list.ItemAt(6), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.LastItem(), &values[0]);
    EXPECT_EQ(list.IndexOf(&values[3]), 3);

    // Removing by pointer takes the first occurrence.
    EXPECT_TRUE(list.RemoveItem(static_cast<void*>(&values[0])));
    EXPECT_EQ(list.FirstItem(), &values[1]);
    // The int32 cast picks the overload that takes an index and returns the removed pointer.
    EXPECT_EQ(list.RemoveItem(int32(0)), &values[1]);
    EXPECT_EQ(list.RemoveItem(int32(10)), nullptr);
    // The list now holds items 2, 3, 4, 0, so dropping two from the front leaves 4, 0.
    EXPECT_TRUE(list.RemoveItems(0, 2));
    EXPECT_EQ(list.CountItems(), 2);
    EXPECT_TRUE(list.ReplaceItem(0, &values[2]));
    EXPECT_EQ(list.ItemAt(0), &values[2]);
    EXPECT_TRUE(list.HasItem(&values[0]));
    list.MakeEmpty();
    EXPECT_EQ(list.CountItems(), 0);
    // The list owned nothing: the values are untouched.
    EXPECT_EQ(values[4], 4);
}

TEST(BList, ReorderingAndWalking) {
    int values[4] = {30, 10, 40, 20};
    BList list;
    for (int& v : values) {
        list.AddItem(&v);
    }
    list.SortItems(CompareInts);
    EXPECT_EQ(*static_cast<int*>(list.ItemAt(0)), 10);
    EXPECT_EQ(*static_cast<int*>(list.LastItem()), 40);
    EXPECT_TRUE(list.SwapItems(0, 3));
    EXPECT_EQ(*static_cast<int*>(list.ItemAt(0)), 40);
    // Before the move the order is 40, 20, 30, 10; afterwards it is 20, 30, 10, 40, the order the
    // walk below relies on.
    EXPECT_TRUE(list.MoveItem(0, 3));
    EXPECT_EQ(*static_cast<int*>(list.ItemAt(3)), 40);
    EXPECT_FALSE(list.SwapItems(0, 9));

    BList copy;
    copy.AddList(&list);
    copy.AddList(&copy, 0); // doubling itself
    EXPECT_EQ(copy.CountItems(), 8);

    int visits = 0;
    list.DoForEach(
        [](void* item, void* count) {
            ++*static_cast<int*>(count);
            return *static_cast<int*>(item) == 10; // stop at 10
        },
        &visits);
    EXPECT_EQ(visits, 3); // 20, 30, 10
}

} // namespace
