/*
 * Covers BString editing, searching, comparison and direct buffer access. Edits run from a table
 * in which a function changes a fresh string, and both the text and the cached length are then
 * compared. Searches and comparisons use fixed strings with hand-counted offsets, and the last
 * test follows content as it is copied, moved or adopted between strings.
 */
#include <String.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// One row of the editing table; the name is printed when the row fails.
struct EditCase {
    const char* name;
    const char* start;
    // Takes the string by reference and changes it in place, so return values of the edit methods
    // are not checked here.
    std::function<void(BString&)> edit;
    const char* expected;
};

TEST(BString, EditingOperations) {
    // Rows worth knowing before a change: inserting at 9 in a two-byte string does nothing, while
    // a Remove that runs past the end is cut short. A float is written with two decimals, so 1.5
    // gives 1.50. ReplaceAll does not search its own output, so "aa" with a replaced by aa becomes
    // four letters instead of growing without end. ToUpper leaves the bytes of a non-ASCII letter
    // alone. Setting a null pointer empties the string.
    const EditCase cases[] = {
        {"append", "ab", [](BString& s) { s.Append("cd"); }, "abcd"},
        {"append length", "ab", [](BString& s) { s.Append("cdef", 2); }, "abcd"},
        {"append chars", "a", [](BString& s) { s.Append('-', 3); }, "a---"},
        {"prepend", "cd", [](BString& s) { s.Prepend("ab"); }, "abcd"},
        {"insert", "ad", [](BString& s) { s.Insert("bc", 1); }, "abcd"},
        {"insert past end ignored", "ab", [](BString& s) { s.Insert("x", 9); }, "ab"},
        {"operator <<", "uin ", [](BString& s) { s << 123456 << ' ' << uint32(7) << " " << 1.5f; },
         "uin 123456 7 1.50"},
        {"truncate", "abcdef", [](BString& s) { s.Truncate(3); }, "abc"},
        {"truncate longer keeps", "abc", [](BString& s) { s.Truncate(10); }, "abc"},
        {"remove", "abcdef", [](BString& s) { s.Remove(1, 2); }, "adef"},
        {"remove clamps", "abc", [](BString& s) { s.Remove(2, 100); }, "ab"},
        {"remove first", "a-b-c", [](BString& s) { s.RemoveFirst("-"); }, "ab-c"},
        {"remove last", "a-b-c", [](BString& s) { s.RemoveLast("-"); }, "a-bc"},
        {"remove all", "a-b-c", [](BString& s) { s.RemoveAll("-"); }, "abc"},
        {"remove set", "a\r\nb\t", [](BString& s) { s.RemoveSet("\r\t"); }, "a\nb"},
        {"replace all text", "a\nb\nc", [](BString& s) { s.ReplaceAll("\n", "\r\n"); },
         "a\r\nb\r\nc"},
        {"replace all growing pattern", "aa", [](BString& s) { s.ReplaceAll("a", "aa"); }, "aaaa"},
        {"replace first", "x.x.x", [](BString& s) { s.ReplaceFirst(".", "::"); }, "x::x.x"},
        {"replace last", "x.x.x", [](BString& s) { s.ReplaceLast(".", "::"); }, "x.x::x"},
        {"replace all char", "a b c", [](BString& s) { s.ReplaceAll(' ', '_'); }, "a_b_c"},
        {"ireplace all", "Http and HTTP", [](BString& s) { s.IReplaceAll("http", "x"); },
         "x and x"},
        {"replace set", "a<b>c", [](BString& s) { s.ReplaceSet("<>", '_'); }, "a_b_c"},
        {"to lower", "MiXeD", [](BString& s) { s.ToLower(); }, "mixed"},
        {"to upper keeps utf-8", "ärger", [](BString& s) { s.ToUpper(); }, "äRGER"},
        {"capitalize each word", "hello big world", [](BString& s) { s.CapitalizeEachWord(); },
         "Hello Big World"},
        {"trim", "  \t padded \n", [](BString& s) { s.Trim(); }, "padded"},
        {"escape", "a\"b", [](BString& s) { s.CharacterEscape("\"", '\\'); }, "a\\\"b"},
        {"deescape", "a\\\"b", [](BString& s) { s.CharacterDeescape('\\'); }, "a\"b"},
        {"set to null", "x", [](BString& s) { s.SetTo(static_cast<const char*>(nullptr)); }, ""},
        {"set to length", "x", [](BString& s) { s.SetTo("abcdef", 3); }, "abc"},
        {"set to format", "", [](BString& s) { s.SetToFormat("%s-%u", "windowpos", 42u); },
         "windowpos-42"},
    };
    for (const EditCase& c : cases) {
        BString s(c.start);
        c.edit(s);
        EXPECT_STREQ(s.String(), c.expected) << c.name;
        // Length counts bytes, as std::string does, so the row with a two-byte letter expects 6
        // and not 5.
        EXPECT_EQ(s.Length(), static_cast<int32>(std::string(c.expected).size())) << c.name;
    }
}

TEST(BString, SearchingAndComparing) {
    BString s("http://example.org/http");
    EXPECT_EQ(s.FindFirst("http"), 0);
    // Starting at 1 skips the match at 0. The scheme takes 7 bytes and the host 11, which puts the
    // last slash at 18 and the second match at 19.
    EXPECT_EQ(s.FindFirst("http", 1), 19);
    EXPECT_EQ(s.FindLast("http"), 19);
    // For FindLast the offset is an end bound: the match starting at 19 is not wholly before it,
    // so the one at 0 is found.
    EXPECT_EQ(s.FindLast("http", 19), 0);
    EXPECT_EQ(s.FindFirst("nope"), B_ERROR);
    EXPECT_EQ(s.FindFirst('/'), 5);
    EXPECT_EQ(s.FindLast('/'), 18);
    EXPECT_EQ(s.IFindFirst("EXAMPLE"), 7);
    // A start offset beyond the 23-byte string counts as not found.
    EXPECT_EQ(s.FindFirst("x", 100), B_ERROR);

    EXPECT_EQ(BString("abc").Compare("abd"), -1);
    EXPECT_EQ(BString("abc").Compare("abc"), 0);
    // The limit of 3 stops the comparison before the differing fourth letter.
    EXPECT_EQ(BString("abcX").Compare("abcY", 3), 0);
    EXPECT_EQ(BString("HTTP://").ICompare("http://"), 0);
    EXPECT_EQ(BString("MAILTO:x").ICompare("mailto:y", 7), 0);
    EXPECT_TRUE(BString("a") < BString("b"));
    EXPECT_TRUE(BString("a") == "a");
    EXPECT_TRUE("a" == BString("a"));
    EXPECT_TRUE(BString("x") != "y");
    EXPECT_TRUE(s.StartsWith("http://"));
    EXPECT_TRUE(s.EndsWith("/http"));
}

TEST(BString, BuffersCopiesAndCharacters) {
    BString s("abc");
    // Asks for room for ten bytes, and "longer" with its terminator uses seven. The buffer may be
    // written until UnlockBuffer, which here gets no length and takes it from the terminator.
    char* buffer = s.LockBuffer(10);
    std::strcpy(buffer, "longer");
    s.UnlockBuffer();
    EXPECT_STREQ(s.String(), "longer");
    EXPECT_EQ(s.Length(), 6);

    BString part;
    // The arguments are a start offset and a byte count: three bytes from index 2 of "longer".
    s.CopyInto(part, 2, 3);
    EXPECT_STREQ(part.String(), "nge");
    BString moved;
    // Unlike CopyInto, this also cuts the two bytes out of the source.
    s.MoveInto(moved, 0, 2);
    EXPECT_STREQ(moved.String(), "lo");
    EXPECT_STREQ(s.String(), "nger");

    EXPECT_EQ(s[0], 'n');
    // ByteAt accepts an index past the end and gives a zero byte.
    EXPECT_EQ(s.ByteAt(99), '\0');
    // Two characters of three UTF-8 bytes each, hence a length of 6.
    EXPECT_EQ(BString("日本").CountChars(), 2);
    EXPECT_EQ(BString("日本").Length(), 6);

    BString from("taken");
    BString to;
    // The content changes owner, which leaves the source empty.
    to.Adopt(from);
    EXPECT_STREQ(to.String(), "taken");
    EXPECT_STREQ(from.String(), "");
}

} // namespace
