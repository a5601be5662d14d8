/*
 * Checks how BPath cleans, joins, extends and compares paths, and which folder find_directory
 * gives for the user's settings. Where a case is only about text, its paths need not exist; real
 * folders are made for the working folder, symbolic links and folder creation. The find_directory
 * tests steer the result through XDG_CONFIG_HOME, which belongs to the whole process, so each sets
 * it before calling.
 */
#include <Path.h>

#include <FindDirectory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "StorageTestSupport.h"

namespace {

// One call of SetTo and its outcome; path and leafName are null exactly in the cases that must
// fail.
struct PathCase {
    const char* dir;
    const char* leaf;
    status_t status;
    const char* path;
    const char* leafName;
};

TEST(PathTest, SetToCleansAndJoins) {
    const PathCase cases[] = {
        {"/a/b", nullptr, B_OK, "/a/b", "b"},
        {"/a/b/", nullptr, B_OK, "/a/b", "b"},
        {"/a//b/./c", nullptr, B_OK, "/a/b/c", "c"},
        {"/a/b/../c", nullptr, B_OK, "/a/c", "c"},
        {"/..", nullptr, B_OK, "/", ""},
        {"/", nullptr, B_OK, "/", ""},
        {"/a", "b/c", B_OK, "/a/b/c", "c"},
        {"/a", "../x", B_OK, "/x", "x"},
        {"/a", "/b", B_BAD_VALUE, nullptr, nullptr},
        {"", nullptr, B_BAD_VALUE, nullptr, nullptr},
        {nullptr, nullptr, B_BAD_VALUE, nullptr, nullptr},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(std::string(c.dir ? c.dir : "(null)") + " + " + (c.leaf ? c.leaf : "(null)"));
        // A new object for each case, so that a failed SetTo can't be hidden by the path of the
        // case before.
        BPath path;
        EXPECT_EQ(path.SetTo(c.dir, c.leaf), c.status);
        EXPECT_EQ(path.InitCheck(), c.status);
        if (c.path) {
            EXPECT_STREQ(path.Path(), c.path);
            EXPECT_STREQ(path.Leaf(), c.leafName);
        } else {
            EXPECT_EQ(path.Path(), nullptr);
            EXPECT_EQ(path.Leaf(), nullptr);
        }
    }
}

TEST(PathTest, RelativePathsStartAtTheWorkingFolder) {
    std::string folder = zabo::test::MakeTempDir("cwd");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // Built inside the temporary folder but read only after going back, so the path has to become
    // absolute here.
    BPath path("notes/file");
    EXPECT_EQ(chdir(previous), 0);
    EXPECT_EQ(std::string(path.Path()), folder + "/notes/file");
}

TEST(PathTest, AppendAndGetParent) {
    BPath path("/home/user");
    EXPECT_EQ(path.Append("Zabo-ICQ/globalprefs"), B_OK);
    EXPECT_STREQ(path.Path(), "/home/user/Zabo-ICQ/globalprefs");
    // A refused Append must leave the earlier path whole, as the next line checks.
    EXPECT_EQ(path.Append("/absolute"), B_BAD_VALUE);
    EXPECT_STREQ(path.Path(), "/home/user/Zabo-ICQ/globalprefs");

    BPath parent;
    EXPECT_EQ(path.GetParent(&parent), B_OK);
    EXPECT_STREQ(parent.Path(), "/home/user/Zabo-ICQ");
    BPath root("/");
    EXPECT_EQ(root.GetParent(&parent), B_ENTRY_NOT_FOUND);

    BPath unset;
    EXPECT_EQ(unset.Append("x"), B_NO_INIT);
    EXPECT_TRUE(BPath("/a/b") == "/a/b");
    EXPECT_TRUE(BPath("/a/b") != BPath("/a/c"));
}

TEST(PathTest, NormalizeResolvesLinkedFolders) {
    std::string folder = zabo::test::MakeTempDir("norm");
    ASSERT_EQ(mkdir((folder + "/real").c_str(), 0700), 0);
    ASSERT_EQ(symlink((folder + "/real").c_str(), (folder + "/link").c_str()), 0);
    // "leaf" is never created: normalizing swaps the linked folder for the real one and keeps the
    // missing last part.
    BPath path((folder + "/link").c_str(), "leaf", true);
    EXPECT_EQ(std::string(path.Path()), folder + "/real/leaf");
}

class FindDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { fSaved = getenv("XDG_CONFIG_HOME"); }
    void TearDown() override { setenv("XDG_CONFIG_HOME", fSaved.c_str(), 1); }
    std::string fSaved;
};

TEST_F(FindDirectoryTest, SettingsFolderFollowsXdgConfigHome) {
    std::string home = zabo::test::TestHome();
    std::string custom = zabo::test::MakeTempDir("xdg") + "/config";
    struct Case {
        const char* value; // null: unset
        std::string expected;
    };
    // The first value points into custom, which must therefore outlive the table. A relative or
    // empty value counts like an unset one.
    const Case cases[] = {
        {custom.c_str(), custom},
        {nullptr, home + "/.config"},
        {"relative/ignored", home + "/.config"},
        {"", home + "/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            setenv("XDG_CONFIG_HOME", c.value, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        BPath path;
        EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
        EXPECT_EQ(std::string(path.Path()), c.expected);
    }
}

TEST_F(FindDirectoryTest, CreateMakesMissingFoldersPrivate) {
    std::string custom = zabo::test::MakeTempDir("xdg") + "/deep/config";
    setenv("XDG_CONFIG_HOME", custom.c_str(), 1);
    BPath path;
    // Has to come before the creating call: it shows that finding the folder succeeds without
    // making it.
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, false), B_OK);
    EXPECT_FALSE(storage_test::PathExists(custom));
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
    EXPECT_EQ(storage_test::Permissions(custom), 0700u);

    char buffer[8];
    // The path ends in the 12 characters "/deep/config", so it can't fit into 8 bytes.
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, 0, false, buffer, sizeof buffer),
              B_NAME_TOO_LONG);
}

} // namespace
