// The user info window and the notes editor as the program opens them: from
// the contact list's requests, signed on to a test server that holds the
// details, with the notes in a temporary settings folder.
#include "protoICQ.h"

#include <Alert.h>
#include <Button.h>
#include <Screen.h>
#include <StringView.h>
#include <TabView.h>
#include <TextView.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "AuthorizationWindow.h"
#include "ContactsTestSupport.h"
#include "DirectoryFixture.h"
#include "Globals.h"
#include "InfoWindow.h"
#include "NotesEditor.h"
#include "PeopleData.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZManager.h"

using namespace directory_test;
using contacts_test::Click;
using contacts_test::OpenWindowsOf;
using contacts_test::ReadFile;
using contacts_test::Settle;
using contacts_test::WaitUntil;
namespace fs = std::filesystem;

namespace {

struct Locked {
    explicit Locked(BWindow* window) : window(window), ok(window && window->Lock()) {}
    ~Locked() {
        if (ok) {
            window->Unlock();
        }
    }
    BWindow* window;
    bool ok;
};

std::string ValueOf(BWindow* window, const char* labelKey) {
    Locked lock(window);
    auto* view =
        dynamic_cast<BStringView*>(window->FindView((std::string(labelKey) + ".value").c_str()));
    return view ? view->Text() : "(missing)";
}

class InfoWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (BAlert* alert : OpenWindowsOf<BAlert>()) {
            if (alert->Lock()) {
                alert->Quit();
            }
        }
        Settle();
    }

    // Asks the contact list for a contact's info window, as the contact
    // popup does: beside the contact list window.
    InfoWindow* OpenInfo(uint32 uin, const char* nick, const BMessenger* beside = nullptr) {
        BMessage open(WINDOW_OPEN_USER);
        open.AddInt32("UIN", static_cast<int32>(uin));
        open.AddInt32("wtype", WTYPE_INFO);
        open.AddString("nick", nick);
        open.AddMessenger("poswindow", beside ? *beside : BMessenger(program.window));
        program.manager->windowManager->SendBuddyListMessage(&open);
        InfoWindow* info = nullptr;
        WaitUntil([&] {
            info = dynamic_cast<InfoWindow*>(
                program.manager->windowManager->FindUserWindow(uin, WTYPE_INFO));
            return info != nullptr;
        });
        return info;
    }

    // The Notes button (the profile's text view has the same name).
    static BView* NotesButton(InfoWindow* info) {
        Locked lock(info);
        for (int32 i = 0; i < info->View()->CountChildren(); ++i) {
            BView* child = info->View()->ChildAt(i);
            if (dynamic_cast<BButton*>(child) && std::string(child->Name()) == "notes") {
                return child;
            }
        }
        return nullptr;
    }

    static bool Complete(InfoWindow* info) {
        Locked lock(info);
        return info->FindView("spinner") == nullptr;
    }

    NotesEditor* OpenNotes(InfoWindow* info) {
        const std::vector<NotesEditor*> before = OpenWindowsOf<NotesEditor>();
        Click(NotesButton(info));
        NotesEditor* notes = nullptr;
        WaitUntil([&] {
            for (NotesEditor* editor : OpenWindowsOf<NotesEditor>()) {
                if (std::find(before.begin(), before.end(), editor) == before.end()) {
                    notes = editor;
                }
            }
            return notes != nullptr;
        });
        return notes;
    }

    std::string NotesFile(uint32 contact) const {
        return program.SettingsFolder() + "/notes-" + std::to_string(kUser) + "/notes-" +
               std::to_string(contact);
    }

    static void Type(NotesEditor* notes, const char* text) {
        Locked lock(notes);
        BTextView* view = notes->NotesView();
        view->Select(view->TextLength(), view->TextLength());
        view->Insert(text);
    }

    static bool Gone(BWindow* window) {
        for (BWindow* open : contacts_test::OpenWindows()) {
            if (open == window) {
                return false;
            }
        }
        return true;
    }

    void SetUp() override {
        fs::remove_all(program.SettingsFolder() + "/notes-" + std::to_string(kUser));
    }

    Program program;
};

// Every field of the three tabs shows what the server holds, the names of a
// KOI8-R contact in Cyrillic, and the progress strip ends at "Done".
TEST_F(InfoWindowTest, ShowsTheServersDetailsOnAllThreeTabs) {
    ASSERT_TRUE(program.SignOn());
    InfoWindow* pal = OpenInfo(kPal, "Pal");
    ASSERT_NE(pal, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Complete(pal); }));

    const struct {
        const char* label;
        const char* shown;
    } rows[] = {
        {"label21", "960002"},
        {"label22", "Pal"},
        {"label23", "Petra"},
        {"label24", "Lang"},
        {"label25", "petra@example.org"},
        {"label26", "Yes"},
        {"label27", "http://petra.example.org"},
        {"label28", "Hamburg, HH  20095"},
        {"label29", "Germany"},
        {"label30", "+49 40 1234"},
        {"label31", "GMT +1 hours"},
        {"label32", "31/Female"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ValueOf(pal, row.label), row.shown) << row.label;
    }
    {
        Locked lock(pal);
        EXPECT_STREQ(pal->Title(), "User Info: Pal");
        auto* tabs = dynamic_cast<BTabView*>(pal->FindView("tab_view"));
        ASSERT_NE(tabs, nullptr);
        auto* profile = dynamic_cast<BTextView*>(tabs->ViewForTab(2)->FindView("notes"));
        ASSERT_NE(profile, nullptr);
        EXPECT_STREQ(profile->Text(), "First line\nSecond line");
        EXPECT_TRUE(profile->IsSelectable());
        EXPECT_FALSE(profile->IsEditable());
        auto* strip = dynamic_cast<ZStatusView*>(pal->FindView("BuddyListStatus"));
        ASSERT_NE(strip, nullptr);
        EXPECT_STREQ(strip->Text(), "Done");
        ASSERT_EQ(tabs->CountTabs(), 3);
        EXPECT_STREQ(tabs->TabAt(2)->Label(), "Profile");
    }

    InfoWindow* ivan = OpenInfo(kIvan, "Ivan");
    ASSERT_NE(ivan, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Complete(ivan); }));
    EXPECT_EQ(ValueOf(ivan, "label22"), "Иван");
    EXPECT_EQ(ValueOf(ivan, "label24"), "Петров");
    EXPECT_EQ(ValueOf(ivan, "label28"), "Москва");
    // Absent details leave their fields empty: no stray separators.
    EXPECT_EQ(ValueOf(ivan, "label23"), "");
    EXPECT_EQ(ValueOf(ivan, "label30"), "");
    EXPECT_EQ(ValueOf(ivan, "label32"), "/Unknown"); // age 0 is no age
    // The nickname that came renames the contact, in UTF-8.
    EXPECT_TRUE(WaitUntil([&] {
        const char* name = program.manager->people->FindNameForUIN(kIvan);
        return name && std::string(name) == "Иван";
    }));

    // No published nickname: the contact keeps its name.
    InfoWindow* nameless = OpenInfo(kNameless, "Nameless");
    ASSERT_NE(nameless, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Complete(nameless); }));
    EXPECT_EQ(ValueOf(nameless, "label23"), "Nora");
    Settle();
    EXPECT_STREQ(program.manager->people->FindNameForUIN(kNameless), "Nameless");
    EXPECT_EQ(ReadFile(program.ContactsFile()).find("960006\t\n"), std::string::npos);
}

// Until the basic details arrive, Add is disabled and the spinner runs; then
// Add puts the user on the contact list (its line in the contacts file).
TEST_F(InfoWindowTest, AddWaitsForTheBasicDetailsThenAddsTheUser) {
    ASSERT_TRUE(program.SignOn());
    program.manager->icq->LockClient(); // no reply can come meanwhile
    InfoWindow* info = OpenInfo(kStranger, "960004");
    ASSERT_NE(info, nullptr);
    Settle();
    {
        Locked lock(info);
        auto* add = dynamic_cast<BButton*>(info->FindView("add"));
        ASSERT_NE(add, nullptr);
        EXPECT_FALSE(add->IsEnabled());
        EXPECT_NE(info->FindView("spinner"), nullptr);
        auto* strip = dynamic_cast<ZStatusView*>(info->FindView("BuddyListStatus"));
        EXPECT_STREQ(strip->Text(), "Waiting for response…");
    }
    program.manager->icq->UnlockClient();
    ASSERT_TRUE(WaitUntil([&] {
        Locked lock(info);
        return static_cast<BButton*>(info->FindView("add"))->IsEnabled();
    }));
    EXPECT_EQ(ValueOf(info, "label22"), "Stranger");
    Click(info->FindView("add"));
    EXPECT_TRUE(WaitUntil([&] {
        return ReadFile(program.ContactsFile()).find("960004\tStranger\n") != std::string::npos;
    }));
}

// A window that asked for the info window and closed before it opened is
// not touched: the info window opens in the middle of the screen.
TEST_F(InfoWindowTest, ARequesterThatHasClosedIsNotTouched) {
    ASSERT_TRUE(program.SignOn());
    auto* requester = new AuthorizationWindow("Pal", kPal, "hi", program.manager);
    requester->Show();
    Settle();
    const BMessenger gone(requester);
    ASSERT_TRUE(requester->Lock());
    requester->Quit();
    Settle();
    InfoWindow* info = OpenInfo(kPal, "Pal", &gone);
    ASSERT_NE(info, nullptr);
    Locked lock(info);
    const BRect screen = BScreen(info).Frame();
    const BRect frame = info->Frame();
    EXPECT_NEAR((frame.left + frame.right) / 2, (screen.left + screen.right) / 2, 2);
}

// Escape closes the window like Close, and the contact list forgets it.
TEST_F(InfoWindowTest, EscapeClosesTheWindow) {
    ASSERT_TRUE(program.SignOn());
    InfoWindow* info = OpenInfo(kPal, "Pal");
    ASSERT_NE(info, nullptr);
    contacts_test::PressEscape(info->FindView("InfoView"));
    EXPECT_TRUE(WaitUntil([&] {
        return program.manager->windowManager->FindUserWindow(kPal, WTYPE_INFO) == nullptr;
    }));
}

// Each contact has a notes file of its own in the user's folder; notes come
// back as saved, Escape keeps the file as it was.
TEST_F(InfoWindowTest, NotesOfTwoContactsStayApartAndSurviveReopening) {
    ASSERT_TRUE(program.SignOn());
    InfoWindow* pal = OpenInfo(kPal, "Pal");
    ASSERT_NE(pal, nullptr);
    NotesEditor* notes = OpenNotes(pal);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->NotesView()->TextLength(), 0);
    Type(notes, "Grüße\nzweite Zeile");
    Click(notes->FindView("save"));
    ASSERT_TRUE(WaitUntil([&] { return Gone(notes); }));
    EXPECT_EQ(ReadFile(NotesFile(kPal)), "Grüße\nzweite Zeile");

    InfoWindow* ivan = OpenInfo(kIvan, "Ivan");
    ASSERT_NE(ivan, nullptr);
    NotesEditor* other = OpenNotes(ivan);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->NotesView()->TextLength(), 0); // not Pal's notes
    Type(other, "Иван's note");
    Click(other->FindView("save"));
    ASSERT_TRUE(WaitUntil([&] { return Gone(other); }));
    EXPECT_EQ(ReadFile(NotesFile(kIvan)), "Иван's note");

    // Reopened: the text is there; typed at its end and Escape: not saved.
    NotesEditor* again = OpenNotes(pal);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->NotesView()->Text(), "Grüße\nzweite Zeile");
    Type(again, " more");
    contacts_test::PressEscape(again->NotesView());
    ASSERT_TRUE(WaitUntil([&] { return Gone(again); }));
    EXPECT_EQ(ReadFile(NotesFile(kPal)), "Grüße\nzweite Zeile");
}

// A save that cannot go into the folder says so, keeps the window and the text.
TEST_F(InfoWindowTest, AFailedSaveShowsAnAlertAndKeepsTheText) {
    ASSERT_TRUE(program.SignOn());
    const std::string folder = program.SettingsFolder() + "/notes-" + std::to_string(kUser);
    fs::create_directories(folder);
    chmod(folder.c_str(), 0500);
    if (access(folder.c_str(), W_OK) == 0) {
        // Privileges that ignore the mode: a file where the folder belongs
        // keeps the save out all the same.
        fs::remove_all(folder);
        std::ofstream(folder) << "in the way";
    }
    InfoWindow* pal = OpenInfo(kPal, "Pal");
    ASSERT_NE(pal, nullptr);
    NotesEditor* notes = OpenNotes(pal);
    ASSERT_NE(notes, nullptr);
    Type(notes, "keep me");
    Click(notes->FindView("save"));
    ASSERT_TRUE(WaitUntil([] { return !OpenWindowsOf<BAlert>().empty(); }));
    EXPECT_EQ(
        std::string(OpenWindowsOf<BAlert>()[0]->Text()).rfind("The notes could not be saved", 0),
        0u);
    Settle();
    EXPECT_FALSE(Gone(notes));
    EXPECT_STREQ(notes->NotesView()->Text(), "keep me");
    chmod(folder.c_str(), 0700);
    fs::remove_all(folder);
}

// Notes the editor cannot give back byte for byte are shown read-only and
// never saved over.
TEST_F(InfoWindowTest, NotesItCannotHoldAreNeverSavedOver) {
    ASSERT_TRUE(program.SignOn());
    const std::string folder = program.SettingsFolder() + "/notes-" + std::to_string(kUser);
    fs::create_directories(folder);
    const struct {
        const char* name;
        std::string stored;
    } cases[] = {
        {"not UTF-8", std::string("caf\xe9 \xff\xfe", 7)},
        {"over the limit", std::string(NotesEditor::kMaxBytes + 100, 'x')},
    };
    InfoWindow* pal = OpenInfo(kPal, "Pal");
    ASSERT_NE(pal, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(NotesFile(kPal), std::ios::binary | std::ios::trunc) << c.stored;
        NotesEditor* notes = OpenNotes(pal);
        ASSERT_NE(notes, nullptr);
        EXPECT_TRUE(notes->IsReadOnly());
        {
            Locked lock(notes);
            EXPECT_FALSE(static_cast<BButton*>(notes->FindView("save"))->IsEnabled());
            EXPECT_FALSE(notes->Save());
        }
        notes->PostMessage(uint32(0)); // Save, as the button would send it
        Settle();
        EXPECT_EQ(ReadFile(NotesFile(kPal)), c.stored);
        if (notes->Lock()) {
            notes->Quit();
        }
        TearDown(); // the read-only notice
    }
}

// Without a signed-on user there is no folder: nothing is written.
TEST_F(InfoWindowTest, NotesWithoutASignedOnUserWriteNothing) {
    auto* notes = new NotesEditor(BRect(0, 0, 300, 200), kPal, "Pal", program.manager);
    notes->Show();
    Settle();
    {
        Locked lock(notes);
        EXPECT_FALSE(static_cast<BButton*>(notes->FindView("save"))->IsEnabled());
        notes->NotesView()->SetText("lost");
        EXPECT_FALSE(notes->Save());
    }
    EXPECT_FALSE(fs::exists(program.SettingsFolder() + "/notes-0"));
    if (notes->Lock()) {
        notes->Quit();
    }
}

// What the extended tab composes from a reply (fields left out are absent).
TEST(InfoViewCompose, LocationTimeZoneAndAgeSex) {
    struct Case {
        const char* name;
        std::function<void(BMessage&)> fill;
        const char* location; // null: the field stays as it was
        const char* zone;
        const char* ageSex;
    };
    const Case cases[] = {
        {"city and zip",
         [](BMessage& m) { m.AddString("CITY", "Berlin"), m.AddString("ZIP", "10115"); },
         "Berlin10115", nullptr, nullptr},
        {"state alone", [](BMessage& m) { m.AddString("STATE", "CA"); }, "CA", nullptr, nullptr},
        {"state and zip",
         [](BMessage& m) { m.AddString("STATE", "CA"), m.AddString("ZIP", "90210"); }, "CA  90210",
         nullptr, nullptr},
        {"empty strings",
         [](BMessage& m) {
             m.AddString("CITY", ""), m.AddString("STATE", ""), m.AddString("ZIP", "");
         },
         nullptr, nullptr, nullptr},
        {"east", [](BMessage& m) { m.AddInt32("TIMEZONE", 2); }, nullptr, "GMT +2 hours", nullptr},
        {"west", [](BMessage& m) { m.AddInt32("TIMEZONE", -5); }, nullptr, "GMT -5 hours", nullptr},
        {"greenwich", [](BMessage& m) { m.AddInt32("TIMEZONE", 0); }, nullptr, "GMT +0 hours",
         nullptr},
        {"half hour",
         [](BMessage& m) { m.AddInt32("TIMEZONE", 5), m.AddInt32("TIMEZONE_MINUTES", 30); },
         nullptr, "GMT +5:30 hours", nullptr},
        {"unknown zone", [](BMessage& m) { m.AddInt32("TIMEZONE", -50); }, nullptr, nullptr,
         nullptr},
        {"age 0, male", [](BMessage& m) { m.AddInt32("AGE", 0), m.AddInt32("SEX", 2); }, nullptr,
         nullptr, "/Male"},
        {"age without sex", [](BMessage& m) { m.AddInt32("AGE", 30); }, nullptr, nullptr,
         "30/Unknown"},
        {"age 0 alone", [](BMessage& m) { m.AddInt32("AGE", 0); }, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BMessage reply(ICQ_EXT_USER_INFO);
        c.fill(reply);
        BString text;
        EXPECT_EQ(InfoView::ComposeLocation(&reply, text), c.location != nullptr);
        if (c.location) {
            EXPECT_STREQ(text.String(), c.location);
        }
        EXPECT_EQ(InfoView::ComposeTimezone(&reply, text), c.zone != nullptr);
        if (c.zone) {
            EXPECT_STREQ(text.String(), c.zone);
        }
        EXPECT_EQ(InfoView::ComposeAgeSex(&reply, text), c.ageSex != nullptr);
        if (c.ageSex) {
            EXPECT_STREQ(text.String(), c.ageSex);
        }
    }
}

} // namespace
