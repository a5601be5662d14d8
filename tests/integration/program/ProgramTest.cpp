// The whole program in this process: the application object, its manager and
// the contact list window, run by the application's own message loop and
// signed on to the loopback test server.
#include "Zabo-ICQ.h"

#include <Messenger.h>
#include <Window.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BuddyList.h"
#include "BuddyListStatusView.h"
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

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

constexpr uint32 kUser = 310001;

int CountThreads(const std::string& name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        count += taskName == name ? 1 : 0;
    }
    return count;
}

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

// What one run of the program saw, checked after Run() has returned.
struct RunRecord {
    bool signedOn = false;
    int32 statusAfterTrayChoice = -1;
    bool minimizedAfterOneToggle = false;
    bool minimizedAfterTwoToggles = true;
    bool signedOffFromTray = false;
    int socketThreadsWhileSignedOn = 0;
    BRect frame;
};

class WholeProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        icqtest::Account account;
        account.uin = kUser;
        account.password = "pw";
        account.nick = "Whole";
        server.AddAccount(account);
        ASSERT_TRUE(server.Start(0));
    }
    void TearDown() override { server.Stop(); }

    icqtest::TestServer server;
};

// Posts to the application by its signature, as the tray icon does.
void SendToApplication(BMessage* message) {
    BMessenger(APP_SIGNATURE).SendMessage(message);
}

TEST_F(WholeProgramTest, RunsSignsOnRoutesApplicationMessagesAndEndsCleanlyWhenItsWindowCloses) {
    auto* application = new ZApplication();
    ZManager* manager = application->manager;
    ASSERT_NE(manager, nullptr);
    auto* view = static_cast<BuddyList*>(manager->windowManager->BuddyListView());
    ASSERT_NE(view, nullptr);
    BWindow* window = view->Window();
    RunRecord record;

    QTimer::singleShot(0, [&] {
        manager->windowManager->CloseSignOnWindow(true);
        manager->protocolManager->SetProgramUser(kUser);
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(kUser));
        login.AddString("PASSWORD", "pw");
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", server.Port());
        manager->icq->PostMessage(&login);
        record.signedOn = RunUntil([&] { return manager->loggedIn; });
        record.socketThreadsWhileSignedOn = CountThreads("icq_main");

        // A status chosen in the tray icon's menu reaches the contact list.
        BMessage status(BUDDY_MY_STATUS);
        status.AddInt32("status", 4);
        SendToApplication(&status);
        RunUntil([&] { return view->StatusView()->status == 4; });
        record.statusAfterTrayChoice = view->StatusView()->status;

        BMessage toggle(WINDOW_TOGGLE_HIDDEN);
        SendToApplication(&toggle);
        RunUntil([&] { return window->IsMinimized(); });
        record.minimizedAfterOneToggle = window->IsMinimized();
        SendToApplication(&toggle);
        RunUntil([&] { return !window->IsMinimized(); });
        record.minimizedAfterTwoToggles = window->IsMinimized();

        // So does the tray's sign-off (the status popup's Offline).
        BMessage logout(BUDDY_LOGOUT);
        SendToApplication(&logout);
        record.signedOffFromTray = RunUntil([&] { return !manager->loggedIn; });

        // Closing the contact list window ends the program.
        record.frame = window->Frame();
        window->PostMessage(B_QUIT_REQUESTED);
    });
    application->Run();
    delete application;

    EXPECT_TRUE(record.signedOn);
    EXPECT_GE(record.socketThreadsWhileSignedOn, 1);
    EXPECT_EQ(record.statusAfterTrayChoice, 4);
    EXPECT_TRUE(record.minimizedAfterOneToggle);
    EXPECT_FALSE(record.minimizedAfterTwoToggles);
    EXPECT_TRUE(record.signedOffFromTray);

    // The session signed off and its threads are gone.
    for (int i = 0; i < 500 && server.IsOnline(kUser); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(server.IsOnline(kUser));
    EXPECT_EQ(CountThreads("icq"), 0);
    EXPECT_EQ(CountThreads("icq_main"), 0);
    // The window left its frame for the next start.
    ZPreferences prefs;
    EXPECT_EQ(prefs.ReadRect("blrect", BRect(), true), record.frame);
}

// An about request that reaches the application by its signature (as the
// desktop's or the tray icon's About does) opens the about box.
TEST_F(WholeProgramTest, AboutRequestToTheApplicationOpensTheAboutBox) {
    auto* application = new ZApplication();
    ZManager* manager = application->manager;
    ASSERT_NE(manager, nullptr);
    BWindow* shown = nullptr;
    QTimer::singleShot(0, [&] {
        manager->windowManager->CloseSignOnWindow(true);
        BMessage about(B_ABOUT_REQUESTED);
        SendToApplication(&about);
        RunUntil([&] { return (shown = manager->windowManager->AboutBoxShown()) != nullptr; });
        manager->windowManager->BuddyListView()->Window()->PostMessage(B_QUIT_REQUESTED);
    });
    application->Run();
    delete application;
    EXPECT_NE(shown, nullptr);
}

} // namespace
