// The login window on Qt's offscreen platform with the program's real central
// manager and session, signing on to the bundled test server on loopback:
// saved users, picking a user, the saved password, the auto-login countdown
// with its three ways of stopping, and a refused password.
// Before the storage kit: both kits name B_MIME_TYPE_LENGTH.
#include <AppDefs.h>
#include <Button.h>
#include <CheckBox.h>
#include <MenuItem.h>
#include <Message.h>
#include <Messenger.h>
#include <PopUpMenu.h>
#include <Screen.h>
#include <TextControl.h>
#include <Window.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

#include "TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BuddyList.h"
#include "Globals.h"
#include "Locale.h"
#include "LoginBox.h"
#include "Prefs.h"
#include "TestServer.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"

// fontconfig keeps a few allocations of its own past exit; LeakSanitizer
// reads this hook in sanitizer builds and takes no notice of them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// Registered during the initialisation of globals, so the application object is in place before
// the first fixture creates a manager. Googletest owns and deletes the environment.
const auto* const kGui = testing::AddGlobalTestEnvironment([] {
    struct Gui : testing::Environment {
        void SetUp() override { zplatform::EnsureGuiApplication(); }
    };
    return new Gui;
}());

// The result comes from a last call of done(), so a condition met just as the time runs out still
// counts. done() is called repeatedly and should bear that. The limit only bounds a failing wait,
// as a condition that holds ends the loop at once.
bool ProcessUntil(const std::function<bool()>& done, int limitMs = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// For places with no single condition to wait for. Each of the five rounds can pick up events
// posted by the one before.
void ProcessEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// A visible top-level window that shows one of the refusal texts: an alert.
QWidget* OpenAlert(const std::vector<std::string>& texts) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        // findChildren searches all levels below the window, so the label may sit inside nested
        // containers.
        for (QLabel* label : top->findChildren<QLabel*>()) {
            for (const std::string& text : texts) {
                // The whole text must match. An alert with another message is not found, and
                // CloseAlerts therefore leaves it open.
                if (label->text().toStdString() == text) {
                    return top;
                }
            }
        }
    }
    return nullptr;
}

// Answers every open alert with its button, as the user would.
void CloseAlerts(const std::vector<std::string>& texts) {
    // The search starts afresh after each answer, because the list of top-level widgets may have
    // changed. An alert without a button ends the loop, which would otherwise find the same one
    // forever.
    while (QWidget* alert = OpenAlert(texts)) {
        QList<QPushButton*> buttons = alert->findChildren<QPushButton*>();
        if (buttons.isEmpty()) {
            break;
        }
        // The click may delete the alert. A QPointer turns null when that happens, where a plain
        // pointer would dangle in the wait below.
        QPointer<QWidget> answered = alert;
        QTest::mouseClick(buttons.front(), Qt::LeftButton);
        // Waiting until the alert is gone or hidden keeps the next search from finding and
        // clicking it a second time.
        ProcessUntil([&] { return !answered || !answered->isVisible(); });
    }
}

bool AlertShowing(const std::string& text) {
    return OpenAlert({text}) != nullptr;
}

// What Save writes for one user. The password counts only when savePassword is set.
struct SavedUser {
    uint32 uin;
    const char* password;
    bool savePassword;
    bool autoLogin;
};

class LoginWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Every test starts from an empty settings folder.
        std::filesystem::remove_all(zabo::test::TestHome() + "/.config/Zabo-ICQ");
        // Created after the folder is removed, so that no saved user, last login or window
        // position from an earlier test is there to be read.
        manager = new ZManager();
        ASSERT_NE(nullptr, manager->windowManager);
        prefs = manager->prefs;
        locale = manager->locale;
        windows = manager->windowManager;
    }
    void TearDown() override {
        // An open contact list view owns the manager: closing its window ends both.
        if (manager && windows->BuddyListView() && windows->BuddyListView()->Window()) {
            CloseAlerts({Text("text100"), Text("text101")});
            BWindow* contacts = windows->BuddyListView()->Window();
            // Quit needs the lock held.
            contacts->Lock();
            contacts->Quit();
            ProcessEvents();
            // The manager is gone with the contact list, so clearing the pointer keeps the branch
            // below from deleting it a second time.
            manager = nullptr;
        }
        if (manager) {
            CloseAlerts({Text("text100"), Text("text101")});
            // Without a contact list the manager still belongs to the fixture. The login window is
            // closed and its events are handled while the manager still exists, and only then is
            // it deleted.
            windows->CloseSignOnWindow(true);
            ProcessEvents();
            delete manager;
            ProcessEvents();
        }
        if (server) {
            // The server stops last, once the client side that may still be connected to it has
            // been taken down.
            server->Stop();
        }
    }

    void Save(const SavedUser& user) {
        // The user's file has to be loaded first, because the writes below name no user. They pass
        // false as the last argument, where settings shared by all users, such as "lastlogin",
        // pass true.
        prefs->LoadUserFile(user.uin);
        prefs->WriteBool("savepassword", user.savePassword, false);
        prefs->WriteBool("autologin", user.autoLogin, false);
        // Without savePassword an empty string is stored, even if the struct holds a password.
        prefs->WriteString("password", user.savePassword ? user.password : "", false);
    }
    void StartServer() {
        server = std::make_unique<icqtest::TestServer>();
        ASSERT_TRUE(server->LoadAccounts(std::string(ZABO_SOURCE_DIR) +
                                         "/tools/icq-testserver/demo-accounts.txt"));
        // Port 0 leaves the choice of a free port to the system, so the real number can be read
        // only after the start. Both host and port must be stored before a window signs on, so
        // tests call this first.
        ASSERT_TRUE(server->Start(0));
        prefs->WriteString("icq_host", "127.0.0.1", true);
        prefs->WriteInt32("icq_port", server->Port(), true);
    }
    // Returns the window already open if there is one, otherwise a new one. The cast keeps a null
    // pointer null, so callers check the result before using it. The event rounds let the window
    // settle before a test looks at it.
    LoginWindow* Open() {
        windows->OpenSignOnWindow();
        auto* window = static_cast<LoginWindow*>(windows->SignOnWindow());
        ProcessEvents();
        return window;
    }
    // Expected labels and alert texts come from the program's own locale, so the tests do not
    // depend on the wording.
    std::string Text(const char* key) { return locale->FindString(key); }

    ZManager* manager = nullptr;
    ZPreferences* prefs = nullptr;
    Locale* locale = nullptr;
    WindowManager* windows = nullptr;
    std::unique_ptr<icqtest::TestServer> server;
};

} // namespace

TEST_F(LoginWindowTest, OpensOnceCentredWithItsControls) {
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    windows->OpenSignOnWindow();
    EXPECT_EQ(window, windows->SignOnWindow()) << "a second login window opened";

    const BRect screen = BScreen().Frame();
    // Width() is right minus left, one less than the pixel count. On a screen 800 pixels wide it
    // is 799, so (799 - 230) / 2 = 284.5, which rounds to 285.
    EXPECT_FLOAT_EQ(std::round((screen.Width() - 230) / 2), window->Frame().left);
    EXPECT_FLOAT_EQ(std::round((screen.Height() - 205) / 2), window->Frame().top);
    EXPECT_FLOAT_EQ(230, window->Bounds().Width());
    EXPECT_FLOAT_EQ(205, window->Bounds().Height());
    EXPECT_STREQ(Text("title4").c_str(), window->Title());
    for (const char* name :
         {"bitmap_view", "login_view", "progress_view", "count_view", "screenname", "password",
          "Save Password", "autologin", "setupbutton", "loginbutton", "divider"}) {
        EXPECT_NE(nullptr, window->FindView(name)) << name;
    }
    LoginView* view = window->View();
    EXPECT_STREQ((Text("label40") + ":").c_str(), view->UinField()->Label());
    EXPECT_STREQ((Text("label41") + ":").c_str(), view->PasswordField()->Label());
    EXPECT_TRUE(view->PasswordField()->IsTypingHidden());
    EXPECT_EQ(view->LoginButton(), window->DefaultButton());
    EXPECT_TRUE(view->UinField()->IsFocus());
    EXPECT_TRUE(window->ProgressView()->IsHidden());
    EXPECT_TRUE(window->CountdownView()->IsHidden());

    windows->CloseSignOnWindow(true);
    // Checked without running the event loop: the window manager has to forget the window as soon
    // as the call returns.
    EXPECT_EQ(nullptr, windows->SignOnWindow());
}

TEST_F(LoginWindowTest, UserMenuListsGuestThenTheSavedUsersInTheOrderTheyAreFound) {
    // Saved out of numerical order, so that sorting the numbers cannot pass for the order in which
    // they were saved.
    for (uint32 uin : {100004u, 100002u, 100003u}) {
        Save({uin, "", false, false});
    }
    std::vector<std::string> found;
    uint32 uin = 0;
    // Only the first call rewinds; the later ones continue from there until no user is left. The
    // order found this way is what the menu is compared with, so the test assumes no order of its
    // own.
    for (bool rewind = true; prefs->GetNextUser(uin, rewind); rewind = false) {
        found.push_back(std::to_string(uin));
    }
    // Makes sure the loop further down has something to compare.
    ASSERT_EQ(3u, found.size());

    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    BPopUpMenu* menu = window->View()->UserMenu();
    // Guest, the separator and three users make five items, so user i stands at position i + 2.
    ASSERT_EQ(int32(2 + found.size()), menu->CountItems());
    EXPECT_STREQ(Text("menuitem130").c_str(), menu->ItemAt(0)->Label());
    EXPECT_EQ(nullptr, menu->ItemAt(1)->Message()) << "position 1 is the separator";
    for (size_t i = 0; i < found.size(); ++i) {
        BMenuItem* item = menu->ItemAt(int32(i + 2));
        EXPECT_EQ(found[i], item->Label());
        ASSERT_NE(nullptr, item->Message());
        EXPECT_EQ(LOGIN_SELECT_USER, item->Message()->what);
        // The index in the message is the position in the menu, not in the list of users: the
        // first saved user carries 2.
        EXPECT_EQ(int32(i + 2), item->Message()->GetInt32("index", -1));
    }
}

TEST_F(LoginWindowTest, ANewUinSignedOnWithIsRememberedAndListedNextTime) {
    prefs->WriteString("icq_host", "127.0.0.1", true);
    // No server is needed, because the user is remembered when the sign-on starts and not when it
    // succeeds.
    prefs->WriteInt32("icq_port", 1, true);
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    // Shows that the number is not listed beforehand, so finding it in the second window proves
    // that the sign-on added it.
    EXPECT_EQ(nullptr, window->View()->UserMenu()->FindItem("100077"));
    window->View()->UinField()->SetText("100077");
    window->View()->PasswordField()->SetText("secret");
    window->PostMessage(LOGIN_SIGNON);
    ASSERT_TRUE(ProcessUntil([&] { return window->InProgressMode(); }));
    EXPECT_EQ(100077, prefs->ReadInt32("lastlogin", 0, true));
    EXPECT_TRUE(std::filesystem::exists(std::string(prefs->SettingDir().Path()) + "/user-100077"));
    windows->CloseSignOnWindow(true);
    ProcessEvents();

    LoginWindow* next = Open();
    ASSERT_NE(nullptr, next);
    EXPECT_NE(nullptr, next->View()->UserMenu()->FindItem("100077"));
    EXPECT_STREQ("100077", next->View()->UinField()->Text());
    EXPECT_STREQ("", next->View()->PasswordField()->Text()) << "a password not to be saved";
}

TEST_F(LoginWindowTest, PickingAUserFillsTheFieldsAndGuestClearsThem) {
    // The two users differ in what matters here: 100003 has a password to fill in, while 100004
    // has auto-login stored without a password.
    Save({100003, "alice", true, false});
    Save({100004, "", false, true});
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    LoginView* view = window->View();
    auto pick = [&](const char* label) {
        BMenuItem* item = view->UserMenu()->FindItem(label);
        ASSERT_NE(nullptr, item) << label;
        // Invoke sends the item's message as a click in the menu would. The fields change only
        // when the message is handled, hence the event rounds before the checks.
        item->Invoke();
        ProcessEvents();
    };

    pick("100003");
    EXPECT_STREQ("100003", view->UinField()->Text());
    EXPECT_STREQ("alice", view->PasswordField()->Text());
    EXPECT_EQ(B_CONTROL_ON, view->SavePasswordBox()->Value());
    EXPECT_EQ(B_CONTROL_OFF, view->AutoLoginBox()->Value());

    pick(Text("menuitem130").c_str());
    EXPECT_STREQ("", view->UinField()->Text());
    EXPECT_STREQ("", view->PasswordField()->Text());
    EXPECT_EQ(B_CONTROL_OFF, view->SavePasswordBox()->Value());
    EXPECT_EQ(B_CONTROL_OFF, view->AutoLoginBox()->Value());

    // Without a saved password the field keeps what was typed; auto-login
    // without a saved password reads as off.
    view->PasswordField()->SetText("typed");
    pick("100004");
    EXPECT_STREQ("100004", view->UinField()->Text());
    EXPECT_STREQ("typed", view->PasswordField()->Text());
    EXPECT_EQ(B_CONTROL_OFF, view->SavePasswordBox()->Value());
}

// The UIN field keeps only digits, up to the largest UIN there is.
TEST_F(LoginWindowTest, TheUinFieldTakesDigitsOnlyUpToTheLargestUin) {
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    // The keystrokes go to the Qt line edit inside the control, so that they pass the check on
    // typed input.
    auto* edit = window->View()->UinField()->NativeWidget()->findChild<QLineEdit*>();
    ASSERT_NE(nullptr, edit);
    struct Case {
        const char* typed;
        const char* kept;
    };
    // Characters that are not digits are dropped one by one. 4294967295 is the largest 32-bit
    // number: an eleventh digit after it is refused, and in 4294967296 the final 6 is refused,
    // which leaves the first nine digits.
    const Case cases[] = {
        {"12a3", "123"},
        {" -+1.5e9", "159"},
        {"4294967295", "4294967295"},
        {"42949672951", "4294967295"},
        {"4294967296", "429496729"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        EXPECT_STREQ(c.kept, window->View()->UinField()->Text());
    }
    edit->clear();
    // Inserted text is accepted or refused as a whole, so nothing remains, whereas the same
    // characters typed singly would leave 77.
    edit->insert("7x7"); // a paste goes through the same check
    EXPECT_STREQ("", window->View()->UinField()->Text());
}

TEST_F(LoginWindowTest, SavePasswordOffEmptiesTheStoredPasswordWhenTheWindowCloses) {
    Save({100003, "alice", true, false});
    // The window opens with the last user filled in, so 100003 needs no picking from the menu.
    prefs->WriteInt32("lastlogin", 100003, true);
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    EXPECT_STREQ("alice", window->View()->PasswordField()->Text());
    window->View()->SavePasswordBox()->SetValue(B_CONTROL_OFF);

    // Escape closes the dialog, which stores its place and the user's settings.
    QTest::keyClick(window->View()->UinField()->NativeWidget()->focusWidget()
                        ? window->View()->UinField()->NativeWidget()->focusWidget()
                        : window->View()->UinField()->NativeWidget(),
                    Qt::Key_Escape);
    // From here on the window is gone and its pointer must not be used. The checks below read the
    // stored settings instead.
    ASSERT_TRUE(ProcessUntil([&] { return windows->SignOnWindow() == nullptr; }));

    prefs->LoadUserFile(100003);
    // The buffer starts as "x" and the reads below pass defaults that differ from the expected
    // values: true for the switch, (-1, -1) for the corner. A setting that was never stored
    // therefore cannot pass for the right one.
    char password[50] = "x";
    prefs->ReadString("password", password, "", sizeof password, false);
    EXPECT_STREQ("", password);
    EXPECT_FALSE(prefs->ReadBool("savepassword", true, false));
    BPoint corner = prefs->ReadPoint("lgpoint", BPoint(-1, -1), true);
    EXPECT_FLOAT_EQ(std::round((BScreen().Frame().Width() - 230) / 2), corner.x);

    // The next window opens where this one was, with nothing to fill in.
    prefs->WritePoint("lgpoint", BPoint(100, 120), true);
    LoginWindow* next = Open();
    ASSERT_NE(nullptr, next);
    // The stored corner takes the place of centring, which applied above when no position had been
    // saved.
    EXPECT_EQ(BPoint(100, 120), next->Frame().LeftTop());
    EXPECT_STREQ("100003", next->View()->UinField()->Text());
    EXPECT_STREQ("", next->View()->PasswordField()->Text());
}

TEST_F(LoginWindowTest, AutoLoginCountsDownThreeSecondsAndSignsOnByItself) {
    StartServer();
    Save({100001, "demo", true, true});
    prefs->WriteInt32("lastlogin", 100001, true);
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(window->InCountdownMode());
    EXPECT_FALSE(window->CountdownView()->IsHidden());
    EXPECT_FALSE(window->View()->UinField()->IsEnabled());
    EXPECT_FALSE(window->View()->PasswordField()->IsEnabled());
    EXPECT_TRUE(window->View()->LoginButton()->IsEnabled());
    // The strip's Height() is 30, which is 31 rows with both edges counted. The window grows by
    // exactly those 31 rows.
    EXPECT_FLOAT_EQ(205 + 31, window->Bounds().Height());
    // The grown login view shows the countdown strip below the buttons, which stay put.
    const BRect strip = window->CountdownView()->Frame();
    EXPECT_FLOAT_EQ(window->View()->Bounds().bottom, strip.bottom);
    EXPECT_FLOAT_EQ(30, strip.Height());
    EXPECT_LT(window->View()->LoginButton()->Frame().bottom, strip.top);
    // The same 92 is expected after a cancelled countdown, so the button does not move when the
    // strip comes or goes.
    EXPECT_FLOAT_EQ(92, window->View()->LoginButton()->Frame().top);
    EXPECT_FLOAT_EQ(window->Bounds().bottom, window->View()->Frame().bottom);

    std::vector<std::string> captions;
    // Called on every turn of the wait, but notes a caption only when it differs from the last
    // one. The list thus holds each step of the countdown once, in order, however often the loop
    // runs.
    auto note = [&] {
        if (!windows->SignOnWindow()) {
            return;
        }
        std::string caption = window->CountdownView()->Caption();
        if (captions.empty() || captions.back() != caption) {
            captions.push_back(caption);
        }
    };
    ASSERT_TRUE(ProcessUntil(
        [&] {
            note();
            return window->InProgressMode();
        },
        10000));
    EXPECT_EQ((std::vector<std::string>{"Auto-login in 3 seconds", "Auto-login in 2 seconds",
                                        "Auto-login in 1 second"}),
              captions);
    EXPECT_STREQ(Text("text102").c_str(), window->ProgressView()->Caption());
    EXPECT_TRUE(window->View()->IsHidden());
    // In progress mode the window ends with the progress view: 72 rows starting at 78 reach 78 +
    // 72 - 1 = 149, the bottom edge in the frame below.
    EXPECT_FLOAT_EQ(78 + 72 - 1, window->Bounds().Height());
    EXPECT_EQ(BRect(0, 78, 230, 149), window->ProgressView()->Frame());
    // Asks the server itself, since progress mode only shows that the sign-on has begun.
    ASSERT_TRUE(ProcessUntil([&] { return server->IsOnline(100001); }, 10000));
    EXPECT_EQ(100001, prefs->ReadInt32("lastlogin", 0, true));
}

TEST_F(LoginWindowTest, CancelEscapeOrAStopEndTheCountdown) {
    enum class Way { CancelButton, Escape, SignOnStop };
    const Way ways[] = {Way::CancelButton, Way::Escape, Way::SignOnStop};
    // Saved once for all three rounds. Each round expects a countdown again, so ending one must
    // not switch off the stored auto-login.
    Save({100001, "demo", true, true});
    prefs->WriteInt32("lastlogin", 100001, true);
    for (Way way : ways) {
        SCOPED_TRACE(int(way));
        LoginWindow* window = Open();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(window->InCountdownMode());
        switch (way) {
        case Way::CancelButton:
            QTest::mouseClick(window->CountdownView()->CancelButton()->NativeWidget(),
                              Qt::LeftButton);
            break;
        case Way::Escape:
            QTest::keyClick(window->CountdownView()->CancelButton()->NativeWidget(),
                            Qt::Key_Escape);
            break;
        case Way::SignOnStop:
            windows->SignOnStop();
            break;
        }
        if (way == Way::Escape) {
            // Escape closes the whole window, while the other two ways only end the countdown. The
            // pointer is dead after this wait, so the round ends here.
            ASSERT_TRUE(ProcessUntil([&] { return windows->SignOnWindow() == nullptr; }));
            continue;
        }
        ASSERT_TRUE(ProcessUntil([&] { return !window->InCountdownMode(); }));
        EXPECT_TRUE(window->CountdownView()->IsHidden());
        EXPECT_TRUE(window->View()->UinField()->IsEnabled());
        EXPECT_FLOAT_EQ(205, window->Bounds().Height());
        // The login view must return to the frame it had before the strip was added, 78 to 205.
        EXPECT_EQ(BRect(0, 78, 230, 205), window->View()->Frame());
        EXPECT_FLOAT_EQ(92, window->View()->LoginButton()->Frame().top);
        // Ticks still on their way change nothing.
        for (int i = 0; i < 4; ++i) {
            // Four ticks are more than the countdown's three seconds, so a window that still
            // counted them would start to sign on.
            window->PostMessage(LOGIN_COUNTDOWN_TICK);
        }
        ProcessEvents();
        EXPECT_FALSE(window->InProgressMode());
        // Without this the next round's Open would return this window, which no longer counts
        // down.
        windows->CloseSignOnWindow(true);
        ProcessEvents();
    }
}

TEST_F(LoginWindowTest, SigningOnWithAWrongPasswordShowsTheRefusalAndReopensTheWindow) {
    StartServer();
    // No saved password and no auto-login, so the window waits and the sign-on comes from the
    // click below alone.
    Save({100001, "", false, false});
    prefs->WriteInt32("lastlogin", 100001, true);
    windows->OpenBuddyList();
    ProcessEvents();
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    // A messenger can still be asked after its window is gone, which a plain pointer cannot. It is
    // what tells the first window from its successor.
    const BMessenger first(window);
    window->View()->PasswordField()->SetText("wrong");
    ASSERT_TRUE(window->View()->LoginButton()->IsEnabled());
    ASSERT_FALSE(window->InCountdownMode());
    QTest::mouseClick(window->View()->LoginButton()->NativeWidget(), Qt::LeftButton);

    // The refusal reaches the contact list, which has the window show it and
    // puts a fresh window in its place (the first one may be gone at once).
    ASSERT_TRUE(ProcessUntil([&] { return AlertShowing(Text("text100")); }, 10000));
    // Both parts are needed: the first window has to be gone and another has to stand in its place
    // before the cast below.
    ASSERT_TRUE(ProcessUntil([&] { return !first.IsValid() && windows->SignOnWindow(); }));
    auto* fresh = static_cast<LoginWindow*>(windows->SignOnWindow());
    EXPECT_FALSE(fresh->InProgressMode());
    EXPECT_TRUE(fresh->View()->LoginButton()->IsEnabled());
    EXPECT_STREQ("100001", fresh->View()->UinField()->Text());
    EXPECT_FALSE(server->IsOnline(100001));
}

// A password is kept only once the server took it: a refused one, typed with
// "Save Password" ticked, leaves the password saved before as it was.
TEST_F(LoginWindowTest, RefusedPasswordIsNeverSaved) {
    StartServer();
    // The saved password differs from both typed ones, so the value read back shows which of the
    // three was stored last.
    Save({100001, "saved-before", true, false});
    prefs->WriteInt32("lastlogin", 100001, true);
    windows->OpenBuddyList();
    ProcessEvents();
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    window->View()->PasswordField()->SetText("typed-wrong");
    QTest::mouseClick(window->View()->LoginButton()->NativeWidget(), Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil([&] { return AlertShowing(Text("text100")); }, 10000));
    // The old pointer is only compared here, never followed. The wait also ends when no window is
    // open at that moment, hence the null check on the new one further down.
    ASSERT_TRUE(ProcessUntil([&] { return windows->SignOnWindow() != window; }));
    auto stored = [&] {
        char password[50] = "";
        // Loads the user's file again before each read, so the answer belongs to 100001 whatever
        // was loaded in between.
        prefs->LoadUserFile(100001);
        prefs->ReadString("password", password, "", sizeof password, false);
        return std::string(password);
    };
    EXPECT_EQ(stored(), "saved-before");

    // The right one is saved once the sign-on has worked.
    auto* fresh = static_cast<LoginWindow*>(windows->SignOnWindow());
    ASSERT_NE(nullptr, fresh);
    fresh->View()->PasswordField()->SetText("demo");
    QTest::mouseClick(fresh->View()->LoginButton()->NativeWidget(), Qt::LeftButton);
    // The password is looked at only after the manager reports the sign-on and the window has
    // closed. Reading it earlier could still find the old one.
    ASSERT_TRUE(ProcessUntil([&] { return manager->loggedIn && !windows->SignOnWindow(); }));
    EXPECT_EQ(stored(), "demo");
}

// Auto-login with a saved password the server refuses tries once more, then
// the window waits for the user instead of counting down again and again.
TEST_F(LoginWindowTest, AutoLoginWithARefusedPasswordRetriesOnceThenWaits) {
    StartServer();
    Save({100001, "wrong", true, true});
    prefs->WriteInt32("lastlogin", 100001, true);
    windows->OpenBuddyList(); // opens the login window, which counts down
    ProcessEvents();
    // The failures are awaited one at a time, which shows that the second attempt comes without
    // any input from the test. The longer limit leaves room for the three-second countdown as well
    // as the sign-on.
    ASSERT_TRUE(ProcessUntil([&] { return manager->failedSignOns == 1; }, 15000));
    ASSERT_TRUE(ProcessUntil([&] { return manager->failedSignOns == 2; }, 15000));
    ASSERT_TRUE(ProcessUntil([&] {
        // Fetched anew on every turn, because a refusal can replace the window and there may be
        // none for a moment.
        auto* last = static_cast<LoginWindow*>(windows->SignOnWindow());
        return last && !last->InProgressMode();
    }));
    auto* last = static_cast<LoginWindow*>(windows->SignOnWindow());
    // Neither counting down nor in progress: after two failures the window leaves the next attempt
    // to the user, although auto-login is still stored.
    EXPECT_FALSE(last->InCountdownMode());
    EXPECT_TRUE(last->View()->LoginButton()->IsEnabled());
}

TEST_F(LoginWindowTest, RefusalsAndCancelLeaveProgressModeWithTheirAlerts) {
    struct Case {
        uint32 what;
        const char* alertKey; // null: no alert
    };
    const Case cases[] = {
        {ICQ_BAD_PASSWORD, "text100"}, {ICQ_LOGIN_ERROR, "text101"}, {ICQ_LOGGED_OUT, nullptr},
        {LOGIN_FAILED, nullptr},       {LOGIN_CANCEL, nullptr},
    };
    // Nothing listens there: each sign-on fails at once, without a name lookup.
    prefs->WriteString("icq_host", "127.0.0.1", true);
    prefs->WriteInt32("icq_port", 1, true);
    // One window serves all the cases, so each has to bring it back to a state from which the next
    // sign-on can start.
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->View()->UinField()->SetText("100009");
        window->PostMessage(LOGIN_SIGNON);
        ASSERT_TRUE(ProcessUntil([&] { return window->InProgressMode(); }));
        // The status text goes through the window manager, as it would from a running session.
        // Waiting for the caption shows that the progress view took it before the mode ends.
        BMessage status(LOGIN_STATUS_TEXT);
        status.AddBool("update_text", true);
        status.AddString("status", "Connecting");
        windows->SendSignOnMessage(&status);
        ASSERT_TRUE(ProcessUntil(
            [&] { return std::string(window->ProgressView()->Caption()) == "Connecting"; }));

        // An alert left over from an earlier case would satisfy the check below without the
        // message having caused anything.
        ASSERT_FALSE(AlertShowing(Text("text100")) || AlertShowing(Text("text101")));
        // The outcome is posted straight to the window, so each case is tested without a server
        // that produces it.
        window->PostMessage(c.what);
        ASSERT_TRUE(ProcessUntil([&] { return !window->InProgressMode(); }));
        EXPECT_FALSE(window->View()->IsHidden());
        EXPECT_TRUE(window->View()->LoginButton()->IsEnabled());
        EXPECT_EQ(window->View()->LoginButton(), window->DefaultButton());
        EXPECT_FLOAT_EQ(205, window->Bounds().Height());
        EXPECT_EQ(BRect(0, 78, 230, 205), window->View()->Frame());
        if (c.alertKey) {
            EXPECT_TRUE(ProcessUntil([&] { return AlertShowing(Text(c.alertKey)); }));
            // Answered here so that the next round starts with no alert showing.
            CloseAlerts({Text(c.alertKey)});
        }
    }
}

TEST_F(LoginWindowTest, AUinThatIsNotANumberStoresNothing) {
    // Letters, nothing at all, a leading blank and a number too large for 32 bits: each must read
    // as 0, which stands for no valid UIN.
    const char* typed[] = {"abc", "", " 12", "99999999999"};
    for (const char* text : typed) {
        SCOPED_TRACE(text);
        // Reset in each round, so that a number stored by an earlier text cannot affect this one.
        prefs->WriteInt32("lastlogin", 0, true);
        LoginWindow* window = Open();
        ASSERT_NE(nullptr, window);
        window->View()->UinField()->SetText(text);
        EXPECT_EQ(0u, window->View()->TypedUin());
        // Called directly, so the check covers the saving itself and does not depend on how the
        // window is closed.
        window->SaveLoginSettings();
        EXPECT_EQ(0, prefs->ReadInt32("lastlogin", 0, true));
        windows->CloseSignOnWindow(true);
        ProcessEvents();
    }
}

// Not a check: with ZABO_SCREENSHOT=<file.png> the login window (and, on a
// real display such as Xvfb, its frame) is saved for looking at.
TEST_F(LoginWindowTest, Screenshot) {
    const char* file = std::getenv("ZABO_SCREENSHOT");
    if (!file) {
        GTEST_SKIP() << "set ZABO_SCREENSHOT to save a picture of the window";
    }
    Save({100001, "demo", true, false});
    Save({100003, "", false, false});
    // The picture shows this user filled in, while the second saved user gives the menu another
    // entry.
    prefs->WriteInt32("lastlogin", 100001, true);
    LoginWindow* window = Open();
    ASSERT_NE(nullptr, window);
    // The condition never holds, so this simply runs the event loop for half a second to let the
    // window be drawn. The result is false by design and is ignored.
    ProcessUntil([] { return false; }, 500);
    EXPECT_TRUE(window->NativeWidget()->grab().save(file));
}
