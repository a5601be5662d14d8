/*
 * Checks how settings are stored as typed attributes on one global file and one file per user, and
 * how passwords are kept apart from them in credential stores. The last argument of the read and
 * write calls picks the file: true for the global one, false for the user loaded last, so user
 * settings need LoadUserFile or a call that loads a user first. The tests look at the results both
 * through ZPreferences and directly on disk, where types, sizes, permissions and leftover copies
 * show. Each test works in a fresh configuration folder, which has to be in the environment before
 * the first ZPreferences is built.
 */
#include <Prefs.h>

#include <AtomicFileWriter.h>
#include <Node.h>
#include <TypeConstants.h>

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every test gets its own settings directory.
class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        configHome = zabo::test::MakeTempDir("config");
        // The last argument makes setenv replace the value left by the test before; with 0 the
        // tests would share one folder.
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    }

    // SETTINGS_FOLDER is a string literal that the compiler joins to the "/" before it, so this is
    // a single addition to configHome.
    std::string Folder() const { return configHome + "/" SETTINGS_FOLDER; }
    std::string UserFile(uint32 uin) const { return Folder() + "/user-" + std::to_string(uin); }

    static attr_info Info(const std::string& path, const char* key) {
        BNode node(path.c_str());
        // No attribute has a size of -1, so callers read that value as "there is no such
        // attribute".
        attr_info info{0, -1};
        node.GetAttrInfo(key, &info);
        return info;
    }

    static mode_t Mode(const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        // Keeps the permission bits and drops the file type, so results compare directly with
        // values such as 0600. The struct starts zeroed, so a path that cannot be examined does
        // not pass for one with the expected mode.
        return st.st_mode & 0777;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the data of the file, not its attributes. A file that cannot be opened gives an
        // empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string configHome;
};

// Strings are stored with their closing NUL, so "abc" takes 4 bytes and "" takes 1. That one byte
// is what tells a stored empty string from a missing key. A rectangle is four floats (16 bytes)
// and a point two (8 bytes).
TEST_F(PrefsTest, EachKindKeepsItsTypeCodeAndSize) {
    ZPreferences prefs;
    prefs.LoadUserFile(42);
    prefs.WriteBool("b", true, false);
    prefs.WriteInt32("i", -7, false);
    prefs.WriteFloat("f", 2.5f, false);
    prefs.WriteRect("r", BRect(1, 2, 3, 4), false);
    prefs.WritePoint("p", BPoint(5, 6), false);
    prefs.WriteString("s", "abc", false);
    prefs.WriteString("e", "", false);

    struct Expected {
        const char* key;
        type_code type;
        off_t size;
    };
    const Expected table[] = {
        {"b", B_BOOL_TYPE, 1},   {"i", B_INT32_TYPE, 4}, {"f", B_FLOAT_TYPE, 4},
        {"r", B_RECT_TYPE, 16},  {"p", B_POINT_TYPE, 8}, {"s", B_STRING_TYPE, 4},
        {"e", B_STRING_TYPE, 1},
    };
    for (const Expected& expected : table) {
        attr_info info = Info(UserFile(42), expected.key);
        EXPECT_EQ(info.type, expected.type) << expected.key;
        EXPECT_EQ(info.size, expected.size) << expected.key;
    }

    EXPECT_TRUE(prefs.ReadBool("b", false, false));
    EXPECT_EQ(prefs.ReadInt32("i", 0, false), -7);
    EXPECT_EQ(prefs.ReadFloat("f", 0, false), 2.5f);
    BRect rect = prefs.ReadRect("r", BRect(), false);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 4);
    EXPECT_EQ(prefs.ReadPoint("p", BPoint(), false).y, 6);
    // The buffer starts as "x" and the default is not empty, so only a real read of the stored ""
    // can leave it empty.
    char buffer[16] = "x";
    prefs.ReadString("e", buffer, "default", sizeof buffer, false);
    EXPECT_STREQ(buffer, "");
}

TEST_F(PrefsTest, ValuesAreInMachineOrder) {
    ZPreferences prefs;
    prefs.WriteInt32("icq_port", 5190, true);
    BNode node((Folder() + "/globalprefs").c_str());
    unsigned char bytes[4] = {};
    ASSERT_EQ(node.ReadAttr("icq_port", B_INT32_TYPE, 0, bytes, 4), 4);
    // 5190 is 0x1446, and a little-endian machine puts the low byte first: 0x46, then 0x14.
    EXPECT_EQ(bytes[0], 0x46);
    EXPECT_EQ(bytes[1], 0x14);
}

TEST_F(PrefsTest, MissingKeysGiveEachCallersDefault) {
    ZPreferences prefs;
    prefs.LoadUserFile(1);
    EXPECT_EQ(prefs.ReadInt32("icq_port", 5190, true), 5190);
    // A second default for the same key shows that the first read did not store 5190 as a side
    // effect.
    EXPECT_EQ(prefs.ReadInt32("icq_port", 1234, true), 1234);
    EXPECT_TRUE(prefs.ReadBool("bl_aw", true, false));
    EXPECT_FALSE(prefs.ReadBool("bl_aw", false, false));
    char buffer[256];
    prefs.ReadString("locale_file", buffer, "current", sizeof buffer, true);
    EXPECT_STREQ(buffer, "current");
}

// Each key is written to one file and then looked for in both. The default 0 differs from the
// stored 4 and 99, so a value that leaked into the other file would show.
TEST_F(PrefsTest, GlobalAndUserFilesAreSeparate) {
    ZPreferences prefs;
    prefs.LoadUserFile(7);
    prefs.WriteInt32("status", 4, true);
    prefs.WriteInt32("lastlogin", 99, false);
    EXPECT_EQ(prefs.ReadInt32("status", 0, false), 0);
    EXPECT_EQ(prefs.ReadInt32("lastlogin", 0, true), 0);
    EXPECT_EQ(prefs.ReadInt32("status", 0, true), 4);
    EXPECT_EQ(prefs.ReadInt32("lastlogin", 0, false), 99);
}

TEST_F(PrefsTest, UserSettingsFollowTheCurrentUser) {
    ZPreferences prefs;
    prefs.LoadUserFile(10);
    prefs.WriteInt32("status", 2, false);
    prefs.LoadUserFile(20);
    // User 20 has no status yet, so anything but 0 would be user 10's value carried over by the
    // switch.
    EXPECT_EQ(prefs.ReadInt32("status", 0, false), 0);
    prefs.LoadUserFile(10);
    EXPECT_EQ(prefs.ReadInt32("status", 0, false), 2);
}

// With no LoadUserFile before it, a user write has no file to go to. It is dropped without an
// error, does not end up in the global file's place, and the current user stays 0.
TEST_F(PrefsTest, WithoutUserFileUserWritesAreLost) {
    ZPreferences prefs;
    prefs.WriteInt32("status", 3, false);
    EXPECT_EQ(prefs.ReadInt32("status", 0, false), 0);
    EXPECT_EQ(prefs.CurrentUser(), 0u);
}

TEST_F(PrefsTest, StringsAreCutToTheBufferAndLeaveNoOldBytes) {
    ZPreferences prefs;
    prefs.WriteString("icq_host", "login.example.org", true);
    // Six bytes hold five characters and the NUL, so "login.example.org" is cut to "login".
    char small[6];
    prefs.ReadString("icq_host", small, "", sizeof small, true);
    EXPECT_STREQ(small, "login");

    prefs.WriteString("icq_host", "ab", true);
    // Two letters and the NUL. A larger size would mean that the tail of the longer host name was
    // still in the attribute.
    EXPECT_EQ(Info(Folder() + "/globalprefs", "icq_host").size, 3);
    char buffer[64];
    prefs.ReadString("icq_host", buffer, "", sizeof buffer, true);
    EXPECT_STREQ(buffer, "ab");

    // The default is cut by the same rule as a stored value: three characters and the NUL fit,
    // which gives "a l".
    char tiny[4];
    prefs.ReadString("nothing", tiny, "a long default", sizeof tiny, true);
    EXPECT_STREQ(tiny, "a l");
}

// An attribute of the wrong kind or size (an older or damaged file) reads as
// the default rather than as bytes of another kind.
TEST_F(PrefsTest, AttributesOfAnotherKindReadAsDefault) {
    ZPreferences prefs;
    BNode node((Folder() + "/globalprefs").c_str());
    const int16 shortValue = 5;
    // The type code is right but there are only 2 bytes where an int32 needs 4, so the size has to
    // be checked as well as the type.
    node.WriteAttr("icq_port", B_INT32_TYPE, 0, &shortValue, sizeof shortValue);
    node.WriteAttr("reconnect", B_STRING_TYPE, 0, "no", 3);
    const int32 number = 77;
    // Here the type is the mismatch: ReadString must not hand out the bytes of the number 77 as
    // text.
    node.WriteAttr("icq_host", B_INT32_TYPE, 0, &number, sizeof number);

    EXPECT_EQ(prefs.ReadInt32("icq_port", 5190, true), 5190);
    EXPECT_TRUE(prefs.ReadBool("reconnect", true, true));
    char buffer[32];
    prefs.ReadString("icq_host", buffer, "host", sizeof buffer, true);
    EXPECT_STREQ(buffer, "host");
}

// Settings hold private data, so folders get 0700 and files 0600. The calls before the checks are
// what create the user file and the history folder.
TEST_F(PrefsTest, NewFilesAndFoldersAreTheOwnersOnly) {
    ZPreferences prefs;
    prefs.LoadUserFile(5);
    BDirectory dir;
    ASSERT_EQ(prefs.FindConfigDir("history-5", &dir), B_OK);
    EXPECT_EQ(Mode(Folder()), 0700u);
    EXPECT_EQ(Mode(Folder() + "/globalprefs"), 0600u);
    EXPECT_EQ(Mode(UserFile(5)), 0600u);
    EXPECT_EQ(Mode(Folder() + "/history-5"), 0700u);
}

TEST_F(PrefsTest, OldFolderNameIsUsedWhereItIs) {
    // Only the old folder exists when ZPreferences is built, and that is the condition under which
    // it is chosen.
    fs::create_directories(configHome + "/" OLD_SETTINGS_FOLDER);
    {
        ZPreferences prefs;
        EXPECT_STREQ(prefs.SettingDir().Path(), (configHome + "/" OLD_SETTINGS_FOLDER).c_str());
        prefs.LoadUserFile(3);
        prefs.WriteInt32("status", 1, false);
        BFile notes;
        EXPECT_EQ(prefs.FindConfigFile("notes-3", "notes-3", &notes, B_WRITE_ONLY | B_CREATE_FILE),
                  B_OK);
    }
    // Using the old folder must not create the new one beside it, because the new name would then
    // win at the next start and hide the old settings.
    EXPECT_FALSE(fs::exists(Folder()));
    EXPECT_TRUE(fs::exists(configHome + "/" OLD_SETTINGS_FOLDER "/user-3"));
    EXPECT_TRUE(fs::exists(configHome + "/" OLD_SETTINGS_FOLDER "/notes-3/notes-3"));
    ZPreferences again;
    again.LoadUserFile(3);
    EXPECT_EQ(again.ReadInt32("status", 0, false), 1);
}

TEST_F(PrefsTest, NewFolderNameWinsOverTheOld) {
    fs::create_directories(configHome + "/" OLD_SETTINGS_FOLDER);
    fs::create_directories(Folder());
    ZPreferences prefs;
    EXPECT_STREQ(prefs.SettingDir().Path(), Folder().c_str());
}

// The contact list is the data of the user file and the settings are its attributes. Replacing the
// contents must therefore carry the attributes over to the new file, or every rewrite of the
// contacts would wipe the user's settings.
TEST_F(PrefsTest, ContactsRewriteKeepsEverySetting) {
    ZPreferences prefs;
    prefs.LoadUserFile(555);
    prefs.WriteBool("gm_ps", false, false);
    prefs.WriteInt32("def_encoding", 17, false);
    prefs.WriteString("password", "hunter2", false);
    prefs.WriteBool("savepassword", true, false);

    const std::string contacts = "1234 Alice O\n5678 Bob Z\n";
    ASSERT_EQ(zplatform::AtomicFileWriter::ReplaceContents(UserFile(555).c_str(), contacts.data(),
                                                           contacts.size()),
              B_OK);
    EXPECT_EQ(ReadFile(UserFile(555)), contacts);

    // The defaults here (true and 14) are the opposite of or different from what was stored (false
    // and 17), so a lost attribute cannot pass unnoticed.
    EXPECT_FALSE(prefs.ReadBool("gm_ps", true, false));
    EXPECT_EQ(prefs.ReadInt32("def_encoding", 14, false), 17);
    // Writes after the rewrite land on the file now in place.
    prefs.WriteInt32("status", 4, false);
    // A second instance opens the file by its path, so it sees what is in place now and not a file
    // the first instance may still hold open.
    ZPreferences other;
    other.LoadUserFile(555);
    EXPECT_EQ(other.ReadInt32("status", 0, false), 4);
    EXPECT_EQ(other.ReadInt32("def_encoding", 14, false), 17);
    char password[32] = "";
    bool autoLogin = true;
    bool savePassword = false;
    // The password is handed out only because savepassword was stored as true above.
    other.GetUserLoginParameters(555, password, sizeof password, autoLogin, savePassword);
    EXPECT_STREQ(password, "hunter2");
    EXPECT_EQ(ReadFile(UserFile(555)), contacts);
}

TEST_F(PrefsTest, GetNextUserReadsTheNumberAfterUserDash) {
    fs::create_directories(Folder());
    // Digits are read until the first other character, so "user-45x" gives 45 and "user-0077"
    // gives 77. Names that do not start with "user-", such as "users-9", are passed over.
    const char* names[] = {"user-123",    "user-abc",         "user-45x",  "user-",
                           "users-9",     "user-99999999999", "user-0077", "history-5",
                           "globalprefs", "windowpos-123"};
    for (const char* name : names) {
        std::ofstream(Folder() + "/" + name).put('\n');
    }
    ZPreferences prefs;
    // A multiset keeps the three zeros apart. It would also reveal a second 45 if the user-45 file
    // created during the walk were listed too.
    std::multiset<uint32> seen;
    uint32 uin = 1;
    // Passing true starts the walk and false continues it; the number comes back through uin as
    // long as the result is true.
    for (bool more = prefs.GetNextUser(uin, true); more; more = prefs.GetNextUser(uin, false)) {
        seen.insert(uin);
    }
    // "user-", "user-abc" and the number too large for a UIN give 0.
    EXPECT_EQ(seen, (std::multiset<uint32>{0, 0, 0, 45, 77, 123}));
    // Stepping loads each user: "user-45x" made user 45 current (and its file).
    EXPECT_TRUE(fs::exists(UserFile(45)));
    // The names that give 0 must not create a file for a user 0.
    EXPECT_FALSE(fs::exists(UserFile(0)));
}

TEST_F(PrefsTest, LoginParametersCreateTheUserAndGuardAutoLogin) {
    ZPreferences prefs;
    char password[16] = "untouched";
    bool autoLogin = true;
    bool savePassword = true;
    // For an unknown user the call creates the file and sets both flags to false, but leaves the
    // password buffer as it was. Callers must look at savePassword before they use the buffer.
    prefs.GetUserLoginParameters(777, password, sizeof password, autoLogin, savePassword);
    EXPECT_FALSE(savePassword);
    EXPECT_FALSE(autoLogin);
    EXPECT_STREQ(password, "untouched");
    EXPECT_TRUE(fs::exists(UserFile(777)));

    uint32 uin = 0;
    ASSERT_TRUE(prefs.GetNextUser(uin, true));
    EXPECT_EQ(uin, 777u);
    EXPECT_FALSE(prefs.GetNextUser(uin, false));

    // These writes reach user 777 because the calls above made that user current.
    prefs.WriteBool("autologin", true, false);
    prefs.WriteString("password", "pw", false);
    // Both autologin and a password are stored now, but savepassword is not, so the flag comes
    // back false and the buffer stays untouched.
    prefs.GetUserLoginParameters(777, password, sizeof password, autoLogin, savePassword);
    EXPECT_FALSE(autoLogin) << "no auto-login without a saved password";
    EXPECT_STREQ(password, "untouched");

    prefs.WriteBool("savepassword", true, false);
    prefs.GetUserLoginParameters(777, password, sizeof password, autoLogin, savePassword);
    EXPECT_TRUE(savePassword);
    EXPECT_TRUE(autoLogin);
    EXPECT_STREQ(password, "pw");

    // Room for one character and the NUL, so "pw" is cut to "p".
    char tiny[2];
    prefs.GetUserLoginParameters(777, tiny, sizeof tiny, autoLogin, savePassword);
    EXPECT_STREQ(tiny, "p");
}

TEST_F(PrefsTest, PasswordNeverLandsInAnAttribute) {
    ZPreferences prefs;
    prefs.LoadUserFile(31);
    // WriteString treats this key differently from the others: the value goes to a file named
    // after the user's number in the password folder, and ReadString with the same key gets it
    // from there.
    prefs.WriteString("password", "s3cret-value", false);
    EXPECT_EQ(Info(UserFile(31), "password").size, -1);

    const std::string stored = Folder() + "/" + kPasswordFolder + "/31";
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_EQ(Mode(stored), 0600u);
    EXPECT_EQ(Mode(Folder() + "/" + kPasswordFolder), 0700u);

    char buffer[32];
    prefs.ReadString("password", buffer, "", sizeof buffer, false);
    EXPECT_STREQ(buffer, "s3cret-value");

    // Saving switched off writes "": nothing stays stored.
    prefs.WriteString("password", "", false);
    EXPECT_FALSE(fs::exists(stored));
    prefs.ReadString("password", buffer, "", sizeof buffer, false);
    EXPECT_STREQ(buffer, "");
}

TEST_F(PrefsTest, PasswordsAreKeptPerUser) {
    ZPreferences prefs;
    prefs.LoadUserFile(1);
    prefs.WriteString("password", "one", false);
    prefs.LoadUserFile(2);
    prefs.WriteString("password", "two", false);
    char buffer[8];
    // Going back to user 1 after user 2 has saved shows that the second password did not replace
    // the first.
    prefs.LoadUserFile(1);
    prefs.ReadString("password", buffer, "", sizeof buffer, false);
    EXPECT_STREQ(buffer, "one");
}

TEST_F(PrefsTest, OldPasswordAttributeMovesToProtectedStorage) {
    fs::create_directories(Folder());
    {
        BFile file(UserFile(88).c_str(), B_READ_WRITE | B_CREATE_FILE);
        // Seven bytes: the six letters and the NUL that stored strings carry.
        file.WriteAttr("password", B_STRING_TYPE, 0, "legacy", 7);
        const bool on = true;
        file.WriteAttr("savepassword", B_BOOL_TYPE, 0, &on, 1);
    }
    ZPreferences prefs;
    char password[32] = "";
    bool autoLogin = false;
    bool savePassword = false;
    // Asking for the login parameters returns the old password and moves it in the same step:
    // afterwards it lies in the password folder and the attribute is gone.
    prefs.GetUserLoginParameters(88, password, sizeof password, autoLogin, savePassword);
    EXPECT_TRUE(savePassword);
    EXPECT_STREQ(password, "legacy");
    EXPECT_EQ(Info(UserFile(88), "password").size, -1) << "the clear copy is gone";
    EXPECT_TRUE(fs::exists(Folder() + "/" + kPasswordFolder + "/88"));
}

// No Qt application and no credential daemon here: the desktop store refuses
// at once and the file takes the password.
TEST_F(PrefsTest, DesktopStoreFallsBackToTheFile) {
    const std::string folder = configHome + "/secrets";
    // The stores are tried in the order given, the desktop one first. The fallback store owns
    // both.
    FallbackCredentialStore store(MakeDesktopCredentialStore(2000),
                                  std::make_unique<FileCredentialStore>(folder));
    ASSERT_TRUE(store.Save(9, "abc"));
    std::string secret;
    ASSERT_TRUE(store.Load(9, &secret));
    EXPECT_EQ(secret, "abc");
    // The file holds the bare secret, without the NUL that string attributes have.
    EXPECT_EQ(ReadFile(folder + "/9"), "abc");
    store.Forget(9);
    EXPECT_FALSE(store.Load(9, &secret));
}

// With a Qt application but no session bus, the desktop store fails and the
// file is used all the same.
TEST_F(PrefsTest, DesktopStoreWithoutSessionBusFallsBack) {
    // Has to happen before the application object exists, so that nothing can connect to a bus
    // that the machine does offer.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // QCoreApplication keeps references to argc and argv, so these must be declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "prefs_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const std::string folder = configHome + "/secrets";
    FallbackCredentialStore store(MakeDesktopCredentialStore(5000),
                                  std::make_unique<FileCredentialStore>(folder));
    ASSERT_TRUE(store.Save(12, "xyz"));
    std::string secret;
    ASSERT_TRUE(store.Load(12, &secret));
    EXPECT_EQ(secret, "xyz");
}

TEST_F(PrefsTest, FileStoreRefusesOversizedSecrets) {
    const std::string folder = configHome + "/secrets";
    FileCredentialStore store(folder);
    // One byte over the limit is enough for Save to refuse.
    EXPECT_FALSE(store.Save(1, std::string(FileCredentialStore::kMaxSecretLength + 1, 'x')));
    fs::create_directories(folder);
    // Written past the store, since Save would not accept it: Load has to check the size on its
    // own and not rely on what Save let through.
    std::ofstream(folder + "/2") << std::string(FileCredentialStore::kMaxSecretLength + 10, 'y');
    std::string secret;
    EXPECT_FALSE(store.Load(2, &secret));
}

TEST_F(PrefsTest, ConfigNamesStayInsideTheSettingsFolder) {
    ZPreferences prefs;
    BFile file;
    BDirectory dir;
    // Covers climbing out of the folder, a separator inside a name, the two special directory
    // names and the empty name.
    const char* badNames[] = {"../escape", "a/b", "..", ".", ""};
    for (const char* name : badNames) {
        EXPECT_EQ(prefs.FindConfigFile(nullptr, name, &file, B_WRITE_ONLY | B_CREATE_FILE),
                  B_BAD_VALUE)
            << name;
        // The folder argument follows the same rules as the file name, so here the bad part is
        // paired with a good file name.
        EXPECT_EQ(prefs.FindConfigFile(name, "x", &file, B_WRITE_ONLY | B_CREATE_FILE), B_BAD_VALUE)
            << name;
        EXPECT_EQ(prefs.FindConfigDir(name, &dir), B_BAD_VALUE) << name;
    }
    EXPECT_FALSE(fs::exists(configHome + "/escape"));
    // A null folder is a different error from a bad name. FindConfigFile accepts null as its
    // folder and then uses the settings folder itself.
    EXPECT_EQ(prefs.FindConfigDir(nullptr, &dir), B_ERROR);
}

TEST_F(PrefsTest, FindConfigFileSetsThePathAndMakesTheSubfolder) {
    ZPreferences prefs;
    BFile file;
    BPath path;
    ASSERT_EQ(prefs.FindConfigFile("Locale", "current", &file, B_WRITE_ONLY | B_CREATE_FILE, &path),
              B_OK);
    EXPECT_STREQ(path.Path(), (Folder() + "/Locale/current").c_str());
    EXPECT_TRUE(fs::is_directory(Folder() + "/Locale"));
    BFile missing;
    // Without B_CREATE_FILE a missing file is reported as a failure and not created.
    EXPECT_NE(prefs.FindConfigFile(nullptr, "absent", &missing, B_READ_ONLY), B_OK);
}

// A settings folder full of odd entries is listed without a crash or a hang.
TEST_F(PrefsTest, OddFolderEntriesAreHarmless) {
    fs::create_directories(Folder() + "/user-7");
    fs::create_directories(Folder() + "/user-8/inner");
    // The numbers test the limits of a UIN: 4294967295 is the largest that fits in 32 bits, and
    // 4294967298 is 2^32 + 2, which would wrap to 2. The long run of zeros still means 3. Other
    // names hold a line break or bytes that are not valid UTF-8.
    const std::string odd[] = {"user-\n12",
                               "user-1\xff\xfe",
                               "user-" + std::string(240, '9'),
                               "\xc3\xa9user-5",
                               "user-00000000000000000000000000003",
                               " user-4",
                               "user-4294967295",
                               "user-4294967298"};
    for (const std::string& name : odd) {
        std::ofstream(Folder() + "/" + name).put('x');
    }
    // The first link points to itself and the second to nothing, so neither can be opened as a
    // user file.
    fs::create_symlink("user-loop", Folder() + "/user-loop");
    fs::create_symlink("/nonexistent/target", Folder() + "/user-9");

    ZPreferences prefs;
    std::multiset<uint32> seen;
    uint32 uin = 0;
    // Stepping and writing can add files to the folder being listed, so the count ends a walk that
    // would otherwise go on for ever.
    int steps = 0;
    for (bool more = prefs.GetNextUser(uin, true); more && steps < 100;
         more = prefs.GetNextUser(uin, false), steps++) {
        seen.insert(uin);
        // Reads on whatever became current never fail loudly.
        prefs.ReadInt32("status", 0, false);
        prefs.WriteInt32("status", 1, false);
    }
    EXPECT_LT(steps, 100);
    EXPECT_TRUE(seen.count(7));
    EXPECT_TRUE(seen.count(3));
    EXPECT_TRUE(seen.count(4294967295u));
    EXPECT_FALSE(seen.count(2)) << "a number too large for a UIN gives 0, not a wrapped UIN";
    // Loading user 7 must not replace a directory that already has the name of its file.
    EXPECT_TRUE(fs::is_directory(Folder() + "/user-7"));
}

} // namespace
