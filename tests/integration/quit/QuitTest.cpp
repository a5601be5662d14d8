// Every way out of the whole program, run in this process with a chat, a
// send-URL and an authorization window open: the program ends without
// touching a freed service (the sanitizer build aborts on that), signs off,
// and leaves a window positions file that holds every open chat window.
#include "Zabo-ICQ.h"

#include <Messenger.h>
#include <Window.h>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "BuddyList.h"
#include "Globals.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestServer.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "protoICQ.h"

// Qt after the protocol library: its "signals" keyword would clash with sigc++.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace {

// The first two numbers get accounts on the test server; the last two have none and serve only as
// the other side of a chat window.
constexpr uint32 kUser = 320001;
constexpr uint32 kOtherUser = 320002;
constexpr uint32 kPal = 320101;
constexpr uint32 kStranger = 320102;
// Corners are left, top, right, bottom. The two frames differ in every value, so neither window's
// saved line can pass for the other's.
const BRect kPalFrame(101, 102, 430, 362);
const BRect kStrangerFrame(140, 150, 500, 420);

// Keeps the Qt event loop turning while it waits, so it can be called from inside a running
// handler. The condition is tested before the clock: one that already holds returns true without
// handling any event, and one still unmet after 10 seconds gives false.
bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A file that can't be opened yields an empty string, so the searches in it fail as ordinary
// expectations.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The path is copied into a string while `prefs` still exists.
std::string PositionsFile(uint32 uin) {
    ZPreferences prefs;
    return std::string(prefs.SettingDir().Path()) + "/windowpos-" + std::to_string(uin);
}

// The exact text expected in the file. For kPalFrame it is 320101, 101.000000, 102.000000,
// 430.000000 and 362.000000, tab-separated and ended by a newline, so a frame that is off by a
// fraction doesn't match.
std::string PositionLine(uint32 uin, BRect frame) {
    char line[256];
    std::snprintf(line, sizeof line, "%u\t%f\t%f\t%f\t%f\n", uin, frame.left, frame.top,
                  frame.right, frame.bottom);
    return line;
}

enum class WayOut {
    CommandQ,
    CloseContactList,
    WindowManagerClose,
    Terminate,
    Interrupt,
    HangUp,
    LogoutThenClose,
    ChangeOfUserThenQuit,
};

struct WayOutCase {
    const char* name;
    WayOut way;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WayOutCase; without it a failing case is shown as raw bytes.
void PrintTo(const WayOutCase& c, std::ostream* out) {
    *out << c.name;
}

class QuitTest : public ::testing::TestWithParam<WayOutCase> {
protected:
    void SetUp() override {
        for (uint32 uin : {kUser, kOtherUser}) {
            icqtest::Account account;
            account.uin = uin;
            account.password = "pw";
            account.nick = "Quitter";
            server.AddAccount(account);
        }
        // Port 0 lets the system pick a free port; SignOn() reads the real one from the server.
        ASSERT_TRUE(server.Start(0));
    }
    void TearDown() override { server.Stop(); }

    bool SignOn(ZManager* manager, uint32 uin) {
        manager->windowManager->CloseSignOnWindow(true);
        manager->protocolManager->SetProgramUser(uin);
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(uin));
        login.AddString("PASSWORD", "pw");
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", server.Port());
        manager->icq->PostMessage(&login);
        // Both sides must agree. The server's check is tied to `uin`, so a flag left from an
        // earlier user can't satisfy it alone.
        return RunUntil([&] { return manager->loggedIn && server.IsOnline(uin); });
    }

    // Logout from the menu: the general windows close, the session signs off.
    void LogOut(ZManager* manager) {
        BMessage logout(BUDDY_LOGOUT);
        manager->windowManager->SendBuddyListMessage(&logout);
        // Chat windows aren't waited for, and a time-out isn't reported here; the checks at the
        // end of the test show a user still online.
        RunUntil([&] {
            return manager->windowManager->CountGeneralWindows() == 0 && !server.IsOnline(kUser);
        });
    }

    // Opens a chat window through the contact list and puts it at `frame`.
    static BWindow* OpenChat(ZManager* manager, uint32 uin, BRect frame) {
        BMessage open(WINDOW_OPEN_USER);
        open.AddInt32("wtype", WTYPE_CHAT);
        open.AddInt32("UIN", static_cast<int32>(uin));
        manager->windowManager->SendBuddyListMessage(&open);
        BWindow* chat = nullptr;
        // The assignment inside the condition keeps the window found; after a time-out `chat` is
        // still null.
        RunUntil([&] { return (chat = manager->windowManager->FindUserWindow(uin, WTYPE_CHAT)); });
        if (chat && chat->Lock()) {
            chat->MoveTo(frame.LeftTop());
            // Width and height are differences of the corners: kPalFrame gives 329 by 260, which
            // puts the right edge back at 430 and the bottom at 362.
            chat->ResizeTo(frame.Width(), frame.Height());
            chat->Unlock();
        }
        return chat;
    }

    icqtest::TestServer server;
};

TEST_P(QuitTest, EndsWithoutTouchingAFreedServiceAndSavesEveryOpenChatWindow) {
    const WayOut way = GetParam().way;
    auto* application = new ZApplication();
    ZManager* manager = application->manager;
    ASSERT_NE(manager, nullptr);
    BWindow* contactList = manager->windowManager->BuddyListView()->Window();
    // Results are kept in flags and asserted after Run(). A failed ASSERT inside the lambda would
    // only leave the lambda, skip the way out and let the program run on.
    bool signedOn = false;
    bool windowsOpen = false;
    bool switchedUser = false;

    // Fires once Run() has started the event loop, so the whole scenario plays inside the running
    // program. The captured locals outlive it because Run() returns first.
    QTimer::singleShot(0, [&] {
        signedOn = SignOn(manager, kUser);
        BWindow* pal = OpenChat(manager, kPal, kPalFrame);
        BWindow* stranger = OpenChat(manager, kStranger, kStrangerFrame);
        if (pal) {
            pal->PostMessage(CHAT_SEND_URL);
        }
        // The request is handed straight to the contact list; the server has no part in it.
        BMessage ask(ICQ_AUTH_REQUEST);
        ask.AddInt32("FROM", static_cast<int32>(kStranger));
        ask.AddString("NICKNAME", "Asker");
        ask.AddString("REASON", "let me in");
        manager->windowManager->SendBuddyListMessage(&ask);
        // The two general windows are the send-URL and the authorization window. A missing chat
        // window skips the wait.
        windowsOpen = pal && stranger &&
                      RunUntil([&] { return manager->windowManager->CountGeneralWindows() == 2; });

        switch (way) {
        case WayOut::CommandQ: {
            // Command+Q typed in a chat window.
            BMessage key(B_KEY_DOWN);
            key.AddString("bytes", "q");
            key.AddInt32("modifiers", B_COMMAND_KEY);
            stranger->PostMessage(&key);
            break;
        }
        case WayOut::CloseContactList:
            contactList->PostMessage(B_QUIT_REQUESTED);
            break;
        case WayOut::WindowManagerClose:
            if (contactList->Lock()) {
                // Closes the Qt widget itself, where the case above posts a quit message to the
                // window.
                contactList->NativeWidget()->close();
                contactList->Unlock();
            }
            break;
        case WayOut::Terminate:
            // Unhandled, this signal, like the two below, would kill the test process, so these
            // cases depend on the program's own handling.
            raise(SIGTERM);
            break;
        case WayOut::Interrupt:
            raise(SIGINT);
            break;
        case WayOut::HangUp:
            raise(SIGHUP);
            break;
        case WayOut::LogoutThenClose:
            LogOut(manager);
            contactList->PostMessage(B_QUIT_REQUESTED);
            break;
        case WayOut::ChangeOfUserThenQuit:
            // The first user's chat windows are left for the second user's
            // sign-on to close; their frames go to the first user's file.
            LogOut(manager);
            // The quit waits until the first user's chat windows are gone, so their frames must be
            // saved by the change of user.
            switchedUser = SignOn(manager, kOtherUser) && RunUntil([&] {
                               return manager->windowManager->CountUserWindows() == 0;
                           });
            be_app->PostMessage(B_QUIT_REQUESTED);
            break;
        }
    });
    application->Run();
    // Part of what is tested: the services go here, and the server and the file are examined only
    // afterwards.
    delete application;

    ASSERT_TRUE(signedOn);
    ASSERT_TRUE(windowsOpen);
    if (way == WayOut::ChangeOfUserThenQuit) {
        EXPECT_TRUE(switchedUser);
    }
    // The server may notice the closed connection a little later, so it gets up to 500 x 10 ms, 5
    // seconds.
    for (int i = 0; i < 500 && (server.IsOnline(kUser) || server.IsOnline(kOtherUser)); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(server.IsOnline(kUser));
    EXPECT_FALSE(server.IsOnline(kOtherUser));
    // The first user's file is read even after a change of user. The lines may stand in any order.
    const std::string positions = ReadFile(PositionsFile(kUser));
    EXPECT_NE(positions.find(PositionLine(kPal, kPalFrame)), std::string::npos) << positions;
    EXPECT_NE(positions.find(PositionLine(kStranger, kStrangerFrame)), std::string::npos)
        << positions;
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, QuitTest,
    ::testing::Values(WayOutCase{"CommandQ", WayOut::CommandQ},
                      WayOutCase{"CloseContactList", WayOut::CloseContactList},
                      WayOutCase{"WindowManagerClose", WayOut::WindowManagerClose},
                      WayOutCase{"SIGTERM", WayOut::Terminate},
                      WayOutCase{"SIGINT", WayOut::Interrupt}, WayOutCase{"SIGHUP", WayOut::HangUp},
                      WayOutCase{"Logout", WayOut::LogoutThenClose},
                      WayOutCase{"ChangeOfUser", WayOut::ChangeOfUserThenQuit}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that never signed on: the contact list closed beside the login
// window, and the login window left alone when the contact list closes.
TEST(QuitWithoutSessionTest, ClosingTheContactListBesideTheLoginWindowEndsCleanly) {
    auto* application = new ZApplication();
    ZManager* manager = application->manager;
    BWindow* contactList = manager->windowManager->BuddyListView()->Window();
    bool loginOpen = false;
    QTimer::singleShot(0, [&] {
        loginOpen = RunUntil([&] { return manager->windowManager->SignOnWindow() != nullptr; });
        // Posted even if the login window never came, so Run() can end and the flag reports the
        // failure.
        contactList->PostMessage(B_QUIT_REQUESTED);
    });
    application->Run();
    delete application;
    EXPECT_TRUE(loginOpen);
}

} // namespace
