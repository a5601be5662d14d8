// The own-details editor and the password changer as the program opens them
// from its menu, signed on to a test server: what they save reaches the
// server, and the server's answer comes back to the window.
#include "protoICQ.h"

#include <Alert.h>
#include <Button.h>
#include <Menu.h>
#include <MenuItem.h>
#include <TextControl.h>
#include <TextView.h>

#include <gtest/gtest.h>

#include "BuddyList.h"
#include "ContactsTestSupport.h"
#include "DirectoryFixture.h"
#include "Globals.h"
#include "PasswordChanger.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "UpdateInfo.h"
#include "WindowManager.h"
#include "ZManager.h"

using namespace directory_test;
using contacts_test::Click;
using contacts_test::OpenWindowsOf;
using contacts_test::Settle;
using contacts_test::WaitUntil;

namespace {

// Holds a window's lock for a scope, early returns included. A null window or a failed Lock()
// leaves ok false, and the destructor then unlocks nothing.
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

class OwnDetailsTest : public ::testing::Test {
protected:
    // Each test starts signed on and with password saving off; the tests about the saved password
    // turn it on themselves. If the sign-on fails, the assertion keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(program.SignOn());
        program.manager->prefs->WriteBool("savepassword", false, false);
    }
    void TearDown() override { CloseAlerts(); }

    // Quit() needs the lock and deletes the window, so no Unlock() follows. Tests also call this
    // midway, because AlertText() reads the first open alert and would otherwise return an old
    // one.
    static void CloseAlerts() {
        for (BAlert* alert : OpenWindowsOf<BAlert>()) {
            if (alert->Lock()) {
                alert->Quit();
            }
        }
        Settle();
    }

    // Chooses the command from the contact list's menu, as the user does.
    template <typename T> T* Open(int32 index) {
        {
            // The lock ends with this block, before the wait below, so the contact list window
            // isn't blocked while the new window is due to appear.
            Locked lock(program.window);
            BMenuItem* item = program.view->ActionsMenu()->ItemAt(index);
            EXPECT_TRUE(item->IsEnabled());
            item->Invoke();
        }
        T* window = nullptr;
        WaitUntil([&] {
            auto open = OpenWindowsOf<T>();
            // Takes the first window of the type, so one that was already open counts as well.
            // Null if none appears in time.
            window = open.empty() ? nullptr : open[0];
            return window != nullptr;
        });
        return window;
    }

    // Waits for an alert and returns the first one's text, or an empty string if none comes, which
    // fails the caller's comparison.
    static std::string AlertText() {
        std::string text;
        WaitUntil([&] {
            auto alerts = OpenWindowsOf<BAlert>();
            text = alerts.empty() ? "" : alerts[0]->Text();
            return !alerts.empty();
        });
        return text;
    }

    // Several fields may share a name; which selects among them, counting from 0 in the order of
    // AllViews(). That order visits later siblings first, so 0 is not necessarily the topmost
    // field. A missing field fails the test without stopping it.
    static void SetField(BWindow* window, const char* name, const char* text, int which = 0) {
        Locked lock(window);
        int seen = 0;
        for (BView* view : AllViews(window)) {
            auto* field = dynamic_cast<BTextControl*>(view);
            // seen grows only when the name matches, since && stops earlier otherwise. With which
            // = 1, the first match compares 0 and is passed over, the second compares 1 and is
            // filled.
            if (field && std::string(field->Name()) == name && seen++ == which) {
                field->SetText(text);
                return;
            }
        }
        ADD_FAILURE() << "no field " << name;
    }

    // "(missing)" tells an absent field from an empty one, and makes the comparison fail instead
    // of dereferencing null.
    static std::string FieldText(BWindow* window, const char* name) {
        Locked lock(window);
        auto* field = dynamic_cast<BTextControl*>(window->FindView(name));
        return field ? field->Text() : "(missing)";
    }

    // Walks the whole view tree with a stack instead of recursion. The last view pushed is taken
    // first: for siblings A and B, the result is B, everything below B, then A. The caller must
    // hold the window's lock, and keep it while using the pointers.
    static std::vector<BView*> AllViews(BWindow* window) {
        std::vector<BView*> views;
        std::vector<BView*> todo;
        for (int32 i = 0; i < window->CountChildren(); ++i) {
            todo.push_back(window->ChildAt(i));
        }
        while (!todo.empty()) {
            BView* view = todo.back();
            todo.pop_back();
            views.push_back(view);
            for (int32 i = 0; i < view->CountChildren(); ++i) {
                todo.push_back(view->ChildAt(i));
            }
        }
        return views;
    }

    // Compares addresses only and never dereferences window, so it may be asked about a window
    // that has already closed and been deleted.
    static bool IsOpen(BWindow* window) {
        for (BWindow* open : contacts_test::OpenWindows()) {
            if (open == window) {
                return true;
            }
        }
        return false;
    }

    // GoogleTest builds a new fixture for each test, so server accounts and settings changed
    // through this object start afresh with it.
    Program program;
};

// The editor starts from what is published; what is saved reaches the server
// (untouched details stay), a second client sees it, and the program's own
// nickname follows.
TEST_F(OwnDetailsTest, SavedDetailsReachTheServer) {
    auto* editor = Open<UpdateInfoWindow>(kMenuUpdateInfo);
    ASSERT_NE(editor, nullptr);
    // The fields are filled from the server's reply, so they can be compared only after it has
    // arrived.
    ASSERT_TRUE(WaitUntil([&] { return editor->HasDetails(); }));
    EXPECT_EQ(FieldText(editor, "nick"), "Tester");
    EXPECT_EQ(FieldText(editor, "city"), "Bonn");
    EXPECT_EQ(FieldText(editor, "home"), "http://tess.example.org");
    {
        Locked lock(editor);
        EXPECT_STREQ(static_cast<BTextView*>(editor->FindView("notes"))->Text(),
                     "Published before");
    }

    SetField(editor, "nick", "Tessa");
    SetField(editor, "city", "Köln");
    // The leading zero shows that the zip code travels as text; as a number it would come back as
    // 1234.
    SetField(editor, "zip", "01234");
    {
        Locked lock(editor);
        static_cast<BTextView*>(editor->FindView("notes"))->SetText("Hello\nWorld");
    }
    Click(editor->FindView("update"));
    EXPECT_EQ(AlertText(), "Your user info was updated.");
    EXPECT_TRUE(WaitUntil([&] { return !IsOpen(editor); }));

    const auto account = program.server.GetAccount(kUser);
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->nick, "Tessa");
    // The two UTF-8 bytes of "ö" become the single byte F6. The escape ends there because "l" is
    // no hexadecimal digit.
    EXPECT_EQ(account->city, "K\xf6ln"); // the user's default encoding, Windows-1252
    EXPECT_EQ(account->zip, "01234");
    // The editor's bare line feed reaches the server as carriage return and line feed.
    EXPECT_EQ(account->about, "Hello\r\nWorld");
    // From here on come details the test never typed: saving must send them back unchanged rather
    // than blank them.
    EXPECT_EQ(account->first, "Tess");
    EXPECT_EQ(account->email, "tess@example.org");
    EXPECT_EQ(account->homepage, "http://tess.example.org");
    EXPECT_EQ(account->age, 40);
    EXPECT_EQ(account->sex, 1);
    EXPECT_EQ(account->country, 49);
    // The default of -1 matches neither expected value, so a setting that was never written fails
    // the check.
    EXPECT_EQ(program.manager->prefs->ReadInt32("sex", -1, false), 1);
    EXPECT_EQ(program.manager->prefs->ReadInt32("country", -1, false), 49);

    Watcher watcher(program.server.Port());
    // The second client has to be signed on before it asks; its own details arriving are the sign
    // of that.
    ASSERT_TRUE(watcher.reports->WaitFor(ICQ_OWN_INFO));
    BMessage ask(ICQ_USER_INFO);
    ask.AddInt32("UIN", static_cast<int32>(kUser));
    watcher.Post(ask);
    // One request is answered by two reports, the basic details and the extended ones, and both
    // must be there before they are dereferenced below.
    auto basic = watcher.reports->WaitFor(ICQ_USER_INFO);
    auto more = watcher.reports->WaitFor(ICQ_EXT_USER_INFO);
    ASSERT_TRUE(basic && more);
    EXPECT_STREQ(basic->GetString("NICKNAME", ""), "Tessa");
    EXPECT_STREQ(more->GetString("CITY", ""), "K\xf6ln");
    EXPECT_STREQ(more->GetString("PROFILE", ""), "Hello\r\nWorld");
    EXPECT_STREQ(more->GetString("ZIP", ""), "01234");

    // Waited for, because the program's own name may change later than the window closes.
    EXPECT_TRUE(
        WaitUntil([&] { return program.manager->protocolManager->CopyDisplayName() == "Tessa"; }));
}

// Choosing a command again brings its open window forward instead of a second one.
TEST_F(OwnDetailsTest, EachEditorOpensOnce) {
    for (int32 index : {kMenuUpdateInfo, kMenuChangePassword}) {
        for (int round = 0; round < 2; ++round) {
            // Locked anew in each round, so the contact list window gets a chance to act between
            // two choices. With the Open() below, the details editor is requested three times and
            // the password changer twice.
            Locked lock(program.window);
            program.view->ActionsMenu()->ItemAt(index)->Invoke();
        }
    }
    ASSERT_NE(Open<UpdateInfoWindow>(kMenuUpdateInfo), nullptr);
    // Gives a surplus window time to appear before the count.
    Settle();
    EXPECT_EQ(OpenWindowsOf<UpdateInfoWindow>().size(), 1u);
    EXPECT_EQ(OpenWindowsOf<PasswordChanger>().size(), 1u);
}

// A refusal is told, and the window stays open with its text to try again.
TEST_F(OwnDetailsTest, ARefusedUpdateIsToldAndTheWindowStays) {
    // Only changes are refused: the editor still receives the published details and can be filled
    // in.
    program.server.SetRefuseDetailChanges(true);
    auto* editor = Open<UpdateInfoWindow>(kMenuUpdateInfo);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return editor->HasDetails(); }));
    SetField(editor, "nick", "Nobody");
    Click(editor->FindView("update"));
    // rfind with position 0 can match only at the very start, so this checks the alert's first
    // words and leaves the rest open.
    EXPECT_EQ(AlertText().rfind("Your attempt to update your user info has failed!", 0), 0u);
    // The alert may be up before the window has left its waiting state, so the button is checked
    // only after that.
    ASSERT_TRUE(WaitUntil([&] { return !editor->IsWaiting(); }));
    EXPECT_TRUE(IsOpen(editor));
    EXPECT_EQ(FieldText(editor, "nick"), "Nobody");
    {
        Locked lock(editor);
        EXPECT_TRUE(static_cast<BButton*>(editor->FindView("update"))->IsEnabled());
    }
    EXPECT_EQ(program.server.GetAccount(kUser)->nick, "Tester");
    // Escape closes it without saving.
    CloseAlerts();
    contacts_test::PressEscape(editor->FindView("windowBack"));
    EXPECT_TRUE(WaitUntil([&] { return !IsOpen(editor); }));
}

// Two fields that differ, or are both empty, are refused in the window.
TEST_F(OwnDetailsTest, MismatchedOrEmptyPasswordsAreRefused) {
    auto* changer = Open<PasswordChanger>(kMenuChangePassword);
    ASSERT_NE(changer, nullptr);
    const struct {
        const char* typed;
        // Two empty fields are equal, so the comparison alone would let them through; the second
        // case covers the separate check for that.
        const char* retyped;
        const char* alert;
    } cases[] = {
        {"one", "two", "The passwords do not match!"},
        {"", "", "Please type the new password twice."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert);
        // In this window the field named "nick" takes the new password and "first" its repetition.
        SetField(changer, "nick", c.typed);
        SetField(changer, "first", c.retyped);
        Click(changer->FindView("save"));
        EXPECT_EQ(AlertText(), c.alert);
        // Not waiting means that no request went out: the refusal came from the window itself.
        EXPECT_FALSE(changer->IsWaiting());
        EXPECT_TRUE(IsOpen(changer));
        // Otherwise the next case would read this case's alert.
        CloseAlerts();
    }
    EXPECT_EQ(program.server.GetAccount(kUser)->password, kPassword);
}

// A changed password is the server's and the saved one, so the next sign-on
// from the saved password works.
TEST_F(OwnDetailsTest, AChangedPasswordSignsOnFromTheSavedOne) {
    // SetUp() turned saving off. Starting with the old password stored shows that the change
    // replaces it.
    program.manager->prefs->WriteBool("savepassword", true, false);
    program.manager->prefs->WriteString("password", kPassword, false);
    auto* changer = Open<PasswordChanger>(kMenuChangePassword);
    ASSERT_NE(changer, nullptr);
    SetField(changer, "nick", "n3w-pass");
    SetField(changer, "first", "n3w-pass");
    Click(changer->FindView("save"));
    EXPECT_EQ(AlertText(), "Your password was changed.");
    EXPECT_TRUE(WaitUntil([&] { return !IsOpen(changer); }));
    EXPECT_EQ(program.server.GetAccount(kUser)->password, "n3w-pass");

    // Signed off first, so that the sign-on below is a real one, checked against the server's new
    // password.
    ASSERT_TRUE(program.SignOff());
    char saved[64] = {};
    bool autoLogin = false;
    bool savePassword = false;
    program.manager->prefs->GetUserLoginParameters(kUser, saved, sizeof saved, autoLogin,
                                                   savePassword);
    EXPECT_STREQ(saved, "n3w-pass");
    EXPECT_TRUE(program.SignOn(saved));
}

// A change the server refuses is told; the window, the server's password and
// the saved one stay as they were.
TEST_F(OwnDetailsTest, ARefusedPasswordChangeKeepsEverything) {
    program.manager->prefs->WriteBool("savepassword", true, false);
    program.manager->prefs->WriteString("password", kPassword, false);
    program.server.SetRefuseDetailChanges(true);
    auto* changer = Open<PasswordChanger>(kMenuChangePassword);
    ASSERT_NE(changer, nullptr);
    SetField(changer, "nick", "n3w-pass");
    SetField(changer, "first", "n3w-pass");
    Click(changer->FindView("save"));
    EXPECT_EQ(AlertText(), "Your password could not be changed. The old one stays in use.");
    // The window must have taken in the refusal before its state and the stored password are
    // compared.
    ASSERT_TRUE(WaitUntil([&] { return !changer->IsWaiting(); }));
    EXPECT_TRUE(IsOpen(changer));
    EXPECT_EQ(program.server.GetAccount(kUser)->password, kPassword);
    char saved[64] = {};
    program.manager->prefs->ReadString("password", saved, "", sizeof saved, false);
    EXPECT_STREQ(saved, kPassword);
}

} // namespace
