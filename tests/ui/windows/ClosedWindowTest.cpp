// A chat window that has quit while its "closed" report is still on the way
// (or never sent one) is not handed out by the window manager.
#include <Message.h>
#include <Window.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "Globals.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace {

void Settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

TEST(ClosedChatWindows, AreNotHandedOutOnceTheyHaveQuit) {
    auto* manager = new ZManager();
    WindowManager* windows = manager->windowManager;
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", 100007);
    BWindow* chat = windows->OpenUserWindow(&open);
    ASSERT_NE(nullptr, chat);
    Settle();

    // The window goes away without its report reaching the window manager.
    chat->Lock();
    chat->Quit();
    Settle();
    EXPECT_EQ(nullptr, windows->FindUserWindow(100007, WTYPE_CHAT));
    EXPECT_EQ(0, windows->CountUserWindows());

    // Opening the contact's chat again makes a live window.
    BWindow* again = windows->OpenUserWindow(&open);
    ASSERT_NE(nullptr, again);
    ASSERT_TRUE(again->Lock());
    EXPECT_EQ(again, windows->FindUserWindow(100007, WTYPE_CHAT));
    again->Unlock();
    windows->CloseAllIMWindows();
    Settle();
    delete manager;
    Settle();
}

// The "closed" report of a window that went comes late, after the contact's
// next window was opened: it must not unregister the new one, or messages
// for the contact would find no window.
TEST(ClosedChatWindows, ALateReportLeavesTheNewerWindowRegistered) {
    auto* manager = new ZManager();
    WindowManager* windows = manager->windowManager;
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", 100008);
    BWindow* first = windows->OpenUserWindow(&open);
    ASSERT_NE(nullptr, first);
    BMessage late(WINDOW_USER_CLOSED);
    late.AddInt32("wtype", WTYPE_CHAT);
    late.AddInt32("uin", 100008);
    late.AddMessenger("window", BMessenger(first));
    first->Lock();
    first->Quit();
    Settle();

    BWindow* second = windows->OpenUserWindow(&open);
    ASSERT_NE(nullptr, second);
    windows->UserWindowClosed(&late);
    ASSERT_TRUE(second->Lock());
    EXPECT_EQ(second, windows->FindUserWindow(100008, WTYPE_CHAT));
    second->Unlock();

    // A message for the contact goes to the newer window, which stays the only one.
    BMessage message(ICQ_MESSAGE);
    message.AddInt32("FROM", 100008);
    message.AddInt32("UIN", 100008);
    message.AddInt32("wtype", WTYPE_CHAT);
    message.AddString("TEXT", "still here?");
    windows->ForwardIncomingMessage(&message, true);
    EXPECT_EQ(1, windows->CountUserWindows());
    windows->CloseAllIMWindows();
    Settle();
    delete manager;
    Settle();
}

// The same for the one search results window: a late report of an earlier
// results window leaves the new one in place, so its results still arrive.
TEST(ClosedResultsWindows, ALateReportLeavesTheNewerWindowInPlace) {
    auto* manager = new ZManager();
    WindowManager* windows = manager->windowManager;
    BWindow* first = new BWindow(BRect(0, 0, 99, 99), "earlier results", B_TITLED_WINDOW, 0);
    windows->OpenEmailSearchResultsWindow(nullptr);
    Settle();
    BWindow* results = windows->SearchResultsShown();
    ASSERT_NE(nullptr, results);
    windows->EmailSearchResultsWindowClosed(BMessenger(first));
    EXPECT_EQ(results, windows->SearchResultsShown());
    // Its own report lets it go.
    windows->EmailSearchResultsWindowClosed(BMessenger(results));
    EXPECT_EQ(nullptr, windows->SearchResultsShown());
    first->Lock();
    first->Quit();
    results->Lock();
    results->Quit();
    Settle();
    delete manager;
    Settle();
}

} // namespace
