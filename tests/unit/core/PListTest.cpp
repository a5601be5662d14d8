/*
 * Checks a typed list of pointers: access by position, search with a callback, removal, and
 * iteration that a callback can stop. The list holds addresses, so the tests compare addresses and
 * keep the records alive while the list uses them.
 */
#include <PList.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Record {
    int fd;
    int visits = 0;
};

// The search argument travels as void*, so the caller passes the address of an int.
bool FindByFd(Record* record, void* fd) {
    return record->fd == *static_cast<int*>(fd);
}

TEST(PList, TypedAccessAndSearch) {
    Record a{3}, b{7}, c{9};
    PList<Record> list;
    EXPECT_EQ(list.FirstItem(), nullptr);
    list.AddItem(&a);
    list.AddItem(&b);
    list.AddItem(&c);
    EXPECT_EQ(list.FirstItem(), &a);
    EXPECT_EQ(list.LastItem(), &c);
    EXPECT_EQ(list.ItemAt(1), &b);
    EXPECT_EQ(list.ItemAt(3), nullptr);
    EXPECT_EQ(list.IndexOf(&c), 2);

    int wanted = 7;
    EXPECT_EQ(list.FindItem(FindByFd, &wanted), &b);
    wanted = 8;
    EXPECT_EQ(list.FindItem(FindByFd, &wanted), nullptr);

    EXPECT_TRUE(list.RemoveItem(&b));
    EXPECT_FALSE(list.RemoveItem(&b));
    // The cast selects removal by position, which returns the pointer; a bare 0 could also mean a
    // null record.
    EXPECT_EQ(list.RemoveItem(int32(0)), &a);
    EXPECT_EQ(list.CountItems(), 1);
}

TEST(PList, DoForEachStopsAtTheFirstTrue) {
    // Filled before the addresses are taken, since a growing vector would move its records.
    std::vector<Record> records{{1}, {2}, {3}, {4}};
    PList<Record> list;
    for (Record& r : records) {
        list.AddItem(&r);
    }
    list.DoForEach([](Record* r) {
        r->visits++;
        return r->fd == 2;
    });
    int limit = 3;
    list.DoForEach(
        [](Record* r, void* data) {
            r->visits++;
            return r->fd == *static_cast<int*>(data);
        },
        &limit);
    // The first pass stops at 2 and the second at 3, hence 2, 2, 1 and 0 visits.
    EXPECT_EQ(records[0].visits, 2);
    EXPECT_EQ(records[1].visits, 2);
    EXPECT_EQ(records[2].visits, 1);
    EXPECT_EQ(records[3].visits, 0);
}

TEST(PList, OwnsNothing) {
    auto record = std::make_unique<Record>(Record{5});
    {
        PList<Record> list;
        list.AddItem(record.get());
    }
    EXPECT_EQ(record->fd, 5); // still alive: the sanitizer build would catch a free
}

} // namespace
