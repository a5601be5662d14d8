// The contact list window while the connection comes and goes: the real
// program's services and windows against the loopback test server.

// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include "ProgramFixture.h"

#include <Alert.h>
#include <InterfacePrivate.h>
#include <Menu.h>
#include <MenuItem.h>

#include <string>

#include "BuddyList.h"
#include "BuddyListStatusView.h"
#include "BuddyListView.h"
#include "Globals.h"
#include "Locale.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZManager.h"

// Qt after the protocol library: its "signals" keyword would clash with sigc++.
#include <QApplication>
#include <QWidget>

namespace buddylist_test {
namespace {

const char* kRobo = "O300002\tRobo\nO300003\tQuiet\n";

bool LoginEnabled(BuddyList* view) {
    return view->ActionsMenu()->ItemAt(kMenuLogin)->IsEnabled() &&
           !view->ActionsMenu()->ItemAt(kMenuLogout)->IsEnabled();
}

// The texts of the alerts on screen.
std::vector<std::string> AlertTexts() {
    std::vector<std::string> texts;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        for (QWidget* child : top->findChildren<QWidget*>()) {
            BView* widgetView = zplatform::ViewForWidget(child);
            auto* alert = dynamic_cast<BAlert*>(widgetView ? widgetView->Window() : nullptr);
            if (alert && zplatform::IsLiveWindow(alert)) {
                texts.emplace_back(alert->Text());
                break;
            }
        }
    }
    return texts;
}

bool AlertSays(const std::string& part) {
    for (const std::string& text : AlertTexts()) {
        if (text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class ConnectionTest : public ContactListWindowTest {
protected:
    // The settings folder outlives a test: every test starts with the default.
    void SetUp() override {
        ContactListWindowTest::SetUp();
        manager->prefs->WriteBool("reconnect", true, true);
    }
    std::string StatusLine() {
        WindowLock lock(window);
        return view->StatusView()->StatusLine();
    }
    bool RowStatusIs(uint32 uin, int32 status) {
        WindowLock lock(window);
        auto* row = dynamic_cast<PeopleItem*>(view->ListContainer()->List()->ItemAt(RowOf(uin)));
        return row && static_cast<int32>(row->GetStatus()) == status;
    }
    const char* Text(const char* key) { return manager->locale->FindString(key); }
    // The status word the server shows others (flags in the high word left out).
    uint32 OwnStatusOnServer() { return server.Status(kUser).value_or(0xFFFF) & 0xFFFF; }
};

// The server goes away and comes back on the same port: meanwhile the list
// shows nobody online, the strip counts down to the next attempt and the
// menus are those of a signed-off user; afterwards the contacts' statuses
// are the server's again and the user's chosen status is back.
TEST_F(ConnectionTest, ServerRestartSignsOnAgainWithTrueStatuses) {
    WriteContactsFile(kRobo);
    ASSERT_TRUE(SignOn());
    ASSERT_TRUE(RunUntil([&] { return RowStatusIs(kOnlineBot, ICQ_STATUS_AWAY); }));
    BMessage occupied(BUDDY_MY_STATUS);
    occupied.AddInt32("status", ICQ_STATUS_OCCUPIED);
    window->PostMessage(&occupied, view);
    ASSERT_TRUE(RunUntil([&] { return OwnStatusOnServer() == icqtest::status::kOccupied; }));

    const uint16 port = server.Port();
    server.Stop();
    ASSERT_TRUE(RunUntil([&] { return StatusLine().find(Text("text400")) == 0; })) << StatusLine();
    EXPECT_FALSE(manager->loggedIn);
    EXPECT_TRUE(RowStatusIs(kOnlineBot, ICQ_STATUS_OFFLINE));
    EXPECT_TRUE(LoginEnabled(view));

    ASSERT_TRUE(server.Start(port));
    ASSERT_TRUE(RunUntil([&] { return manager->loggedIn && server.IsOnline(kUser); }));
    EXPECT_TRUE(RunUntil([&] { return RowStatusIs(kOnlineBot, ICQ_STATUS_AWAY); }));
    EXPECT_TRUE(RunUntil([&] { return OwnStatusOnServer() == icqtest::status::kOccupied; }));
    EXPECT_EQ(StatusLine(), Text("menuitem24"));
    EXPECT_FALSE(LoginEnabled(view));
}

// Another client signs on with the same UIN: the strip says so, an alert
// tells why, and this program does not sign on again by itself.
TEST_F(ConnectionTest, DualLoginIsToldAndNotFoughtOver) {
    ASSERT_TRUE(SignOn());
    protoICQ* other = new protoICQ(nullptr);
    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kUser));
    login.AddString("PASSWORD", kPassword);
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", server.Port());
    other->PostMessage(&login);

    ASSERT_TRUE(RunUntil([&] { return !manager->loggedIn; }));
    EXPECT_NE(StatusLine().find(Text("text411")), std::string::npos) << StatusLine();
    EXPECT_TRUE(RunUntil([&] { return AlertSays(Text("text417")); }));
    EXPECT_TRUE(LoginEnabled(view));
    EXPECT_EQ(manager->windowManager->SignOnWindow(), nullptr);
    EXPECT_EQ(manager->icq->ReconnectDue(), 0);
    EXPECT_TRUE(RunUntil([&] { return server.IsOnline(kUser); })); // the other client keeps it
    other->Lock();
    other->Quit();
}

// A first sign-on that cannot reach the server names the place and the cause.
TEST_F(ConnectionTest, FailedSignOnAlertNamesHostPortAndCause) {
    const std::string where = "127.0.0.1:" + std::to_string(server.Port());
    server.Stop();
    manager->protocolManager->SetProgramUser(kUser);
    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kUser));
    login.AddString("PASSWORD", kPassword);
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", server.Port());
    manager->icq->PostMessage(&login);
    ASSERT_TRUE(RunUntil([&] { return AlertSays(where); }));
    EXPECT_TRUE(AlertSays(Text("text407")));
    EXPECT_NE(StatusLine().find(Text("text407")), std::string::npos) << StatusLine();
    EXPECT_TRUE(LoginEnabled(view));
    EXPECT_NE(manager->windowManager->SignOnWindow(), nullptr);
}

// With "reconnect" off a lost connection is said in the strip and an alert,
// the login window comes back, and the chat windows of the user stay.
TEST_F(ConnectionTest, LostConnectionWithoutReconnectIsToldAndKeepsChatWindows) {
    manager->prefs->WriteBool("reconnect", false, true);
    ASSERT_TRUE(SignOn());
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(kOnlineBot));
    window->PostMessage(&open, view);
    ASSERT_TRUE(RunUntil(
        [&] { return manager->windowManager->FindUserWindow(kOnlineBot, WTYPE_CHAT) != nullptr; }));
    BWindow* chat = manager->windowManager->FindUserWindow(kOnlineBot, WTYPE_CHAT);

    ASSERT_TRUE(server.DropConnection(kUser));
    ASSERT_TRUE(RunUntil([&] { return !manager->loggedIn; }));
    EXPECT_TRUE(RunUntil([&] { return AlertSays(Text("text404")); }));
    EXPECT_EQ(StatusLine().find(Text("text21")), 0u) << StatusLine();
    EXPECT_NE(StatusLine().find(Text("text405")), std::string::npos) << StatusLine();
    EXPECT_TRUE(LoginEnabled(view));
    EXPECT_NE(manager->windowManager->SignOnWindow(), nullptr);
    EXPECT_EQ(manager->icq->ReconnectDue(), 0);

    // Signing on again as the same user keeps the window.
    ASSERT_TRUE(SignOn());
    Settle();
    EXPECT_EQ(manager->windowManager->FindUserWindow(kOnlineBot, WTYPE_CHAT), chat);
}

// Logout of a session that died unnoticed (the server fell silent) gives the
// signed-off menus at once: Login works again.
TEST_F(ConnectionTest, LogoutOfADeadSessionEnablesLogin) {
    ASSERT_TRUE(SignOn());
    server.SetSilent(true);
    window->PostMessage(BUDDY_LOGOUT, view);
    EXPECT_TRUE(RunUntil([&] { return LoginEnabled(view); }));
    EXPECT_EQ(StatusLine(), Text("text21"));
}

// The strip's reconnect menu: "Stop Reconnecting" signs off for good.
TEST_F(ConnectionTest, StoppingTheReconnectLeavesASignedOffList) {
    ASSERT_TRUE(SignOn());
    server.SetSilent(true); // attempts hang until stopped
    ASSERT_TRUE(server.DropConnection(kUser));
    ASSERT_TRUE(RunUntil([&] { return StatusLine().find(Text("text400")) == 0; })) << StatusLine();
    window->PostMessage(BUDDY_RECONNECT_STOP, view);
    ASSERT_TRUE(RunUntil([&] { return StatusLine() == Text("text21"); })) << StatusLine();
    EXPECT_TRUE(RunUntil([&] { return manager->icq->ReconnectDue() == 0; }));
    // What the session said before it took the stop does not bring the
    // countdown back.
    Settle();
    EXPECT_EQ(StatusLine(), Text("text21"));
    EXPECT_TRUE(LoginEnabled(view));
}

} // namespace
} // namespace buddylist_test
