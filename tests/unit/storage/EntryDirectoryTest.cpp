/*
 * Checks entries and directories against real files in temporary folders, a new one for each test,
 * so the tests share no files. Plain file calls usually set the scene and confirm the result, so
 * the classes are not checked merely against themselves. A directory hands out names from a sorted
 * snapshot through a cursor, which listing moves, counting leaves alone and Rewind renews. The
 * static interrupt hook is the one setting that reaches beyond a test, and the test using it
 * clears it again.
 */
#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <Path.h>

#include <AtomicFileWriter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StorageTestSupport.h"

using storage_test::PathExists;
using storage_test::Permissions;
using storage_test::ReadRaw;
using storage_test::WriteRaw;

namespace {

// Reads from the current cursor position to the end and does not rewind first, so a second call
// without Rewind returns nothing.
std::vector<std::string> ListNames(BDirectory& dir) {
    std::vector<std::string> names;
    BEntry entry;
    while (dir.GetNextEntry(&entry) == B_OK) {
        char name[B_FILE_NAME_LENGTH];
        entry.GetName(name);
        names.push_back(name);
    }
    return names;
}

// An entry may name something that does not exist yet, as long as the folder it would be in does.
TEST(EntryTest, AbstractEntriesNeedAnExistingFolder) {
    std::string folder = zabo::test::MakeTempDir("entry");
    BEntry missing((folder + "/not-yet").c_str());
    EXPECT_EQ(missing.InitCheck(), B_OK);
    EXPECT_FALSE(missing.Exists());

    // Here the folder itself is absent, so the entry fails to initialise, whereas the one above is
    // valid and merely reports that it does not exist.
    BEntry orphan((folder + "/no-folder/file").c_str());
    EXPECT_EQ(orphan.InitCheck(), B_ENTRY_NOT_FOUND);

    WriteRaw(folder + "/file", "x");
    BEntry file((folder + "/file").c_str());
    EXPECT_TRUE(file.Exists());
    EXPECT_TRUE(file.IsFile());
    EXPECT_FALSE(file.IsDirectory());

    char name[B_FILE_NAME_LENGTH];
    EXPECT_EQ(file.GetName(name), B_OK);
    EXPECT_STREQ(name, "file");
    entry_ref ref;
    EXPECT_EQ(file.GetRef(&ref), B_OK);
    EXPECT_STREQ(ref.name, "file");
    // The reference keeps the folder as well as the leaf name, so the full path can be rebuilt
    // from it.
    EXPECT_EQ(std::string(ref.Path()), folder + "/file");

    BEntry parent;
    EXPECT_EQ(file.GetParent(&parent), B_OK);
    EXPECT_TRUE(parent.IsDirectory());
    BPath parentPath;
    EXPECT_EQ(parent.GetPath(&parentPath), B_OK);
    EXPECT_EQ(std::string(parentPath.Path()), folder);
}

// Opens the same link twice, once as itself and once resolved.
TEST(EntryTest, TraverseFollowsLinks) {
    std::string folder = zabo::test::MakeTempDir("link");
    WriteRaw(folder + "/target", "data");
    // The link text is relative, so it has to be resolved against the folder holding the link and
    // not the working directory.
    ASSERT_EQ(symlink("target", (folder + "/link").c_str()), 0);

    BEntry link((folder + "/link").c_str(), false);
    EXPECT_TRUE(link.IsSymLink());
    BEntry followed((folder + "/link").c_str(), true);
    char name[B_FILE_NAME_LENGTH];
    // With traversal the entry becomes the target, so its name is "target" and not "link".
    followed.GetName(name);
    EXPECT_STREQ(name, "target");
    EXPECT_TRUE(followed.IsFile());
}

// Moves one entry through several names. Later steps depend on the earlier ones having changed the
// entry itself.
TEST(EntryTest, RenameRespectsClobber) {
    std::string folder = zabo::test::MakeTempDir("rename");
    WriteRaw(folder + "/a", "first");
    WriteRaw(folder + "/b", "second");

    BEntry entry((folder + "/a").c_str());
    // Without permission to clobber, the rename fails and both files keep their contents.
    EXPECT_EQ(entry.Rename("b", false), B_FILE_EXISTS);
    EXPECT_EQ(ReadRaw(folder + "/a"), "first");
    EXPECT_EQ(ReadRaw(folder + "/b"), "second");

    EXPECT_EQ(entry.Rename("c"), B_OK);
    EXPECT_FALSE(PathExists(folder + "/a"));
    EXPECT_EQ(ReadRaw(folder + "/c"), "first");
    char name[B_FILE_NAME_LENGTH];
    // The entry tracks its file: it now answers to "c", which lets the next rename start from
    // there.
    entry.GetName(name);
    EXPECT_STREQ(name, "c");

    // A full path works as well as a bare name. With clobbering allowed, "second" is replaced by
    // the contents that began in "a".
    EXPECT_EQ(entry.Rename((folder + "/b").c_str(), true), B_OK);
    EXPECT_EQ(ReadRaw(folder + "/b"), "first");

    EXPECT_EQ(entry.Remove(), B_OK);
    // After removal the entry still names the place but nothing is there, so a second Remove
    // reports a missing entry.
    EXPECT_FALSE(entry.Exists());
    EXPECT_EQ(entry.Remove(), B_ENTRY_NOT_FOUND);
}

TEST(DirectoryTest, ListsEntriesSortedAndRewinds) {
    std::string folder = zabo::test::MakeTempDir("list");
    for (const char* name : {"user-20", "globalprefs", "user-100", "Locale", "history-5"}) {
        WriteRaw(folder + "/" + name, "");
    }
    BDirectory dir(folder.c_str());
    ASSERT_EQ(dir.InitCheck(), B_OK);
    // The order goes by character codes, not by language or number: the capital L comes before the
    // small letters, and "user-100" before "user-20" because 1 sorts before 2.
    const std::vector<std::string> expected = {"Locale", "globalprefs", "history-5", "user-100",
                                               "user-20"};
    EXPECT_EQ(ListNames(dir), expected);
    entry_ref ref;
    // ListNames used up the cursor, and the end is reported as B_ENTRY_NOT_FOUND.
    EXPECT_EQ(dir.GetNextRef(&ref), B_ENTRY_NOT_FOUND);

    EXPECT_EQ(dir.Rewind(), B_OK);
    EXPECT_EQ(dir.GetNextRef(&ref), B_OK);
    EXPECT_STREQ(ref.name, "Locale");
    EXPECT_EQ(dir.CountEntries(), 5);
    EXPECT_EQ(dir.GetNextRef(&ref), B_OK); // counting left the cursor alone
    EXPECT_STREQ(ref.name, "globalprefs");

    // Removed after the snapshot: skipped. Added: seen after the next Rewind.
    unlink((folder + "/history-5").c_str());
    WriteRaw(folder + "/new", "");
    EXPECT_EQ(dir.GetNextRef(&ref), B_OK);
    // The cursor stood after "globalprefs". "history-5" came next in the snapshot but is gone, so
    // the step lands on "user-100", and "new" does not appear although it exists.
    EXPECT_STREQ(ref.name, "user-100");
    // Takes a new snapshot, in which "new" sorts between "globalprefs" and "user-100".
    dir.Rewind();
    EXPECT_EQ(ListNames(dir),
              (std::vector<std::string>{"Locale", "globalprefs", "new", "user-100", "user-20"}));
}

// Puts both kinds of helper in one folder, a leftover temporary file and the attribute folder, and
// expects neither in the listing nor in the count.
TEST(DirectoryTest, HidesTheKitsOwnHelperFiles) {
    std::string folder = zabo::test::MakeTempDir("hidden");
    WriteRaw(folder + "/user-1", "");
    // An interrupted rewrite leaves its temporary file behind.
    zplatform::AtomicFileWriter::SetInterruptHookForTesting([](const char*) { return false; });
    zplatform::AtomicFileWriter writer((folder + "/user-1").c_str());
    writer.WriteString("new");
    EXPECT_EQ(writer.Commit(), B_INTERRUPTED);
    // Cleared as soon as the leftover exists, so that later tests can complete their rewrites.
    zplatform::AtomicFileWriter::SetInterruptHookForTesting(nullptr);
    ASSERT_EQ(mkdir((folder + "/.zabo-attributes").c_str(), 0700), 0);
    // An ordinary dot file must stay visible: a leading dot alone is no reason to hide a name.
    WriteRaw(folder + "/.profile", "");

    BDirectory dir(folder.c_str());
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{".profile", "user-1"}));
    EXPECT_EQ(dir.CountEntries(), 2);
}

// Covers creation through a directory object and through create_directory, which treat an existing
// folder differently.
TEST(DirectoryTest, CreatesPrivateFilesAndFolders) {
    std::string folder = zabo::test::MakeTempDir("create");
    BDirectory dir(folder.c_str());

    BFile file;
    EXPECT_EQ(dir.CreateFile("notes", &file), B_OK);
    EXPECT_EQ(file.Write("abc", 3), 3);
    EXPECT_EQ(Permissions(folder + "/notes"), 0600u);
    // The third argument asks for failure when the file exists, and the old contents must survive
    // the refusal.
    EXPECT_EQ(dir.CreateFile("notes", &file, true), B_FILE_EXISTS);
    EXPECT_EQ(ReadRaw(folder + "/notes"), "abc");
    EXPECT_EQ(dir.CreateFile("notes", &file, false), B_OK); // empties it
    EXPECT_EQ(ReadRaw(folder + "/notes"), "");

    BDirectory sub;
    EXPECT_EQ(dir.CreateDirectory("history-1", &sub), B_OK);
    EXPECT_EQ(sub.InitCheck(), B_OK);
    EXPECT_EQ(Permissions(folder + "/history-1"), 0700u);
    // Creating one folder that already exists is an error here, while create_directory below
    // accepts an existing path.
    EXPECT_EQ(dir.CreateDirectory("history-1", &sub), B_FILE_EXISTS);

    // None of the three levels exists, so all are made. The middle one is checked because the mode
    // must apply to it as well as to the last.
    EXPECT_EQ(create_directory((folder + "/a/b/c").c_str(), 0700), B_OK);
    EXPECT_EQ(Permissions(folder + "/a/b"), 0700u);
    EXPECT_EQ(create_directory((folder + "/a/b/c").c_str(), 0700), B_OK);
    // "notes" is a file, so nothing can be created beneath it, and the error says so instead of
    // reporting a missing entry.
    EXPECT_EQ(create_directory((folder + "/notes/x").c_str(), 0700), B_NOT_A_DIRECTORY);

    BDirectory notADir((folder + "/notes").c_str());
    EXPECT_EQ(notADir.InitCheck(), B_NOT_A_DIRECTORY);
    BDirectory missing((folder + "/missing").c_str());
    EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST(DirectoryTest, ContainsAndFindEntry) {
    std::string folder = zabo::test::MakeTempDir("contains");
    WriteRaw(folder + "/file", "");
    mkdir((folder + "/sub").c_str(), 0700);
    WriteRaw(folder + "/sub/inner", "");
    BDirectory dir(folder.c_str());

    // One query: a path, the kinds of node accepted, and the expected answer.
    struct Case {
        std::string path;
        int32 flags;
        bool expected;
    };
    // The flags narrow the match by kind, so "file" is found as a file but not as a directory.
    // Paths may be relative, nested or absolute, provided they lead inside the directory. The
    // "../" case resolves to a sibling whose path begins with the directory's own path: for a
    // folder /tmp/x it would be /tmp/x-other. Sharing that text does not put it inside.
    const Case cases[] = {
        {"file", B_ANY_NODE, true},
        {"file", B_FILE_NODE, true},
        {"file", B_DIRECTORY_NODE, false},
        {"sub", B_DIRECTORY_NODE, true},
        {"sub/inner", B_ANY_NODE, true},
        {folder + "/sub/inner", B_ANY_NODE, true},
        {"missing", B_ANY_NODE, false},
        {"../" + std::string(BPath(folder.c_str()).Leaf()) + "-other", B_ANY_NODE, false},
        {"/etc/passwd", B_ANY_NODE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dir.Contains(c.path.c_str(), c.flags), c.expected);
    }

    BEntry entry;
    EXPECT_EQ(dir.FindEntry("sub/inner", &entry), B_OK);
    EXPECT_TRUE(entry.IsFile());
    EXPECT_EQ(dir.FindEntry("missing", &entry), B_ENTRY_NOT_FOUND);
    // The entry held "sub/inner" from the successful search. A failed one clears it, so a caller
    // that ignores the error does not go on with the old file.
    EXPECT_EQ(entry.InitCheck(), B_NO_INIT);
}

} // namespace
