// The central manager: what it builds, and that quitting it ends the session
// (signed off, every thread joined) before the other services go.
#include "ReportCollector.h"

#include <Bitmap.h>

#include "Globals.h"
#include "Locale.h"
#include "Prefs.h"
#include "TestServer.h"
#include "ZManager.h"
#include "protoICQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

namespace {

constexpr uint32 kAlice = 220001;
constexpr uint32 kBob = 220002;

TEST(ManagerTest, StartsWithItsDocumentedValues) {
    ZManager manager;
    EXPECT_NE(manager.icq, nullptr);
    EXPECT_NE(manager.history, nullptr);
    EXPECT_NE(manager.prefs, nullptr);
    EXPECT_NE(manager.locale, nullptr);
    EXPECT_EQ(manager.defaultEncoding, 14u);
    EXPECT_FALSE(manager.deskbarIconShown);
    EXPECT_FALSE(manager.loggedIn);
    EXPECT_EQ(manager.ownUin, 0u);
    for (int slot = 0; slot < kStatusBitmapCount; slot++) {
        BBitmap* icon = manager.statusBitmaps[slot];
        if (slot < 6) {
            ASSERT_NE(icon, nullptr) << slot;
            EXPECT_EQ(icon->Bounds(), BRect(0, 0, 10, 9)) << slot; // 11 x 10 pixels
        } else {
            EXPECT_EQ(icon, nullptr) << slot;
        }
    }
}

TEST(ManagerTest, ManagersShareTheStatusIconsForTheProgramsLifetime) {
    BBitmap* first[kStatusBitmapCount];
    {
        ZManager manager;
        std::copy(std::begin(manager.statusBitmaps), std::end(manager.statusBitmaps), first);
    }
    ZManager replicant; // a second manager, as a replicant builds
    for (int slot = 0; slot < kStatusBitmapCount; slot++) {
        EXPECT_EQ(replicant.statusBitmaps[slot], first[slot]) << slot;
    }
    EXPECT_EQ(replicant.statusBitmaps[0]->Bounds(), BRect(0, 0, 10, 9)); // still alive
}

TEST(ManagerTest, QuittingSignsOffAndJoinsEveryThread) {
    icqtest::TestServer server;
    server.AddAccount(MakeAccount(kAlice, "a", "Alice"));
    server.AddAccount(MakeAccount(kBob, "b", "Bob"));
    ASSERT_TRUE(server.Start(0));

    // Bob watches Alice, so he sees her sign off.
    ReportTarget bobReports;
    protoICQ* bob = new protoICQ(nullptr);
    bob->SetTarget(bobReports.collector);
    BMessage add(ICQ_ADD_CONTACT);
    add.AddInt32("UIN", kAlice);
    bob->PostMessage(&add);

    ReportTarget aliceReports;
    const int threadsBefore = CountThreads();
    ZManager* manager = new ZManager;
    manager->icq->SetTarget(aliceReports.collector);
    for (auto [session, uin, password] :
         {std::tuple{manager->icq, kAlice, "a"}, std::tuple{bob, kBob, "b"}}) {
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(uin));
        login.AddString("PASSWORD", password);
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", server.Port());
        session->PostMessage(&login);
    }
    ASSERT_TRUE(aliceReports.collector->WaitFor(ICQ_LOGGED_IN));
    ASSERT_TRUE(bobReports.collector->WaitFor(ICQ_LOGGED_IN));
    ASSERT_TRUE(bobReports.collector->WaitFor(ICQ_CONTACT_STATUS));
    // Both server connections are watched; one socket thread may be between
    // two of its library's changes of what it watches for a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountThreads("icq_main") < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(CountThreads("icq_main"), 2);

    delete manager;

    // Of the session threads only Bob's are left (his socket threads come and
    // go as his library changes what it watches).
    EXPECT_EQ(WaitForThreadCount("icq", 1), 1);
    auto offline = bobReports.collector->WaitFor(ICQ_CONTACT_OFFLINE);
    ASSERT_TRUE(offline);
    int32 uin = 0;
    offline->FindInt32("UIN", &uin);
    EXPECT_EQ(uin, static_cast<int32>(kAlice));

    bob->Lock();
    bob->Quit();
    EXPECT_EQ(WaitForThreadCount("icq_main", 0), 0);
    // Nothing that Alice's manager started is left running.
    EXPECT_EQ(WaitForThreadCount("", threadsBefore - 1), threadsBefore - 1);
    server.Stop();
}

} // namespace
