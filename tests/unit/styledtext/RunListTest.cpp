// The run list (GenList<zTextElement>) keeping many runs: its storage grows,
// reuses the places of removed runs and is given back when the list empties,
// and every way of reaching the runs still sees them in order and intact.
#include <TextElement.h>

#include <GenList.h>

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// Every run carries its number in its offset and, for every third one, in a
// link target long enough to live on the heap.
zTextElement MakeRun(uint32 number) {
    zTextElement run;
    run.offset = number;
    run.CombineFontStyle(STYLE_BOLD, number % 2 == 0);
    if (number % 3 == 0) {
        run.SetLink(zLink(("http://www.example.com/page" + std::to_string(number)).c_str()));
    }
    return run;
}

void ExpectSame(GenList<zTextElement>& list, const std::deque<uint32>& expected) {
    ASSERT_EQ(list.Count(), expected.size());
    std::vector<uint32> forward;
    zTextElement run;
    for (bool more = list.First(run); more; more = list.Next(run)) {
        forward.push_back(run.offset);
        EXPECT_EQ(run.link.valid, run.offset % 3 == 0) << run.offset;
        if (run.link.valid) {
            EXPECT_EQ(run.link.url, "http://www.example.com/page" + std::to_string(run.offset));
        }
    }
    EXPECT_EQ(forward, std::vector<uint32>(expected.begin(), expected.end()));
    std::vector<uint32> backward;
    for (bool more = list.Last(run); more; more = list.Prev(run)) {
        backward.push_back(run.offset);
    }
    EXPECT_EQ(backward, std::vector<uint32>(expected.rbegin(), expected.rend()));
    for (unsigned i = 0; i < expected.size(); i++) {
        EXPECT_EQ(list[i].offset, expected[i]) << i;
    }
}

// Every size up to a few steps of storage growth, and two large ones.
TEST(RunList, GrowsAndCopiesAtEverySize) {
    std::vector<uint32> sizes;
    for (uint32 size = 0; size <= 40; size++) {
        sizes.push_back(size);
    }
    sizes.insert(sizes.end(), {100u, 1000u});
    for (uint32 size : sizes) {
        SCOPED_TRACE(size);
        GenList<zTextElement> list;
        std::deque<uint32> expected;
        for (uint32 i = 0; i < size; i++) {
            list.Add(MakeRun(i));
            expected.push_back(i);
        }
        ExpectSame(list, expected);

        GenList<zTextElement> copy(list);
        list.Clear();
        ExpectSame(copy, expected);
        list = copy;
        copy.Add(MakeRun(size));
        ExpectSame(list, expected);

        // A cleared list is as good as new.
        list.Clear();
        list.Add(MakeRun(7));
        ExpectSame(list, {7});
    }
}

// Random additions, pops and deletions beside a plain container.
TEST(RunList, RemovalsAndAdditionsInAnyOrderKeepTheRunsIntact) {
    std::mt19937 random(4242);
    GenList<zTextElement> list;
    std::deque<uint32> expected;
    uint32 next = 0;
    for (int step = 0; step < 4000; step++) {
        const unsigned choice = random() % 10;
        if (choice < 5 || expected.empty()) {
            list.Push(MakeRun(next));
            expected.push_back(next++);
        } else if (choice < 7) {
            zTextElement popped;
            ASSERT_TRUE(list.Pop(popped));
            EXPECT_EQ(popped.offset, expected.back());
            expected.pop_back();
        } else {
            const unsigned index = random() % (expected.size() + 1);
            list.Delete(index);
            if (index < expected.size()) {
                expected.erase(expected.begin() + index);
            }
        }
        if (step % 97 == 0) {
            ExpectSame(list, expected);
            GenList<zTextElement> copy(list);
            ExpectSame(copy, expected);
        }
    }
    ExpectSame(list, expected);
    while (!expected.empty()) {
        list.Delete(0);
        expected.pop_front();
    }
    ExpectSame(list, expected);
    list.Add(MakeRun(1));
    ExpectSame(list, {1});
}

// Lists of values too big to keep several inside the list work the same way.
TEST(RunList, BigValuesGrowAndCopyToo) {
    struct Big {
        uint32 number;
        char filler[1500];
    };
    GenList<Big> list;
    for (uint32 i = 0; i < 20; i++) {
        list.Add(Big{i, {}});
    }
    list.Delete(3);
    GenList<Big> copy(list);
    list.Clear();
    std::vector<uint32> numbers;
    Big big;
    for (bool more = copy.First(big); more; more = copy.Next(big)) {
        numbers.push_back(big.number);
    }
    std::vector<uint32> expected;
    for (uint32 i = 0; i < 20; i++) {
        if (i != 3) {
            expected.push_back(i);
        }
    }
    EXPECT_EQ(numbers, expected);
}

} // namespace
