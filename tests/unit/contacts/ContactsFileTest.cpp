// The contacts file: how each line is read (well-formed and malformed), the
// exact lines written back, rewrites that replace the body at once and keep
// the user's settings (the same file's attributes), and the session being
// told of every contact.

#include <AppDefs.h>

#include <Node.h>
#include <TypeConstants.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ContactsTestSupport.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ZManager.h"
#include "protoICQ.h"

using namespace contacts_test;
namespace fs = std::filesystem;

namespace {

// A plain copy of what the tests compare about one contact. It holds no pointer into the list, so
// it stays valid after another user is loaded.
struct Contact {
    uint32 uin;
    std::string nick;
    uint32 encoding; // as stored: 42 follows the default
    bool notify;
};

// Needed by EXPECT_EQ, which compares whole vectors of contacts, so order and number count as well
// as the fields.
bool operator==(const Contact& a, const Contact& b) {
    return a.uin == b.uin && a.nick == b.nick && a.encoding == b.encoding && a.notify == b.notify;
}

// googletest finds this by its name and argument type and uses it to show a contact in failure
// messages instead of raw bytes.
void PrintTo(const Contact& c, std::ostream* out) {
    *out << "{" << c.uin << ", \"" << c.nick << "\", " << c.encoding << ", " << c.notify << "}";
}

// Gives each test a contact list from Services and a way to fill it from file text. Load writes
// the text, switches the list to that user and returns what was read; Contacts takes the same
// snapshot at a later time.
class ContactsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        people = services.manager->people;
        fs::create_directories(SettingsFolder());
    }

    std::string PathOf(uint32 uin) { return SettingsFolder() + "/user-" + std::to_string(uin); }

    // Loads `contents` as the contacts file of a user of its own.
    std::vector<Contact> Load(const std::string& contents) {
        // A new number per call keeps a file, or the copy of a damaged one, from an earlier case
        // out of the next. Tests that need the path afterwards must read nextUser before calling
        // Load.
        const uint32 uin = nextUser++;
        WriteFile(PathOf(uin), contents);
        // Reads the user's file, so the text has to be on disk by now.
        people->SetProgramUser(uin);
        return Contacts();
    }

    std::vector<Contact> Contacts() {
        std::vector<Contact> found;
        for (int32 i = 0; i < people->CountPeople(); ++i) {
            PeopleItem* item = people->PersonAt(i)->item;
            const std::string name = item->GetDisplayName();
            const std::string uinText = std::to_string(item->GetUIN());
            // A contact without a name displays its UIN, so that text is turned back into an empty
            // name: "Z456" with nothing after the TAB displays "456" and is recorded as "". A
            // contact really named "456" would look the same here.
            found.push_back({item->GetUIN(), name == uinText ? "" : name, item->GetStoredEncoding(),
                             item->GetOnlineNotify()});
        }
        return found;
    }

    Services services;
    PeopleList* people = nullptr;
    uint32 nextUser = 900001;
};

} // namespace

TEST_F(ContactsFileTest, LinesAreReadAsWrittenAndMalformedLinesGiveWhatTheyHold) {
    const std::string longName(600, 'n');
    // 100 characters make 200 bytes. Names are cut at 127 bytes, which would split the 64th
    // character, so the expected name ends after 63 whole ones, at byte 126.
    std::string accents;
    for (int i = 0; i < 100; ++i) {
        accents += "\xC3\xA9"; // é, two bytes each
    }
    struct Case {
        const char* name;
        std::string file;
        std::vector<Contact> expected;
    };
    // The letter counts from A as 0, so B is 1, O is 14 and Q is 16, while Z is stored as 42;
    // lower case turns notify on. An unknown letter such as '?' gives 14. Digits are read up to
    // the first other character, and a UIN of 0 or one that does not fit drops the line. The row
    // with the NUL passes its length of 9, because a plain literal would end at "na".
    const std::vector<Case> cases = {
        {"lower-case letter: notify on", "a123\tBob\n", {{123, "Bob", 0, true}}},
        {"Z follows the default", "Z456\t\n", {{456, "", 42, false}}},
        {"O is Windows-1252", "O789\tCarol\n", {{789, "Carol", 14, false}}},
        {"KOI8-R with notify", "q1234\tAnna\n", {{1234, "Anna", 16, true}}},
        {"lower-case o", "o99\tLow\n", {{99, "Low", 14, true}}},
        {"no TAB: no name", "B77\n", {{77, "", 1, false}}},
        {"no digits: no contact (none has UIN 0)", "Xabc\tNoDigits\n", {}},
        {"unknown letter", "?42\tQ\n", {{42, "Q", 14, false}}},
        {"digits stop at a letter", "A12x34\tMixed\n", {{12, "Mixed", 0, false}}},
        {"no sign is read", "A-5\tNeg\n", {}},
        {"too large for a UIN", "A5000000000\tBig\n", {}},
        {"UIN 0 among good lines", "A0\tZero\nB8\tEight\n", {{8, "Eight", 1, false}}},
        {"name after the first TAB", "C8\tTwo\tTabs\n", {{8, "Two\tTabs", 2, false}}},
        {"first line of a UIN wins", "A1\tFirst\nB1\tSecond\n", {{1, "First", 0, false}}},
        {"empty lines, no final line feed",
         "\n\nA2\tTwo\n\n\nC3\tThree",
         {{2, "Two", 0, false}, {3, "Three", 2, false}}},
        {"long line cut, rest skipped",
         "A321\t" + longName + "\nB322\tNext\n",
         {{321, std::string(127, 'n'), 0, false}, {322, "Next", 1, false}}},
        {"long key cut", "A55" + std::string(200, 'x') + "\tK\n", {{55, "K", 0, false}}},
        {"name cut between characters",
         "A6\t" + accents + "\n",
         {{6, accents.substr(0, 126), 0, false}}},
        {"NUL inside a name", std::string("A7\tna\0me\n", 9), {{7, "na", 0, false}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.file), c.expected);
    }
}

// A file with bytes but not one contact is copied aside before anything can
// write over it; a file with contacts, or an empty one, is not.
TEST_F(ContactsFileTest, AFileWithoutAnyContactIsKeptAsACopyBeforeItIsRewritten) {
    std::string binary;
    for (int i = 0; i < 4096; ++i) {
        // 37 is odd, so the low byte runs through all 256 values, control characters and line
        // feeds included, before it repeats.
        binary += static_cast<char>((i * 37) & 0xFF);
    }
    struct Case {
        const char* name;
        std::string file;
        size_t contacts;
        bool copied;
    };
    const std::vector<Case> cases = {
        {"garbage text", "this is not\na contact list\n", 0, true},
        {"binary", binary, 0, true},
        {"empty", "", 0, false},
        {"over-size, no contact in it", std::string(3 * 1024 * 1024, 'x'), 0, true},
        {"one good line among garbage", "garbage\nA5\tFive\n\x01\x02\n", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before Load, which moves nextUser on.
        const uint32 uin = nextUser;
        EXPECT_EQ(Load(c.file).size(), c.contacts);
        const std::string copy = SettingsFolder() + "/damaged-user-" + std::to_string(uin);
        // Checked before AddPerson, because the copy must already exist when the first rewrite
        // takes place.
        EXPECT_EQ(fs::exists(copy), c.copied);
        // The next change of the list writes a new file; the copy stays whole.
        people->AddPerson(4242, "New", ICQ_STATUS_OFFLINE, 14, false, true, true);
        // The search leaves out the leading letter, so it depends on the UIN and name alone.
        EXPECT_NE(ReadFile(PathOf(uin)).find("4242\tNew\n"), std::string::npos);
        if (c.copied) {
            // Compares the full content, which also shows that the 3 MB file was copied without
            // being cut.
            EXPECT_EQ(ReadFile(copy), c.file);
        }
    }
}

TEST_F(ContactsFileTest, SavingWritesTheExactLines) {
    struct Case {
        const char* name;
        std::string file;
        uint32 defaultEncoding;
        std::string saved;
    };
    // Saving replaces a stored 42 by the default in force: with 14 the Z becomes O, with 16 it
    // becomes Q, and the case of the letter still carries notify. If the default is itself 42
    // there is nothing to put in its place and Z stays. A missing name is written as the UIN, so
    // "B77" comes back with a TAB and "77", and "XYZ" disappears because it never became a
    // contact.
    const std::vector<Case> cases = {
        {"same line back", "a123\tBob\n", 14, "a123\tBob\n"},
        {"default letter and the UIN as name", "Z456\t\n", 14, "O456\t456\n"},
        {"default in force is written", "Z456\tAnn\n", 16, "Q456\tAnn\n"},
        {"watched contact following the default", "z9\tWatched\n", 14, "o9\tWatched\n"},
        {"default that itself follows nothing", "Z5\tFive\n", 42, "Z5\tFive\n"},
        {"file order kept", "q1234\tAnna\nB77\nXYZ\n", 14, "q1234\tAnna\nB77\t77\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.manager->defaultEncoding = c.defaultEncoding;
        const uint32 uin = nextUser;
        Load(c.file);
        people->Save();
        EXPECT_EQ(ReadFile(PathOf(uin)), c.saved);
    }
    services.manager->defaultEncoding = 14;
}

TEST_F(ContactsFileTest, FollowingTheDefaultEndsWithTheFirstSave) {
    const uint32 uin = nextUser;
    Load("Z456\t\n");
    uint32 encoding = 0;
    services.manager->defaultEncoding = 16;
    // The stored 42 is resolved at the time of the call, so a default changed after loading
    // already shows in the answer.
    ASSERT_TRUE(people->FindEncodingForUIN(456, encoding));
    EXPECT_EQ(encoding, 16u) << "follows the default while in memory";

    services.manager->defaultEncoding = 14;
    people->Save();
    // Reloads the file, which now holds the letter O. A later default of 17 therefore no longer
    // affects this contact.
    people->SetProgramUser(uin);
    services.manager->defaultEncoding = 17;
    ASSERT_TRUE(people->FindEncodingForUIN(456, encoding));
    EXPECT_EQ(encoding, 14u) << "saved as Windows-1252, kept after reloading";
    services.manager->defaultEncoding = 14;
}

TEST_F(ContactsFileTest, AddAndRemoveRewriteTheBodyAndKeepEverySetting) {
    // Far from the numbers that nextUser hands out, so Load cannot meet this file.
    const uint32 uin = 910001;
    ZPreferences* prefs = services.manager->prefs;
    // Selects the user whose settings the following writes go to. They belong to the same file as
    // the contact lines, so a rewrite that simply put a new file in its place would lose them.
    prefs->LoadUserFile(uin);
    prefs->WriteBool("autologin", true, false);
    prefs->WriteInt32("status", 4, false);
    prefs->WriteString("nick", "Tester", false);
    prefs->WriteRect("cw_rect", BRect(1, 2, 3, 4), false);
    WriteFile(PathOf(uin), "A111\tAlpha\n");
    people->SetProgramUser(uin);

    ASSERT_NE(people->AddPerson(222, "Beta", ICQ_STATUS_OFFLINE, 16, false, true, true), nullptr);
    EXPECT_EQ(ReadFile(PathOf(uin)), "A111\tAlpha\nQ222\tBeta\n");
    // A UIN already in the list is refused with null and the old entry is left alone: the next
    // read of the file still shows Q and "Beta", not A and "Again".
    EXPECT_EQ(people->AddPerson(222, "Again", ICQ_STATUS_OFFLINE, 0, false, true, true), nullptr);
    // Without a name the UIN is written as the name, hence "333" twice in the line.
    people->AddPerson(333, nullptr, ICQ_STATUS_OFFLINE, 14, false, true, true);
    EXPECT_EQ(ReadFile(PathOf(uin)), "A111\tAlpha\nQ222\tBeta\nO333\t333\n");
    people->RemovePerson(111, true);
    EXPECT_EQ(ReadFile(PathOf(uin)), "Q222\tBeta\nO333\t333\n");
    people->RemovePerson(999, true); // unknown: nothing
    EXPECT_EQ(people->CountPeople(), 2);

    // The settings are still there, for the store and for a fresh look at the file.
    EXPECT_TRUE(prefs->ReadBool("autologin", false, false));
    EXPECT_EQ(prefs->ReadInt32("status", 0, false), 4);
    char nick[64];
    prefs->ReadString("nick", nick, "", sizeof(nick), false);
    EXPECT_STREQ(nick, "Tester");
    EXPECT_EQ(prefs->ReadRect("cw_rect", BRect(), false), BRect(1, 2, 3, 4));
    // Reads the attribute straight from the file, so a value merely remembered by the preferences
    // object cannot make the test pass.
    BNode node(PathOf(uin).c_str());
    int32 status = 0;
    EXPECT_EQ(node.ReadAttr("status", B_INT32_TYPE, 0, &status, sizeof(status)),
              ssize_t(sizeof(status)));
    EXPECT_EQ(status, 4);
    // No temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
        // A rewrite goes through a temporary file with this marker in its name, and none may
        // remain once it is done.
        EXPECT_EQ(entry.path().filename().string().find(".zabo-tmp-"), std::string::npos)
            << entry.path();
    }
}

TEST_F(ContactsFileTest, ANameFromTheNetworkCannotAddLinesToTheFile) {
    const uint32 uin = nextUser;
    HubWindow* window = new HubWindow;
    window->Show();
    people->SetDisplayList(window->list);
    Load("A1\tOld\n");
    // The line feed would end the line and make "A999" a contact of its own. It is saved as a
    // blank, while the TAB may stay, since a name runs on after the first TAB of its line.
    people->SetPersonNick(1, "Eve\nA999\tMallory");
    EXPECT_EQ(ReadFile(PathOf(uin)), "A1\tEve A999\tMallory\n");
    // Loading again shows how the saved line is really read: one contact with the whole text as
    // its name.
    people->SetProgramUser(uin);
    EXPECT_FALSE(people->HasPerson(999));
    EXPECT_STREQ(people->FindNameForUIN(1), "Eve A999\tMallory");
    // Detached first, so that the list keeps no pointer into a window that Quit() is about to
    // delete. Quit() has to be called with the window locked.
    people->SetDisplayList(nullptr);
    window->Lock();
    window->Quit();
}

TEST_F(ContactsFileTest, UnreadableAndUnwritableFilesLeaveTheModelWorking) {
    people->SetProgramUser(920001); // no file at all
    EXPECT_EQ(people->CountPeople(), 0);

    const uint32 blocked = 920002;
    // A folder under the file's name makes both reading and replacing it fail, whatever rights the
    // test runs with.
    fs::create_directories(PathOf(blocked)); // a folder where the file should be
    people->SetProgramUser(blocked);
    EXPECT_EQ(people->CountPeople(), 0);
    ASSERT_NE(people->AddPerson(5, "Kept", ICQ_STATUS_OFFLINE, 14, false, true, true), nullptr);
    EXPECT_TRUE(people->HasPerson(5)) << "the change stays in memory";
    EXPECT_TRUE(fs::is_directory(PathOf(blocked)));

    // Loading garbage neither crashes nor rewrites what is stored.
    const uint32 garbled = 920003;
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        garbage.push_back(static_cast<char>((i * 131 + 7) % 256));
    }
    WriteFile(PathOf(garbled), garbage);
    people->SetProgramUser(garbled);
    EXPECT_EQ(ReadFile(PathOf(garbled)), garbage);
}

TEST_F(ContactsFileTest, TheSessionIsToldOfEveryContactReadOrAdded) {
    Load("A4001\tOne\nB4002\tTwo\n");
    people->AddPerson(4003, "Three", ICQ_STATUS_OFFLINE, 14, false, false, true);
    protoICQ* session = services.manager->icq;
    // 4001 and 4002 come from the file and 4003 from AddPerson, so both ways into the list are
    // covered. The check polls because the session need not know a contact at the moment the call
    // returns.
    for (uint32 uin : {4001u, 4002u, 4003u}) {
        SCOPED_TRACE(uin);
        EXPECT_TRUE(WaitUntil([&] { return session->KnowsContact(uin); }));
    }
}
