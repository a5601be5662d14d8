/*
 * Checks the flattened form of BMessage from both sides: what is written must read back the same,
 * and damaged bytes must be refused. EveryTypeMessage supplies the rich sample and Flat turns it
 * into bytes, which the tests then cut, patch or corrupt at random. Build assembles small messages
 * by hand for faults that the normal writer would not produce. The patched offsets and Build both
 * spell out the byte layout, so a change of format has to be carried into both.
 */
#include <Message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

// The field "i8" must stay first, because MalformedHeadersAreRejected works out an offset from the
// length of its name. "UIN" holds two items under one name, and "raw" has a NUL in the middle, so
// its length is passed.
BMessage EveryTypeMessage() {
    BMessage inner('innr');
    inner.AddInt32("depth", 1);
    inner.AddString("s", "inside");
    BMessage outer('outr');
    outer.AddMessage("inner", &inner);
    entry_ref ref("/tmp/some folder/a file");

    BMessage message('ICqL');
    message.AddInt8("i8", -1);
    message.AddUInt8("u8", 255);
    message.AddInt16("countrycode", 49);
    message.AddUInt16("u16", 65535);
    message.AddInt32("UIN", 123456789);
    message.AddInt32("UIN", 987654321);
    message.AddUInt32("u32", 0xDEADBEEF);
    message.AddInt64("time", 1700000000123LL);
    message.AddUInt64("u64", ~0ULL);
    message.AddBool("killapp", false);
    message.AddFloat("f", -0.5f);
    message.AddDouble("d", 1e300);
    message.AddString("TEXT", "line 1\r\nline 2");
    message.AddString("empty", "");
    message.AddPointer("window", &message);
    message.AddRect("blrect", BRect(0, 0, 199.5, 399));
    message.AddPoint("where", BPoint(-3, 7));
    message.AddMessage("nested", &outer);
    message.AddRef("refs", &ref);
    message.AddData("raw", B_RAW_TYPE, "a\0b", 3);
    message.AddSpecifier("Replicant", 2);
    // The last specifier added is the current one, so the round trip must bring back "Shelf".
    message.AddSpecifier("Shelf");
    return message;
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
std::string Flat(const BMessage& message) {
    std::string bytes;
    EXPECT_EQ(message.Flatten(&bytes), B_OK);
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), message.FlattenedSize());
    return bytes;
}

// memcpy works at unaligned offsets such as 29 and writes in the machine's byte order. All four
// bytes must lie inside the string.
void Patch32(std::string& bytes, size_t at, uint32 value) {
    std::memcpy(&bytes[at], &value, 4);
}

TEST(MessageFlatten, EveryTypeSurvivesARoundTrip) {
    BMessage original = EveryTypeMessage();
    std::string bytes = Flat(original);
    BMessage copy;
    ASSERT_EQ(copy.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    // The same content flattens to the same bytes.
    EXPECT_EQ(Flat(copy), bytes);

    EXPECT_EQ(copy.what, static_cast<uint32>('ICqL'));
    EXPECT_EQ(copy.GetInt32("UIN", 1, 0), 987654321);
    EXPECT_EQ(copy.GetInt64("time", 0), 1700000000123LL);
    // The default is the opposite of the stored value, so a lost field would show up.
    EXPECT_FALSE(copy.GetBool("killapp", true));
    EXPECT_STREQ(copy.GetString("TEXT"), "line 1\r\nline 2");
    EXPECT_STREQ(copy.GetString("empty", "x"), "");
    EXPECT_EQ(copy.GetPointer("window"), &original);
    EXPECT_EQ(copy.GetRect("blrect", BRect()), BRect(0, 0, 199.5, 399));
    BMessage outer, inner;
    ASSERT_EQ(copy.FindMessage("nested", &outer), B_OK);
    ASSERT_EQ(outer.FindMessage("inner", &inner), B_OK);
    EXPECT_STREQ(inner.GetString("s"), "inside");
    entry_ref ref;
    ASSERT_EQ(copy.FindRef("refs", &ref), B_OK);
    EXPECT_STREQ(ref.name, "a file");
    const char* property = nullptr;
    ASSERT_EQ(copy.GetCurrentSpecifier(nullptr, nullptr, nullptr, &property), B_OK);
    EXPECT_STREQ(property, "Shelf");

    // Be's unsized form reads the size from the header.
    BMessage again;
    EXPECT_EQ(again.Unflatten(bytes.data()), B_OK);
    EXPECT_EQ(Flat(again), bytes);
}

TEST(MessageFlatten, FlattenIntoTooSmallBufferFails) {
    BMessage message = EveryTypeMessage();
    std::string buffer(static_cast<size_t>(message.FlattenedSize()) - 1, '\0');
    EXPECT_NE(message.Flatten(buffer.data(), static_cast<ssize_t>(buffer.size())), B_OK);
}

TEST(MessageFlatten, TruncatedBuffersAreRejectedAndLeaveTheMessageAlone) {
    std::string bytes = Flat(EveryTypeMessage());
    // Tries each cut from no bytes to one short of the whole. The old content must survive, so a
    // failed read may not leave partial changes behind.
    for (size_t length = 0; length < bytes.size(); ++length) {
        BMessage message('keep');
        message.AddInt32("old", 1);
        ASSERT_NE(message.Unflatten(bytes.data(), static_cast<ssize_t>(length)), B_OK) << length;
        EXPECT_EQ(message.what, static_cast<uint32>('keep'));
        EXPECT_EQ(message.GetInt32("old", 0), 1);
    }
}

TEST(MessageFlatten, MalformedHeadersAreRejected) {
    const std::string good = Flat(EveryTypeMessage());
    struct Case {
        const char* what;
        size_t offset;
        uint32 value;
    };
    // Magic is at 0, total size at 4, specifier index at 12 and field count at 16. The sample has
    // two specifiers, so index 7 is past the end. The last offset is 29: the 20-byte header, type,
    // one byte, name length and the name "i8". At 4 bytes of size per item, 0x40000000 items need
    // at least 2^32 bytes, a product that wraps to 0 in 32 bits.
    const Case cases[] = {
        {"bad magic", 0, 0x12345678},
        {"size larger than the buffer", 4, static_cast<uint32>(good.size() + 1)},
        {"size smaller than the content", 4, static_cast<uint32>(good.size() - 1)},
        {"huge size", 4, 0xFFFFFFFF},
        {"specifier index out of range", 12, 7},
        {"specifier index below -1", 12, static_cast<uint32>(-5)},
        {"field count too large", 16, 0x7FFFFFFF},
        {"first field with a huge item count", 20 + 4 + 1 + 2 + 2, 0x40000000},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        Patch32(bytes, c.offset, c.value);
        BMessage message;
        EXPECT_EQ(message.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_BAD_DATA)
            << c.what;
    }
    BMessage message;
    // A null buffer has its own status, apart from that for bad content.
    EXPECT_EQ(message.Unflatten(nullptr, 10), B_BAD_VALUE);
}

// A hand-built flattened message of `fields` fields named "a" with one item each.
std::string Build(type_code type, const std::string& item, int fields) {
    // A field is its type, one byte, name length, name, item count, then each item behind its
    // size. One int32 field takes 4 + 1 + 2 + 1 + 4 + 4 + 4 = 20 bytes, which makes a message of
    // 40.
    std::string body;
    for (int f = 0; f < fields; ++f) {
        uint32 t = type;
        body.append(reinterpret_cast<const char*>(&t), 4);
        body += '\1';
        uint16 nameLength = 1;
        body.append(reinterpret_cast<const char*>(&nameLength), 2);
        body += 'a';
        uint32 count = 1;
        body.append(reinterpret_cast<const char*>(&count), 4);
        uint32 size = static_cast<uint32>(item.size());
        body.append(reinterpret_cast<const char*>(&size), 4);
        body += item;
    }
    std::string bytes(20, '\0');
    Patch32(bytes, 0, 'ZMF1');
    Patch32(bytes, 4, static_cast<uint32>(20 + body.size()));
    // -1 means that there is no current specifier, as none is added here.
    Patch32(bytes, 12, static_cast<uint32>(-1));
    Patch32(bytes, 16, static_cast<uint32>(fields));
    return bytes + body;
}

TEST(MessageFlatten, WrongSizedValuesAndDuplicateFieldsAreRejected) {
    struct Case {
        const char* what;
        std::string bytes;
        status_t expected;
    };
    // The valid case shows that Build's layout is accepted, so the other results stem from the
    // item or the repeated name. A string item includes its terminator, which "abc" lacks and
    // which makes even an empty string one byte long. A rect needs four floats, 16 bytes rather
    // than 12.
    const Case cases[] = {
        {"valid int32", Build(B_INT32_TYPE, std::string(4, '\1'), 1), B_OK},
        {"short int32", Build(B_INT32_TYPE, std::string(3, '\1'), 1), B_BAD_DATA},
        {"long bool", Build(B_BOOL_TYPE, std::string(2, '\1'), 1), B_BAD_DATA},
        {"unterminated string", Build(B_STRING_TYPE, "abc", 1), B_BAD_DATA},
        {"empty string item", Build(B_STRING_TYPE, "", 1), B_BAD_DATA},
        {"short rect", Build(B_RECT_TYPE, std::string(12, '\0'), 1), B_BAD_DATA},
        {"garbage nested message", Build(B_MESSAGE_TYPE, "not a message", 1), B_BAD_DATA},
        {"duplicate field names", Build(B_INT32_TYPE, std::string(4, '\1'), 2), B_BAD_DATA},
    };
    for (const Case& c : cases) {
        BMessage message;
        EXPECT_EQ(message.Unflatten(c.bytes.data(), static_cast<ssize_t>(c.bytes.size())),
                  c.expected)
            << c.what;
    }
}

// Flattening forty levels still succeeds and only reading them is refused; the two levels in
// EveryTypeMessage are within the limit.
TEST(MessageFlatten, DeepNestingIsRejected) {
    BMessage message('leaf');
    for (int depth = 0; depth < 40; ++depth) {
        BMessage parent('nest');
        parent.AddMessage("child", &message);
        message = parent;
    }
    std::string bytes = Flat(message);
    BMessage result;
    EXPECT_EQ(result.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_BAD_DATA);
}

// Thousands of random corruptions: each either fails cleanly or yields a
// message that flattens and reads back again. Also run in the sanitizer build.
TEST(MessageFlatten, RandomCorruptionNeverCrashes) {
    const std::string good = Flat(EveryTypeMessage());
    // The fixed seed lets a failing round be repeated by running the same build again.
    std::mt19937 random(20240601);
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = good;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
                break;
            case 2: // cut a few bytes out
                // substr throws if it starts past the end, hence std::min: in 100 bytes, cutting 5
                // at 98 would resume at 103 and is held to 100, which gives an empty tail.
                bytes = bytes.substr(0, at) +
                        bytes.substr(std::min(bytes.size(), at + 1 + random() % 8));
                break;
            default: // put a few in
                bytes = bytes.substr(0, at) +
                        std::string(1 + random() % 8, static_cast<char>(random())) +
                        bytes.substr(at);
                break;
            }
            // A cut can remove everything, and the next edit would then take random() modulo zero.
            if (bytes.empty()) {
                bytes.push_back('x');
            }
        }
        BMessage message;
        if (message.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())) == B_OK) {
            ++accepted;
            std::string again;
            ASSERT_EQ(message.Flatten(&again), B_OK);
            BMessage copy;
            ASSERT_EQ(copy.Unflatten(again.data(), static_cast<ssize_t>(again.size())), B_OK);
        }
    }
    // Edits that hit only value bytes stay acceptable.
    EXPECT_GT(accepted, 0);
}

} // namespace
