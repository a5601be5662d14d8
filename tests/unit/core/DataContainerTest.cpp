/*
 * Exercises a byte string that knows its length, shares its storage between copies and turns
 * numbers into text. The tests go from construction and appending to sharing, growth and the
 * length limit, then to indexing, ranges and comparison. Contents are compared through Bytes, so
 * NULs and lengths count too. The last test covers the free number and string helpers.
 */
#include <DataContainer.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Passes the length along, because a string built from the pointer alone would stop at the first
// NUL.
std::string Bytes(const DataContainer& c) {
    return std::string(c.String(), c.Length());
}

TEST(DataContainer, Construction) {
    // A character type alone is stored as one byte, so 200 gives 0xC8, but with a base it is
    // written as a number, so 35 in base 36 gives "z". Bases 1 and 37 lie outside 2 to 36 and give
    // "0".
    const struct {
        DataContainer container;
        std::string bytes;
    } cases[] = {
        {DataContainer(), ""},
        {DataContainer('x'), "x"},
        {DataContainer(static_cast<unsigned char>(200)), "\xC8"},
        {DataContainer("hello"), "hello"},
        {DataContainer("hello", 3), "hel"},
        {DataContainer(std::string("a\0b", 3).c_str(), 3), std::string("a\0b", 3)},
        {DataContainer(static_cast<const char*>(nullptr)), ""},
        {DataContainer(-42), "-42"},
        {DataContainer(255, 16), "ff"},
        {DataContainer(5u, 2), "101"},
        {DataContainer(static_cast<short>(-7), 10), "-7"},
        {DataContainer(static_cast<signed char>(-128), 10), "-128"},
        {DataContainer(static_cast<unsigned char>(35), 36), "z"},
        {DataContainer(INT_MIN), "-2147483648"},
        {DataContainer(4294967295u), "4294967295"},
        {DataContainer(99, 1), "0"},
        {DataContainer(99, 37), "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bytes(c.container), c.bytes);
    }
}

TEST(DataContainer, AppendsChain) {
    DataContainer text;
    // The casts make 13 and 10 go in as the characters CR and LF; as plain ints they would be
    // appended as digits, like -42.
    text << "line" << static_cast<char>(13) << static_cast<char>(10) << -42 << 7u << 'z'
         << DataContainer("!");
    EXPECT_EQ(Bytes(text), "line\r\n-427z!");

    DataContainer negative;
    negative << -42;
    EXPECT_EQ(Bytes(negative), "-42");
    EXPECT_EQ(negative.Length(), 3);
}

TEST(DataContainer, CopiesShareUntilOneChanges) {
    DataContainer original("shared");
    DataContainer copy(original);
    DataContainer assigned;
    assigned = original;
    EXPECT_TRUE(copy.SharesStorageWith(original));
    EXPECT_TRUE(assigned.SharesStorageWith(original));

    // The first change gives the copy storage of its own, while the other two keep the old text.
    copy << " more";
    EXPECT_FALSE(copy.SharesStorageWith(original));
    EXPECT_EQ(Bytes(original), "shared");
    EXPECT_EQ(Bytes(assigned), "shared");
    EXPECT_EQ(Bytes(copy), "shared more");

    // Writing through an index must separate the storage too, or original would change along with
    // assigned.
    assigned[0] = 'S';
    EXPECT_EQ(Bytes(original), "shared");
    EXPECT_EQ(Bytes(assigned), "Shared");

    // Must not release the storage before taking it over again.
    original = original;
    EXPECT_EQ(Bytes(original), "shared");
}

TEST(DataContainer, StorageGrowsToExactlyWhatIsNeeded) {
    DataContainer text("ab");
    EXPECT_EQ(text.Capacity(), 128);
    text << std::string(124, 'x').c_str(); // 2 + 124 + 1 < 128: no growth
    EXPECT_EQ(text.Capacity(), 128);
    text << 'y'; // 127 + 1 reaches the capacity
    EXPECT_EQ(text.Capacity(), 128);
    // 127 characters, two more and the final NUL need 130 bytes, and the capacity becomes just
    // that, with no reserve.
    text << "zz";
    EXPECT_EQ(text.Capacity(), 130);
    EXPECT_EQ(text.Length(), 129);
    EXPECT_EQ(Bytes(text), "ab" + std::string(124, 'x') + "yzz");

    DataContainer big(std::string(300, 'q').c_str());
    EXPECT_EQ(big.Capacity(), 301);
}

TEST(DataContainer, AppendingItselfWorks) {
    DataContainer text("echo");
    text << text;
    EXPECT_EQ(Bytes(text), "echoecho");
    // 127 characters and the NUL fill the first 128 bytes, so doubling the text is sure to need
    // new storage.
    DataContainer grown(std::string(127, 'a').c_str());
    grown << grown; // the source is reallocated while it is copied
    EXPECT_EQ(Bytes(grown), std::string(254, 'a'));
}

TEST(DataContainer, LengthIsLimitedTo16Bits) {
    DataContainer text(std::string(DataContainer::kMaxLength - 2, 'a').c_str());
    // Two places are left, so "b" and "c" fit and the rest is dropped without an error.
    text << "bcdef";
    EXPECT_EQ(text.Length(), DataContainer::kMaxLength);
    EXPECT_EQ(text[-1], 'c');
    text << 12345;
    EXPECT_EQ(text.Length(), DataContainer::kMaxLength);
    text[SHRT_MAX] = 'x'; // past the limit: ignored
    EXPECT_EQ(text.Length(), DataContainer::kMaxLength);
    DataContainer huge(std::string(40000, 'h').c_str());
    EXPECT_EQ(huge.Length(), DataContainer::kMaxLength);
}

TEST(DataContainer, ReadingByIndex) {
    const DataContainer text("abc");
    const struct {
        short index;
        // A negative index counts from the end: -1 is 'c' and -3 is 'a'. -4 falls before the start
        // and reads as NUL, like an index past the end.
        char value;
    } cases[] = {{0, 'a'}, {2, 'c'}, {3, '\0'}, {50, '\0'}, {-1, 'c'}, {-3, 'a'}, {-4, '\0'}};
    for (const auto& c : cases) {
        EXPECT_EQ(text[c.index], c.value) << c.index;
    }
}

TEST(DataContainer, WritingPastTheEndPadsWithBlanks) {
    DataContainer text("ab");
    // The text is two long, so positions 2 to 4 are filled with blanks before 'x' lands at 5.
    text[5] = 'x';
    EXPECT_EQ(Bytes(text), "ab   x");
    EXPECT_EQ(text.Length(), 6);
    text[-1] = 'y';
    EXPECT_EQ(Bytes(text), "ab   y");
    text[-10] = 'z'; // still negative: taken as the length, so it appends
    EXPECT_EQ(Bytes(text), "ab   yz");
}

TEST(DataContainer, Ranges) {
    const DataContainer text("abcdef");
    const struct {
        short position, length;
        std::string bytes;
    } cases[] = {{0, 3, "abc"}, {2, -1, "cdef"}, {4, 10, "ef"}, {-2, 1, "e"},
                 {6, 1, ""},    {-7, 2, ""},     {0, 0, ""},    {5, -5, "f"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Bytes(text.getrange(c.position, c.length)), c.bytes)
            << c.position << "," << c.length;
    }
}

TEST(DataContainer, ComparesSignedBytesThenLength) {
    const struct {
        DataContainer a, b;
        int result;
    } cases[] = {
        {DataContainer("abc"), DataContainer("abc"), 0},
        {DataContainer("abc"), DataContainer("abd"), -1},
        {DataContainer("abd"), DataContainer("abc"), 1},
        {DataContainer("ab"), DataContainer("abc"), -1},
        {DataContainer("abc"), DataContainer("ab"), 1},
        {DataContainer(""), DataContainer(""), 0},
        {DataContainer("\xE9"), DataContainer("a"), -1}, // 0xE9 is negative as a signed char
    };
    for (const auto& c : cases) {
        // The first differing byte decides, and after an equal beginning the shorter text comes
        // first. The result is exactly -1, 0 or 1, not a difference.
        EXPECT_EQ(c.a._compare(c.b), c.result) << Bytes(c.a) << " vs " << Bytes(c.b);
    }
    EXPECT_TRUE(DataContainer("a") < DataContainer("b"));
    EXPECT_TRUE(DataContainer("a") == DataContainer("a"));
}

TEST(DataContainer, NumberHelpers) {
    char buffer[70];
    EXPECT_STREQ(Ultoa(0, buffer, 10), "0");
    EXPECT_STREQ(Ultoa(3735928559UL, buffer, 16), "deadbeef");
    EXPECT_STREQ(Ultoa(35, buffer, 36), "z");
    // Base 2 is the longest case: 64 digits and a NUL take 65 of the 70 bytes, with a 64-bit
    // unsigned long.
    EXPECT_STREQ(Ultoa(ULONG_MAX, buffer, 2), std::string(64, '1').c_str());
    EXPECT_STREQ(Ultoa(10, buffer, 0), "0");
    const UldivResult d = Uldiv(17, 5);
    EXPECT_EQ(d.quot, 3u);
    EXPECT_EQ(d.rem, 2u);
    char word[] = "abcd";
    // Reverses in place, so it is given arrays and not literals.
    EXPECT_STREQ(Strrev(word), "dcba");
    char empty[] = "";
    EXPECT_STREQ(Strrev(empty), "");
}

} // namespace
