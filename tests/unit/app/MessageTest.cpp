/*
 * Checks the message container: named, typed fields holding one or more values, and the stack of
 * specifiers used for scripting. The tests run on one thread and fill a message, then read it back
 * through the Find, Get, Has and GetInfo calls, comparing status codes as well as values. Failed
 * lookups must leave the caller's variables alone, so outputs start with recognisable values that
 * are checked again afterwards. The specifier test depends on the order of its calls, since
 * popping changes which entry is current.
 */
#include <Message.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MessageFields, AbsentFieldFailsAndKeepsTheCallersDefault) {
    BMessage message('test');
    // These starting values differ from zero or empty, so a lookup that cleared its output on
    // failure would be noticed.
    int32 number = 42;
    const char* text = "default";
    bool flag = true;
    BRect rect(1, 2, 3, 4);
    BString string("keep");
    EXPECT_EQ(message.FindInt32("UIN", &number), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.FindString("TEXT", &text), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.FindBool("killapp", &flag), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.FindRect("frame", &rect), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.FindString("TEXT", &string), B_NAME_NOT_FOUND);
    EXPECT_EQ(number, 42);
    EXPECT_STREQ(text, "default");
    EXPECT_TRUE(flag);
    EXPECT_EQ(rect, BRect(1, 2, 3, 4));
    EXPECT_EQ(string, "keep");
    // The Get calls report no status. They return the fallback passed in, so a missing field looks
    // the same as one that holds that value.
    EXPECT_EQ(message.GetInt32("UIN", 7), 7);
    EXPECT_STREQ(message.GetString("TEXT", "x"), "x");
}

TEST(MessageFields, TypeMismatchAndBadIndexFailWithoutTouchingTheValue) {
    BMessage message;
    ASSERT_EQ(message.AddInt32("UIN", 1234), B_OK);
    // A name is tied to the type of its first value, so a string cannot join an int32 field.
    EXPECT_EQ(message.AddString("UIN", "text"), B_BAD_TYPE);
    int16 small = 5;
    // Types must match exactly. Even though 1234 would fit into an int16, no conversion takes
    // place.
    EXPECT_EQ(message.FindInt16("UIN", &small), B_BAD_TYPE);
    EXPECT_EQ(small, 5);
    int32 value = 9;
    // The field has one value, so index 0 is the only valid one; 1 and -1 fail alike.
    EXPECT_EQ(message.FindInt32("UIN", 1, &value), B_BAD_INDEX);
    EXPECT_EQ(message.FindInt32("UIN", -1, &value), B_BAD_INDEX);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(message.ReplaceString("UIN", "x"), B_BAD_TYPE);
    // Replacing changes an existing value only. It neither extends the field to index 3 nor, on
    // the next line, creates a missing field.
    EXPECT_EQ(message.ReplaceInt32("UIN", 3, 1), B_BAD_INDEX);
    EXPECT_EQ(message.ReplaceInt32("nothing", 1), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.AddInt32(nullptr, 1), B_BAD_VALUE);
    EXPECT_EQ(message.AddString("TEXT", static_cast<const char*>(nullptr)), B_BAD_VALUE);
}

TEST(MessageFields, EveryTypeRoundTripsThroughAddAndFind) {
    BMessage nested('nest');
    nested.AddString("inner", "deep");
    entry_ref ref("/home/user/file.txt");
    // Only the address of this variable matters: the pointer field must return the same address.
    int dummy = 0;

    BMessage message('all ');
    message.AddInt8("i8", -8);
    // The unsigned values lie above the signed maximum of their width (200 over 127, 60000 over
    // 32767, and so on), so storing or reading them as signed would show.
    message.AddUInt8("u8", 200);
    message.AddInt16("i16", -1600);
    message.AddUInt16("u16", 60000);
    message.AddInt32("i32", -320000);
    message.AddUInt32("u32", 4000000000u);
    message.AddInt64("i64", -6400000000LL);
    message.AddUInt64("u64", 18000000000000000000ULL);
    message.AddBool("bool", true);
    message.AddFloat("float", 1.5f);
    message.AddDouble("double", 2.25);
    // The accented letter takes more than one byte in UTF-8, so this also covers text outside
    // ASCII.
    message.AddString("string", "héllo");
    message.AddPointer("pointer", &dummy);
    message.AddRect("rect", BRect(10, 20, 110, 220));
    message.AddPoint("point", BPoint(3, 4));
    message.AddMessage("message", &nested);
    message.AddRef("ref", &ref);
    // The data starts with a zero byte, so the length has to be given: treating it as a C string
    // would store nothing.
    message.AddData("raw", B_RAW_TYPE, "\0\1\2", 3);

    int8 i8 = 0;
    uint8 u8 = 0;
    int16 i16 = 0;
    uint16 u16 = 0;
    int32 i32 = 0;
    uint32 u32 = 0;
    int64 i64 = 0;
    uint64 u64 = 0;
    bool flag = false;
    float f = 0;
    double d = 0;
    // The string and raw data lookups hand back pointers into the message rather than copies, so
    // they are used only while the message exists unchanged.
    const char* s = nullptr;
    void* p = nullptr;
    BRect r;
    BPoint pt;
    BMessage n;
    entry_ref foundRef;
    const void* raw = nullptr;
    ssize_t rawSize = 0;
    ASSERT_EQ(message.FindInt8("i8", &i8), B_OK);
    ASSERT_EQ(message.FindUInt8("u8", &u8), B_OK);
    ASSERT_EQ(message.FindInt16("i16", &i16), B_OK);
    ASSERT_EQ(message.FindUInt16("u16", &u16), B_OK);
    ASSERT_EQ(message.FindInt32("i32", &i32), B_OK);
    ASSERT_EQ(message.FindUInt32("u32", &u32), B_OK);
    ASSERT_EQ(message.FindInt64("i64", &i64), B_OK);
    ASSERT_EQ(message.FindUInt64("u64", &u64), B_OK);
    ASSERT_EQ(message.FindBool("bool", &flag), B_OK);
    ASSERT_EQ(message.FindFloat("float", &f), B_OK);
    ASSERT_EQ(message.FindDouble("double", &d), B_OK);
    ASSERT_EQ(message.FindString("string", &s), B_OK);
    ASSERT_EQ(message.FindPointer("pointer", &p), B_OK);
    ASSERT_EQ(message.FindRect("rect", &r), B_OK);
    ASSERT_EQ(message.FindPoint("point", &pt), B_OK);
    ASSERT_EQ(message.FindMessage("message", &n), B_OK);
    ASSERT_EQ(message.FindRef("ref", &foundRef), B_OK);
    ASSERT_EQ(message.FindData("raw", B_RAW_TYPE, &raw, &rawSize), B_OK);
    EXPECT_EQ(i8, -8);
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(i16, -1600);
    EXPECT_EQ(u16, 60000);
    EXPECT_EQ(i32, -320000);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(i64, -6400000000LL);
    EXPECT_EQ(u64, 18000000000000000000ULL);
    EXPECT_TRUE(flag);
    // Exact comparison works because 1.5 and 2.25 have exact binary representations.
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 2.25);
    EXPECT_STREQ(s, "héllo");
    EXPECT_EQ(p, &dummy);
    EXPECT_EQ(r, BRect(10, 20, 110, 220));
    EXPECT_EQ(pt, BPoint(3, 4));
    EXPECT_EQ(n.what, static_cast<uint32>('nest'));
    EXPECT_STREQ(n.GetString("inner"), "deep");
    EXPECT_EQ(foundRef, ref);
    // The name of a ref is the last path component only, here without /home/user.
    EXPECT_STREQ(foundRef.name, "file.txt");
    ASSERT_EQ(rawSize, 3);
    EXPECT_EQ(std::memcmp(raw, "\0\1\2", 3), 0);
}

TEST(MessageFields, IndexedValuesReplaceAndRemove) {
    BMessage message;
    for (int32 i = 0; i < 4; ++i) {
        // Adding under an existing name appends, so the field becomes 0, 10, 20, 30.
        message.AddInt32("n", i * 10);
    }
    message.AddString("s", "a");
    EXPECT_EQ(message.ReplaceInt32("n", 2, 99), B_OK);
    EXPECT_EQ(message.GetInt32("n", 2, 0), 99);
    // After the replacement the values are 0, 10, 99, 30. Removing index 0 moves the rest down to
    // 10, 99, 30, so 99 is now at index 1 and the count is 3.
    EXPECT_EQ(message.RemoveData("n", 0), B_OK);
    EXPECT_EQ(message.GetInt32("n", 0, -1), 10);
    EXPECT_EQ(message.GetInt32("n", 1, -1), 99);

    type_code type = 0;
    int32 count = 0;
    ASSERT_EQ(message.GetInfo("n", &type, &count), B_OK);
    EXPECT_EQ(type, B_INT32_TYPE);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(message.GetInfo("missing", &type, &count), B_NAME_NOT_FOUND);

    // Removing the last value removes the field.
    EXPECT_EQ(message.RemoveData("s"), B_OK);
    EXPECT_FALSE(message.HasString("s"));
    // The field already went with its last value, so removing it by name finds nothing.
    EXPECT_EQ(message.RemoveName("s"), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.RemoveName("n"), B_OK);
    EXPECT_TRUE(message.IsEmpty());
}

TEST(MessageFields, CountsAndIterationByType) {
    BMessage message;
    message.AddInt32("a", 1);
    message.AddString("b", "x");
    message.AddInt32("c", 2);
    message.AddInt32("c", 3);
    // Counts names, not values: "c" holds two values but counts once, giving 3 in total and 2 of
    // type int32.
    EXPECT_EQ(message.CountNames(B_ANY_TYPE), 3);
    EXPECT_EQ(message.CountNames(B_INT32_TYPE), 2);
    EXPECT_EQ(message.CountNames(B_RECT_TYPE), 0);

    const char* name = nullptr;
    type_code type = 0;
    int32 count = 0;
    // The index runs over fields of the requested type only. Among the int32 fields "a" is 0 and
    // "c" is 1, with "b" skipped; the count is the number of values in "c".
    ASSERT_EQ(message.GetInfo(B_INT32_TYPE, 1, &name, &type, &count), B_OK);
    EXPECT_STREQ(name, "c");
    EXPECT_EQ(count, 2);
    char* anyName = nullptr;
    // Without a type filter, index 1 is "b", the second field added.
    ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 1, &anyName, &type), B_OK);
    EXPECT_STREQ(anyName, "b");
    EXPECT_EQ(type, B_STRING_TYPE);
    // The two failures differ: int32 fields exist but there is no third one, whereas no rect field
    // exists at all.
    EXPECT_EQ(message.GetInfo(B_INT32_TYPE, 2, &name, &type), B_BAD_INDEX);
    EXPECT_EQ(message.GetInfo(B_RECT_TYPE, 0, &name, &type), B_BAD_TYPE);
    EXPECT_TRUE(message.HasInt32("c", 1));
    EXPECT_FALSE(message.HasInt32("c", 2));
    EXPECT_FALSE(message.HasString("a"));
}

TEST(MessageFields, CopiesAreIndependent) {
    BMessage original('orig');
    original.AddString("TEXT", "first");
    BMessage copy(original);
    // Changing a value and adding a field to the original test both ways in which a copy could
    // still share storage.
    original.ReplaceString("TEXT", "changed");
    original.AddInt32("extra", 1);
    EXPECT_STREQ(copy.GetString("TEXT"), "first");
    EXPECT_FALSE(copy.HasInt32("extra"));
    EXPECT_EQ(copy.what, original.what);
}

TEST(MessageSpecifiers, LastAddedIsCurrentAndPopWalksBack) {
    BMessage message(B_GET_PROPERTY);
    EXPECT_FALSE(message.HasSpecifiers());
    int32 index = 0;
    // Asking for the current specifier before one has been added is a scripting syntax error, not
    // a missing name.
    EXPECT_EQ(message.GetCurrentSpecifier(&index), B_BAD_SCRIPT_SYNTAX);

    // The entries get indexes 0 to 3 in this order. The arguments choose the kind: a property
    // alone is direct, an extra string makes a name specifier, and an extra number makes an index
    // specifier.
    message.AddSpecifier("Messenger");
    message.AddSpecifier("Shelf");
    message.AddSpecifier("View", "Status");
    message.AddSpecifier("Replicant", 3);
    ASSERT_TRUE(message.HasSpecifiers());

    struct Expected {
        int32 index;
        int32 what;
        const char* property;
    };
    const Expected walk[] = {{3, B_INDEX_SPECIFIER, "Replicant"},
                             {2, B_NAME_SPECIFIER, "View"},
                             {1, B_DIRECT_SPECIFIER, "Shelf"},
                             {0, B_DIRECT_SPECIFIER, "Messenger"}};
    for (const Expected& expected : walk) {
        BMessage specifier;
        int32 what = 0;
        const char* property = nullptr;
        ASSERT_EQ(message.GetCurrentSpecifier(&index, &specifier, &what, &property), B_OK);
        EXPECT_EQ(index, expected.index);
        EXPECT_EQ(what, expected.what);
        EXPECT_STREQ(property, expected.property);
        // Popping moves the current position back by one, so the walk sees indexes 3, 2, 1, 0 and
        // a fifth pop fails.
        ASSERT_EQ(message.PopSpecifier(), B_OK);
    }
    EXPECT_FALSE(message.HasSpecifiers());
    EXPECT_EQ(message.PopSpecifier(), B_BAD_VALUE);

    // Popped entries are still stored, so the position can be set back to one. Index 2 is the
    // "View" entry, which carries "Status" as its name.
    message.SetCurrentSpecifier(2);
    BMessage specifier;
    message.GetCurrentSpecifier(&index, &specifier);
    EXPECT_STREQ(specifier.GetString("name"), "Status");
}

} // namespace
