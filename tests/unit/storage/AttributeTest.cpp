/*
 * Exercises typed file attributes and checks that they stay with a file while its body is
 * truncated, rewritten in place, swapped through a rename or left half replaced. The parameterised
 * tests write values through one node and usually read them back through a node opened afresh by
 * path, so what is compared comes from the store and not from the writer. Which store is used, and
 * whether a rewrite gets interrupted, are static settings that outlive a single test, so the
 * fixture sets or clears them around each run. The last two tests go below the node calls and look
 * at the raw bytes each store keeps.
 */
#include <AtomicFileWriter.h>
#include <AttributeStore.h>
#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <Node.h>
#include <TypeConstants.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/xattr.h>
#include <vector>

#include "StorageTestSupport.h"

using storage_test::PathExists;
using storage_test::ReadRaw;
using storage_test::WriteRaw;
using zplatform::AtomicFileWriter;
using zplatform::AttributeStore;

namespace {

// The settings kinds with their type codes and sizes.
struct TypedValue {
    // Attribute name, which also labels failures in WriteAll and ExpectAll.
    const char* name;
    type_code type;
    // The exact bytes to store. For strings this includes the terminating zero, so the expected
    // attribute size is simply bytes.size().
    std::string bytes;
};

// The explicit length matters: these values contain zero bytes, and a string built from a bare
// pointer would stop at the first one.
std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

// Each value is copied out of its local variable, so the table stays valid after the return. The
// sizes differ on purpose, from 1 byte for the bool to 16 for the four floats of the rect.
// "login.icq.com" has 13 characters, and the count of 14 takes in its terminator. The entry named
// "empty" is still one byte long, so it must come back as an existing attribute of size 1.
std::vector<TypedValue> SettingKinds() {
    bool yes = true;
    int32 port = 5190;
    float ratio = 0.5f;
    float rect[4] = {10.0f, 20.0f, 168.0f, 300.0f};
    float point[2] = {-3.5f, 7.25f};
    return {
        {"bl_aw", B_BOOL_TYPE, Bytes(&yes, 1)},
        {"icq_port", B_INT32_TYPE, Bytes(&port, 4)},
        {"ratio", B_FLOAT_TYPE, Bytes(&ratio, 4)},
        {"blrect", B_RECT_TYPE, Bytes(rect, 16)},
        {"lgpoint", B_POINT_TYPE, Bytes(point, 8)},
        {"icq_host", B_STRING_TYPE, std::string("login.icq.com", 14)},
        {"empty", B_STRING_TYPE, std::string(1, '\0')},
    };
}

// Takes a BNode so that a BFile can be passed as well. A failed assertion here leaves just this
// helper and the calling test goes on, so the ExpectAll after it may report the same value again.
void WriteAll(BNode& node, const std::vector<TypedValue>& values) {
    for (const TypedValue& value : values) {
        ASSERT_EQ(node.WriteAttr(value.name, value.type, 0, value.bytes.data(), value.bytes.size()),
                  static_cast<ssize_t>(value.bytes.size()))
            << value.name;
    }
}

// Opens its own node by path, which after a rename-style replacement means the new file and not
// the one the values were first written to.
void ExpectAll(const std::string& path, const std::vector<TypedValue>& values) {
    BNode node(path.c_str());
    ASSERT_EQ(node.InitCheck(), B_OK);
    for (const TypedValue& value : values) {
        SCOPED_TRACE(value.name);
        attr_info info;
        ASSERT_EQ(node.GetAttrInfo(value.name, &info), B_OK);
        EXPECT_EQ(info.type, value.type);
        EXPECT_EQ(info.size, static_cast<off_t>(value.bytes.size()));
        char buffer[64] = {};
        // The buffer is larger than the longest value (64 bytes against 16), so the returned count
        // is the stored length and not a limit set by the caller. A value with stray bytes behind
        // it would show up here.
        EXPECT_EQ(node.ReadAttr(value.name, value.type, 0, buffer, sizeof buffer),
                  static_cast<ssize_t>(value.bytes.size()));
        EXPECT_EQ(Bytes(buffer, value.bytes.size()), value.bytes);
    }
}

// Each test runs once on user extended attributes and once on the companion
// files used where the file system refuses them.
class AttributeTest : public ::testing::TestWithParam<bool> {
protected:
    // The store is chosen before the file is created and before any node is opened, so that
    // everything a test does goes to the same store. The file starts with an empty body because
    // attributes need an existing file to belong to.
    void SetUp() override {
        AttributeStore::SetCompanionForced(GetParam());
        fFolder = zabo::test::MakeTempDir("attrs");
        fPath = fFolder + "/user-12345";
        WriteRaw(fPath, "");
    }
    // Runs even when a fatal assertion ends the test early. Both settings are static, so a forced
    // store or a hook left behind would change later tests, and the hook of the interruption test
    // refers to a local variable that is gone by then.
    void TearDown() override {
        AttributeStore::SetCompanionForced(false);
        AtomicFileWriter::SetInterruptHookForTesting(nullptr);
    }

    std::string fFolder;
    std::string fPath;
};

// Writes the attributes once and then changes the body in three ways, checking the full set after
// each, so a loss can be pinned to the step that caused it.
TEST_P(AttributeTest, EveryKindSurvivesEveryBodyRewrite) {
    const std::vector<TypedValue> values = SettingKinds();
    {
        // The inner scope closes the file before ExpectAll opens it again, so values held back
        // until closing would be seen too.
        BFile file(fPath.c_str(), B_READ_WRITE | B_CREATE_FILE);
        WriteAll(file, values);
    }
    ExpectAll(fPath, values);

    // Truncated and rewritten in place, as a "w" open does.
    {
        BFile file(fPath.c_str(), B_WRITE_ONLY | B_ERASE_FILE);
        file.Write("O123\tBob\n", 9);
    }
    ExpectAll(fPath, values);
    {
        BFile file(fPath.c_str(), B_READ_WRITE);
        file.SetSize(0);
    }
    ExpectAll(fPath, values);

    // Replaced through a rename.
    const char contacts[] = "A123\tBob\nO456\t456\n";
    // The new body arrives in a different file that takes over the name, so the attributes have to
    // be carried across before or during the swap. strlen leaves the terminator out of the body.
    EXPECT_EQ(AtomicFileWriter::ReplaceContents(fPath.c_str(), contacts, strlen(contacts)), B_OK);
    EXPECT_EQ(ReadRaw(fPath), contacts);
    ExpectAll(fPath, values);
}

// Follows one attribute through replacement, growth, partial reads and removal, with the failing
// calls placed before the removal so that "key" must outlive them.
TEST_P(AttributeTest, WritesReplaceReadsCutAndMissingNamesFail) {
    BNode node(fPath.c_str());
    const char longer[] = "a long old value";
    // Stores 17 bytes, the terminator included, so that the 4-byte write that follows has
    // something longer to replace.
    node.WriteAttr("key", B_STRING_TYPE, 0, longer, sizeof longer);
    int32 number = 7;
    // A write at offset 0 sets the whole value and its type. It does not lay 4 bytes over the
    // first part of the old 17.
    EXPECT_EQ(node.WriteAttr("key", B_INT32_TYPE, 0, &number, 4), 4);
    attr_info info;
    ASSERT_EQ(node.GetAttrInfo("key", &info), B_OK);
    EXPECT_EQ(info.type, static_cast<uint32>(B_INT32_TYPE));
    EXPECT_EQ(info.size, 4); // nothing of the longer value is left

    // A later offset keeps what comes before it and grows the value.
    EXPECT_EQ(node.WriteAttr("key", B_INT32_TYPE, 6, "zz", 2), 2);
    char buffer[16] = {};
    // The 2 bytes written at offset 6 end at 8, which becomes the size. Bytes 0 to 3 still hold
    // the number, 4 and 5 were never written and read as zero, and 6 and 7 are "zz".
    EXPECT_EQ(node.ReadAttr("key", B_INT32_TYPE, 0, buffer, sizeof buffer), 8);
    EXPECT_EQ(memcmp(buffer, &number, 4), 0);
    EXPECT_EQ(Bytes(buffer + 4, 4), std::string("\0\0zz", 4));

    // Reads are bounded by the caller's buffer and honour the offset.
    EXPECT_EQ(node.ReadAttr("key", B_INT32_TYPE, 6, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'z');
    // An offset past the end of an existing value gives 0 bytes, which lets callers tell it from a
    // missing name, reported as B_ENTRY_NOT_FOUND.
    EXPECT_EQ(node.ReadAttr("key", B_INT32_TYPE, 100, buffer, sizeof buffer), 0);

    EXPECT_EQ(node.ReadAttr("never-written", B_BOOL_TYPE, 0, buffer, 1), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.GetAttrInfo("never-written", &info), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.RemoveAttr("never-written"), B_ENTRY_NOT_FOUND);
    // Bad arguments are told apart: an empty name and a negative offset give B_BAD_VALUE, while a
    // name of 300 characters has an error of its own.
    EXPECT_EQ(node.WriteAttr("", B_BOOL_TYPE, 0, buffer, 1), B_BAD_VALUE);
    EXPECT_EQ(node.WriteAttr(std::string(300, 'k').c_str(), B_BOOL_TYPE, 0, buffer, 1),
              B_NAME_TOO_LONG);
    EXPECT_EQ(node.WriteAttr("key", B_BOOL_TYPE, -1, buffer, 1), B_BAD_VALUE);

    EXPECT_EQ(node.RemoveAttr("key"), B_OK);
    EXPECT_EQ(node.GetAttrInfo("key", &info), B_ENTRY_NOT_FOUND);
}

// The names are written out of order and one is renamed before listing, so the expected order can
// come neither from insertion nor from the old name.
TEST_P(AttributeTest, NamesAreListedSortedAndRewound) {
    BNode node(fPath.c_str());
    for (const char* name : {"status", "autologin", "gm_ps"}) {
        node.WriteAttr(name, B_BOOL_TYPE, 0, "\1", 1);
    }
    node.RenameAttr("gm_ps", "gm_id");
    std::vector<std::string> names;
    char name[B_ATTR_NAME_LENGTH];
    // Each call moves the node's own cursor forward, and the loop ends at the first result other
    // than B_OK.
    while (node.GetNextAttrName(name) == B_OK) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"autologin", "gm_id", "status"}));
    EXPECT_EQ(node.RewindAttrs(), B_OK);
    // After the rewind the listing starts again at the smallest name instead of staying at the
    // end.
    ASSERT_EQ(node.GetNextAttrName(name), B_OK);
    EXPECT_STREQ(name, "autologin");
}

TEST_P(AttributeTest, AFileKeptOpenSeesSettingsAcrossARewrite) {
    // The settings store keeps the user file open while the contact list
    // replaces its body; settings written afterwards must land on the new file.
    BFile settings(fPath.c_str(), B_READ_WRITE | B_CREATE_FILE);
    // Written before the replacement, so this one has to be carried over, while "gm_ps" below is
    // written after it through the same open object.
    settings.WriteAttr("status", B_INT32_TYPE, 0, "\2\0\0\0", 4);
    ASSERT_EQ(AtomicFileWriter::ReplaceContents(fPath.c_str(), "A1\tx\n", 5), B_OK);
    settings.WriteAttr("gm_ps", B_BOOL_TYPE, 0, "\0", 1);

    // Opened by path after the swap, this node sees the new file. Had the second write gone to the
    // replaced file, "gm_ps" would be missing here.
    BNode fresh(fPath.c_str());
    attr_info info;
    EXPECT_EQ(fresh.GetAttrInfo("status", &info), B_OK);
    EXPECT_EQ(fresh.GetAttrInfo("gm_ps", &info), B_OK);
    // Starts at 1 so that the expected 0 proves the read filled it in.
    char value = 1;
    EXPECT_EQ(settings.ReadAttr("gm_ps", B_BOOL_TYPE, 0, &value, 1), 1);
    EXPECT_EQ(value, 0);
}

// Stops a replacement just before it takes effect, checks that body and attributes are the old
// ones, then repeats it without the hook to show that the leftover file does not get in the way.
TEST_P(AttributeTest, InterruptedRewriteLeavesTheOldFileWhole) {
    const std::vector<TypedValue> values = SettingKinds();
    ASSERT_EQ(AtomicFileWriter::ReplaceContents(fPath.c_str(), "old body\n", 9), B_OK);
    {
        BNode node(fPath.c_str());
        WriteAll(node, values);
    }
    std::string leftover;
    // Returning false makes Commit give up with B_INTERRUPTED. The hook also hands over the
    // temporary file's path, which is kept to look for that file afterwards.
    AtomicFileWriter::SetInterruptHookForTesting([&](const char* temporary) {
        leftover = temporary;
        return false;
    });
    {
        // The scope ends the writer's life before the checks, so they also cover its destructor,
        // which must leave the temporary file in place after an interrupted commit.
        AtomicFileWriter writer(fPath.c_str());
        ASSERT_EQ(writer.InitCheck(), B_OK);
        writer.WriteString("half of a new body");
        EXPECT_EQ(writer.Commit(), B_INTERRUPTED);
    }
    EXPECT_EQ(ReadRaw(fPath), "old body\n");
    ExpectAll(fPath, values);
    EXPECT_TRUE(PathExists(leftover)); // as a crash would leave it
    BDirectory dir(fFolder.c_str());
    // The temporary file is on disc in the same test, yet the count is 1: just the user file is
    // listed.
    EXPECT_EQ(dir.CountEntries(), 1);

    // Cleared here and not left to TearDown, because the next replacement has to run to its end.
    AtomicFileWriter::SetInterruptHookForTesting(nullptr);
    EXPECT_EQ(AtomicFileWriter::ReplaceContents(fPath.c_str(), "new body\n", 9), B_OK);
    EXPECT_EQ(ReadRaw(fPath), "new body\n");
    ExpectAll(fPath, values);
}

// A writer destroyed without Commit removes its temporary file and leaves the target alone, unlike
// the interrupted commit above.
TEST_P(AttributeTest, DiscardedWriterLeavesNoTrace) {
    WriteRaw(fPath, "kept");
    std::string temporary;
    {
        AtomicFileWriter writer(fPath.c_str());
        writer.WriteString("dropped");
        // Fetched while the writer lives, since the path is needed after it is gone.
        temporary = writer.TemporaryPath();
        EXPECT_TRUE(PathExists(temporary));
    }
    EXPECT_FALSE(PathExists(temporary));
    EXPECT_EQ(ReadRaw(fPath), "kept");

    std::string created = fFolder + "/windowpos-12345";
    // Replacing a file that does not exist creates it, readable and writable by its owner alone. A
    // missing folder is not created but reported.
    EXPECT_EQ(AtomicFileWriter::ReplaceContents(created.c_str(), "1\t2\n", 4), B_OK);
    EXPECT_EQ(storage_test::Permissions(created), 0600u);
    EXPECT_EQ(AtomicFileWriter::ReplaceContents((fFolder + "/no/such").c_str(), "x", 1),
              B_ENTRY_NOT_FOUND);
}

// Companion data is filed under the file's name, so a rename or removal that forgot it would hand
// old attributes to the next file of that name. Both directions are checked.
TEST_P(AttributeTest, AttributesFollowRenameAndGoWithRemove) {
    {
        BNode node(fPath.c_str());
        node.WriteAttr("status", B_INT32_TYPE, 0, "\4\0\0\0", 4);
    }
    BEntry entry(fPath.c_str());
    ASSERT_EQ(entry.Rename("user-777"), B_OK);
    BNode renamed((fFolder + "/user-777").c_str());
    attr_info info;
    EXPECT_EQ(renamed.GetAttrInfo("status", &info), B_OK);

    // A new file under the old name starts without attributes.
    WriteRaw(fPath, "");
    BNode fresh(fPath.c_str());
    EXPECT_EQ(fresh.GetAttrInfo("status", &info), B_ENTRY_NOT_FOUND);

    // The entry followed its rename, so this removes user-777 and not the new file under the old
    // name.
    ASSERT_EQ(entry.Remove(), B_OK);
    WriteRaw(fFolder + "/user-777", "");
    BNode recreated((fFolder + "/user-777").c_str());
    EXPECT_EQ(recreated.GetAttrInfo("status", &info), B_ENTRY_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Backends, AttributeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The text becomes the last part of the test name, so a failure shows
                             // which store it happened in.
                             return info.param ? "CompanionFile" : "ExtendedAttributes";
                         });

// ---- what each store keeps on disc ---------------------------------------

TEST(AttributeFormatTest, ExtendedAttributeHoldsTypeCodeThenBytes) {
    // Uses the default setting, not the companion files, because the raw calls below read the
    // extended attribute directly. The file system of the temporary folder must therefore support
    // user attributes.
    std::string path = zabo::test::MakeTempDir("format") + "/globalprefs";
    WriteRaw(path, "");
    BNode node(path.c_str());
    int32 port = 5190;
    ASSERT_EQ(node.WriteAttr("icq_port", B_INT32_TYPE, 0, &port, 4), 4);

    char raw[16];
    // The stored name gains the prefix "user.", and the 8 bytes are a 4-byte type code followed by
    // the 4-byte value.
    ASSERT_EQ(getxattr(path.c_str(), "user.icq_port", raw, sizeof raw), 8);
    type_code type;
    memcpy(&type, raw, 4);
    EXPECT_EQ(type, static_cast<type_code>(B_INT32_TYPE));
    EXPECT_EQ(memcmp(raw + 4, &port, 4), 0);

    // Attributes of other programs (no type code) are refused, not misread.
    ASSERT_EQ(setxattr(path.c_str(), "user.short", "ab", 2, 0), 0);
    char buffer[4];
    // Two bytes cannot hold the 4-byte type code, so the read fails even though the caller asks
    // for raw data.
    EXPECT_EQ(node.ReadAttr("short", B_RAW_TYPE, 0, buffer, sizeof buffer), B_BAD_DATA);
}

// Damages a companion file in several ways and checks that entries before the damage can still be
// read, and that a new write works in each case.
TEST(AttributeFormatTest, DamagedCompanionFileKeepsItsWholeEntries) {
    AttributeStore::SetCompanionForced(true);
    std::string folder = zabo::test::MakeTempDir("damaged");
    std::string path = folder + "/user-1";
    WriteRaw(path, "");
    {
        BNode node(path.c_str());
        node.WriteAttr("a", B_BOOL_TYPE, 0, "\1", 1);
        node.WriteAttr("b", B_INT32_TYPE, 0, "\1\2\3\4", 4);
    }
    std::string companion = folder + "/.zabo-attributes/user-1";
    std::string contents = ReadRaw(companion);
    // Guards the arithmetic below: with fewer than 8 bytes, size() - 8 would wrap around to a huge
    // number.
    ASSERT_GT(contents.size(), 10u);

    struct Damage {
        const char* label;
        std::string contents;
        // Whether "a", stored ahead of "b", is still readable. "b" is lost in all the cases.
        bool aSurvives;
    };
    // The value length of the last entry, made to point far past the end.
    std::string huge = contents.substr(0, contents.size() - 8) + "\xff\xff\xff\x7f" +
                       contents.substr(contents.size() - 4);
    // The entry for "b" ends in a 4-byte length and its 4 value bytes, which is why the length
    // sits 8 bytes from the end. Cutting 2 bytes leaves half the value. A damaged start makes the
    // whole file unusable, so "a" goes too.
    const Damage damages[] = {
        {"cut in the last entry", contents.substr(0, contents.size() - 2), true},
        {"length beyond the end", huge, true},
        {"wrong magic", "garbage" + contents.substr(7), false},
        {"empty", "", false},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        // Overwrites what the previous round's write left, so each case starts from its own
        // damage.
        WriteRaw(companion, damage.contents);
        BNode node(path.c_str());
        attr_info info;
        EXPECT_EQ(node.GetAttrInfo("a", &info) == B_OK, damage.aSurvives);
        EXPECT_EQ(node.GetAttrInfo("b", &info), B_ENTRY_NOT_FOUND);
        // Writing again works and gives a sound file.
        EXPECT_EQ(node.WriteAttr("b", B_INT32_TYPE, 0, "\5\6\7\10", 4), 4);
        EXPECT_EQ(node.GetAttrInfo("b", &info), B_OK);
        EXPECT_EQ(info.size, 4);
    }
    // A plain test has no TearDown, so the setting is put back by hand.
    AttributeStore::SetCompanionForced(false);
}

} // namespace
