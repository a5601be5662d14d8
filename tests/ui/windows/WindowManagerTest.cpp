// The window manager on Qt's offscreen platform with the program's real
// central manager: placement rules, the chat window cascade, the window
// positions file (exact format, atomic rewrite keeping attributes, hand-edited
// files), general windows closed together, and messages routed to the
// contact list view and to per-contact windows.
// Before the storage kit: both kits name B_MIME_TYPE_LENGTH.
#include <AppDefs.h>
#include <Message.h>
#include <Node.h>
#include <Screen.h>
#include <View.h>
#include <Window.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <gtest/gtest.h>

#include "TestEnvironment.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "BuddyList.h"
#include "ChatWindow.h"
#include "Globals.h"
#include "Prefs.h"
#include "WindowManager.h"
#include "ZManager.h"

// fontconfig keeps a few allocations of its own past exit; LeakSanitizer
// reads this hook in sanitizer builds and takes no notice of them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// The assignment only serves to run the registration before main. SetUp then makes the application
// once, ahead of the first test, and googletest owns and deletes the environment.
const auto* const kGui = testing::AddGlobalTestEnvironment([] {
    struct Gui : testing::Environment {
        void SetUp() override { zplatform::EnsureGuiApplication(); }
    };
    return new Gui;
}());

// Tests the condition before the first round, so one that already holds costs no event processing.
// The final call decides the result, so success in the very last round still counts. The condition
// may run many times and must not change what it tests.
bool ProcessUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Runs a fixed number of rounds without a condition. It suits clean-up after a window has quit,
// and checks that nothing more arrives, where there is no event to wait for.
void ProcessEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// A file that cannot be opened gives an empty string, so a comparison with expected content fails
// instead of throwing. Binary mode keeps the line ends as they are on disk.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A view that keeps the codes of the messages it gets, standing where the
// contact list view stands.
class RecordingView : public BView {
public:
    RecordingView() : BView(BRect(0, 0, 50, 50), "recorder", B_FOLLOW_ALL_SIDES, 0) {}
    void MessageReceived(BMessage* message) override { received.push_back(message->what); }
    std::vector<uint32> received;
};

// A general window that leaves the list from its destructor, as windows of
// the program do.
class GeneralWindow : public BWindow {
public:
    // The counter belongs to the test and is written through this pointer from the destructor, so
    // it must outlive the window.
    GeneralWindow(WindowManager* manager, int* alive)
        : BWindow(BRect(10, 10, 100, 100), "general", B_TITLED_WINDOW, 0), fManager(manager),
          fAlive(alive) {
        ++*fAlive;
    }
    ~GeneralWindow() override {
        // Passing false asks only for removal from the list, because the window is already being
        // destroyed. Removal comes before the count drops, so a test that sees the lower count
        // also finds the window off the list.
        fManager->CloseGeneralWindow(this, false);
        --*fAlive;
    }

private:
    WindowManager* fManager;
    int* fAlive;
};

class WindowManagerTest : public testing::Test {
protected:
    // The folder is emptied before the manager is made, because the manager sets up its settings
    // folder while it is constructed. The path is then taken from the manager itself, so the tests
    // look where the program writes.
    void SetUp() override {
        // Every test starts from an empty settings folder.
        std::filesystem::remove_all(zabo::test::TestHome() + "/.config/Zabo-ICQ");
        manager = new ZManager();
        ASSERT_NE(nullptr, manager->windowManager);
        windows = manager->windowManager;
        settings = manager->prefs->SettingDir().Path();
    }
    // Deleting null does nothing, so a test whose manager has already ended sets the pointer to
    // null. The events afterwards let work queued by the destruction run before the next test.
    void TearDown() override {
        delete manager;
        ProcessEvents();
    }
    // Each user number has its own file: 4242 gives windowpos-4242 in the settings folder.
    std::string PositionsFile(uint32 uin) const {
        return settings + "/windowpos-" + std::to_string(uin);
    }

    ZManager* manager = nullptr;
    WindowManager* windows = nullptr;
    std::string settings;
};

} // namespace

TEST_F(WindowManagerTest, FramesAreFittedCentredAndPlacedBesideTheirOrigin) {
    const BRect screen = BScreen().Frame();
    struct Case {
        const char* name;
        BRect frame;
        BRect expected;
    };
    // Be's Width and Height are right minus left and bottom minus top, not pixel counts. The cases
    // use them directly as the screen's right and bottom coordinates, which holds for a screen
    // frame that starts at 0, 0.
    const float W = screen.Width();
    const float H = screen.Height();
    const Case cases[] = {
        {"inside stays", BRect(10, 10, 110, 110), BRect(10, 10, 110, 110)},
        {"past the right edge ends 20 inside it", BRect(W - 50, 10, W + 77, 60),
         BRect(W - 147, 10, W - 20, 60)},
        {"past the bottom ends 20 above it", BRect(10, H - 10, 60, H + 30),
         BRect(10, H - 60, 60, H - 20)},
        {"past both", BRect(W - 10, H - 10, W + 10, H + 10), BRect(W - 40, H - 40, W - 20, H - 20)},
        {"past the left edge stays", BRect(-50, 10, 100, 60), BRect(-50, 10, 100, 60)},
        {"past the top stays", BRect(10, -30, 100, 60), BRect(10, -30, 100, 60)},
    };
    // A frame is moved, not resized. The second case is 127 wide and ends at W + 77, so its right
    // edge goes to W - 20 and its left edge to W - 147. Only the right and bottom edges are
    // corrected; a frame that starts left of or above the screen stays put.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRect frame = c.frame;
        windows->AdjustFrame(frame);
        EXPECT_EQ(c.expected, frame);
    }

    BRect centred(0, 0, 100, 50);
    windows->CenterFrame(centred);
    EXPECT_FLOAT_EQ((W - 100) * 0.5f, centred.left);
    EXPECT_FLOAT_EQ((H - 50) * 0.5f, centred.top);
    EXPECT_FLOAT_EQ(100, centred.Width());

    BRect dialog(0, 0, 100, 50);
    windows->MakeDialogFrame(dialog, BPoint(30, 70));
    // The dialog lands 20 right of and 40 below the point: 30 + 20 = 50 and 70 + 40 = 110, with
    // its size of 100 by 50 kept.
    EXPECT_EQ(BRect(50, 110, 150, 160), dialog);
    BRect fitted(0, 0, 100, 50);
    windows->MakeDialogFrame(fitted, BPoint(W - 60, 70));
    // From W - 60 the offset gives a left edge of W - 40 and a right edge of W + 60. That is past
    // the screen, so the same fitting as in AdjustFrame pulls the right edge back to W - 20.
    EXPECT_FLOAT_EQ(W - 20, fitted.right);

    auto* window = new BWindow(BRect(200, 150, 300, 250), "origin", B_TITLED_WINDOW, 0);
    BRect beside(0, 0, 100, 50);
    windows->MakeDialogFrame(beside, window);
    // For a window the origin is its top left corner: 200 + 20 = 220 and 150 + 40 = 190.
    EXPECT_EQ(BRect(220, 190, 320, 240), beside);
    window->Lock();
    window->Quit();

    BRect untouched(1, 2, 3, 4);
    // The casts choose between the overloads, since a bare nullptr would be ambiguous. With no
    // origin the frame must come back unchanged.
    windows->MakeDialogFrame(untouched, static_cast<BWindow*>(nullptr));
    windows->MakeDialogFrame(untouched, static_cast<BView*>(nullptr));
    EXPECT_EQ(BRect(1, 2, 3, 4), untouched);
}

TEST_F(WindowManagerTest, NewChatWindowsCascadeAndRememberedOnesKeepTheirFrame) {
    EXPECT_EQ(BRect(25, 25, 350, 280), windows->CascadeFrame());
    std::vector<BRect> given;
    for (uint32 uin : {500001u, 500002u, 500003u}) {
        // Asking for the cascade frame does not move it on; making a window does. Each new window
        // starts 20 further right and down, at 25, 45 and 65, with the size unchanged. Quitting a
        // window does not give its place back.
        const BRect before = windows->CascadeFrame();
        given.push_back(before);
        BWindow* window = windows->MakeMessageWindow(uin, "someone", true, 14);
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(before, window->Frame());
        window->Lock();
        window->Quit();
    }
    EXPECT_EQ(BRect(25, 25, 350, 280), given[0]);
    EXPECT_EQ(BRect(45, 45, 370, 300), given[1]);
    EXPECT_EQ(BRect(65, 65, 390, 320), given[2]);

    // A contact with a remembered frame gets it and the cascade does not move.
    const BRect next = windows->CascadeFrame();
    // The frame has to be remembered before the window is made, because it is looked up at that
    // moment.
    windows->SetWindowPosition(500004, BRect(300, 200, 500, 400));
    BWindow* remembered = windows->MakeMessageWindow(500004, "known", true, 14);
    EXPECT_EQ(next, windows->CascadeFrame());
    ASSERT_NE(nullptr, remembered);
    EXPECT_EQ(BRect(300, 200, 500, 400), remembered->Frame());
    remembered->Lock();
    remembered->Quit();

    // The cascade starts again at the top once a frame would leave the screen.
    const BRect screen = BScreen().Frame();
    int steps = 0;
    // After the three windows above the cascade stands at 85, so the loop starts away from 25 and
    // ends when the cascade wraps. Every number from 600000 up is new here and has no frame set
    // for it, so each window takes a cascade step. The bound of 1000 stops the loop if the wrap
    // never comes.
    while (windows->CascadeFrame().left != 25 && steps < 1000) {
        EXPECT_TRUE(screen.Contains(windows->CascadeFrame()));
        BWindow* window = windows->MakeMessageWindow(600000 + steps, "x", true, 14);
        if (window && window->Lock()) {
            window->Quit();
        }
        ++steps;
    }
    EXPECT_EQ(BRect(25, 25, 350, 280), windows->CascadeFrame());
    ProcessEvents();
}

TEST_F(WindowManagerTest, PositionsFileHasTheExactLineFormatAndIsRewrittenInPlace) {
    windows->SetProgramUser(4242);
    BRect frame;
    EXPECT_FALSE(windows->FindWindowPosition(100003, frame));

    windows->SetWindowPosition(100003, BRect(10, 20, 335, 275));
    windows->SetWindowPosition(100004, BRect(1.5f, 2.25f, 300, 400));
    windows->SetWindowPosition(100003, BRect(11, 21, 336, 276)); // replaces, keeps its place
    windows->SaveWindowPositions();

    const std::string path = PositionsFile(4242);
    // A line is the contact number and then left, top, right and bottom, separated by tabs, with
    // six decimals each. Contact 100003 was set again after 100004 and still comes first, so
    // replacing a frame keeps the order.
    EXPECT_EQ("100003\t11.000000\t21.000000\t336.000000\t276.000000\n"
              "100004\t1.500000\t2.250000\t300.000000\t400.000000\n",
              ReadAll(path));
    struct stat info {};
    ASSERT_EQ(0, stat(path.c_str(), &info));
    // The mask 077 picks the permission bits of group and others, and all of them must be clear.
    EXPECT_EQ(0u, info.st_mode & 077) << "readable by others";

    // Attributes on the file survive the next rewrite, and no temporary file stays.
    {
        BNode node(path.c_str());
        const int32 mark = 7;
        ASSERT_EQ(ssize_t(sizeof mark),
                  node.WriteAttr("mark", B_INT32_TYPE, 0, &mark, sizeof mark));
    }
    // One more frame gives the second save new content to write. A rewrite that puts a new file in
    // place of the old one would lose the attribute unless it copies it over.
    windows->SetWindowPosition(100005, BRect(0, 0, 10, 10));
    windows->SaveWindowPositions();
    {
        BNode node(path.c_str());
        int32 mark = 0;
        EXPECT_EQ(ssize_t(sizeof mark), node.ReadAttr("mark", B_INT32_TYPE, 0, &mark, sizeof mark));
        EXPECT_EQ(7, mark);
    }
    for (const auto& entry : std::filesystem::directory_iterator(settings)) {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("zabo-tmp"))
            << entry.path();
    }

    // Another user's sign-on drops these frames; this user's next one reads them back.
    windows->SetProgramUser(5353);
    // The same contact number must not be found for another user, since frames belong to whoever
    // is signed on. The later return to 4242 then has to bring both frames back, including the
    // fractions 1.5 and 2.25.
    EXPECT_FALSE(windows->FindWindowPosition(100003, frame));
    windows->SetProgramUser(4242);
    ASSERT_TRUE(windows->FindWindowPosition(100003, frame));
    EXPECT_EQ(BRect(11, 21, 336, 276), frame);
    ASSERT_TRUE(windows->FindWindowPosition(100004, frame));
    EXPECT_EQ(BRect(1.5f, 2.25f, 300, 400), frame);
}

// Frames remembered during a run (not yet written) survive a second sign-on
// of the same user and a switch to another user and back.
TEST_F(WindowManagerTest, PositionsRememberedInTheRunSurviveTheNextSignOn) {
    windows->SetProgramUser(4343);
    windows->SetWindowPosition(100003, BRect(5, 6, 305, 256));
    // Nothing in this test calls SaveWindowPositions, so the frame is found again only if signing
    // on keeps it or writes it out itself. Simply loading the user's file again would lose it.
    windows->SetProgramUser(4343);
    BRect frame;
    ASSERT_TRUE(windows->FindWindowPosition(100003, frame));
    EXPECT_EQ(BRect(5, 6, 305, 256), frame);

    windows->SetWindowPosition(100004, BRect(7, 8, 307, 258));
    windows->SetProgramUser(5454);
    EXPECT_FALSE(windows->FindWindowPosition(100004, frame));
    windows->SetProgramUser(4343);
    ASSERT_TRUE(windows->FindWindowPosition(100004, frame));
    EXPECT_EQ(BRect(7, 8, 307, 258), frame);
}

TEST_F(WindowManagerTest, HandEditedPositionsFilesGiveOnlyTheirGoodLines) {
    // This line has well-formed fields but is 535 characters long because of the padding. It must
    // be dropped as a whole, without its tail being read as a line of its own and without harming
    // the line after it.
    const std::string longLine = "700009\t" + std::string(520, ' ') + "1\t2\t3\t4\n";
    // Good lines stand between bad ones to show that reading goes on after a rejected line. Spaces
    // work as separators (700003), as do a CR LF ending (700005) and a last line without a newline
    // (700006). Too few numbers (700002) and a value that is not a number (700004) are refused.
    WriteAll(PositionsFile(4343), "700001\t1\t2\t3\t4\n"
                                  "garbage\n"
                                  "700002\t1\t2\n"
                                  "\n"
                                  "-5\t1\t2\t3\t4\n"
                                  "700003 5 6 7 8\n"
                                  "700004\tnan\t2\t3\t4\n" +
                                      longLine +
                                      "700005\t9\t10\t11\t12\r\n"
                                      "700006\t13\t14\t15\t16");
    // Signing on reads the file, so it has to be written before this call.
    windows->SetProgramUser(4343);
    struct Case {
        uint32 uin;
        bool found;
        BRect frame;
    };
    const Case cases[] = {
        {700001, true, BRect(1, 2, 3, 4)},
        {700002, false, BRect()},
        {700003, true, BRect(5, 6, 7, 8)},
        {700004, false, BRect()},
        {700009, false, BRect()},
        {700005, true, BRect(9, 10, 11, 12)},
        {700006, true, BRect(13, 14, 15, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uin);
        BRect frame;
        EXPECT_EQ(c.found, windows->FindWindowPosition(c.uin, frame));
        if (c.found) {
            EXPECT_EQ(c.frame, frame);
        }
    }
    BRect frame;
    // As an unsigned 32-bit number -5 is 4294967291. A reader that let the sign wrap around would
    // have stored the frame under that number.
    EXPECT_FALSE(windows->FindWindowPosition(static_cast<uint32>(-5), frame));
}

TEST_F(WindowManagerTest, NoUserOrAnUnwritableFileLeavesEverythingAsItWas) {
    windows->SetWindowPosition(100003, BRect(10, 20, 30, 40));
    windows->SaveWindowPositions(); // nobody signed on
    // With no user set, the save must not fall back to a file for number 0.
    EXPECT_FALSE(std::filesystem::exists(PositionsFile(0)));

    // The file's place is taken by a folder: the rewrite fails and says so.
    std::filesystem::create_directory(PositionsFile(4444));
    // A folder standing at the file's path makes the rewrite fail even for root, which plain
    // permission bits would not do.
    windows->SetProgramUser(4444);
    windows->SetWindowPosition(100003, BRect(10, 20, 30, 40));
    testing::internal::CaptureStderr();
    windows->SaveWindowPositions();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos,
              errors.find("Failed to write the window positions: " + PositionsFile(4444)))
        << errors;
    EXPECT_TRUE(std::filesystem::is_directory(PositionsFile(4444)));
}

TEST_F(WindowManagerTest, GeneralWindowsCloseTogetherAndLeaveTheListThemselves) {
    int alive = 0;
    auto* first = new GeneralWindow(windows, &alive);
    auto* second = new GeneralWindow(windows, &alive);
    auto* third = new GeneralWindow(windows, &alive);
    // The casts give the braced list a single element type, which the loop needs.
    for (BWindow* window : {static_cast<BWindow*>(first), static_cast<BWindow*>(second),
                            static_cast<BWindow*>(third)}) {
        windows->AddGeneralWindow(window);
        window->Show();
    }
    windows->AddGeneralWindow(first); // once only
    EXPECT_EQ(3, windows->CountGeneralWindows());

    windows->CloseGeneralWindow(second, true);
    // The window ends through the event loop and not necessarily within the call, so its
    // destructor is waited for before the list is counted.
    ASSERT_TRUE(ProcessUntil([&] { return alive == 2; }));
    EXPECT_EQ(2, windows->CountGeneralWindows());

    windows->CloseAllGeneralWindows();
    // The list must be empty as soon as the call returns, without waiting for the windows to be
    // destroyed. Their destructors may then ask for the removal of a window that is no longer
    // listed, and that has to be harmless.
    EXPECT_EQ(0, windows->CountGeneralWindows());
    ASSERT_TRUE(ProcessUntil([&] { return alive == 0; }));

    // A window that closes by itself leaves the list.
    auto* fourth = new GeneralWindow(windows, &alive);
    windows->AddGeneralWindow(fourth);
    fourth->Show();
    fourth->PostMessage(B_QUIT_REQUESTED);
    // Here nobody calls the manager from outside: only the destructor takes the window off the
    // list. The wait also keeps the local counter alive until the last destructor has written to
    // it.
    ASSERT_TRUE(ProcessUntil([&] { return alive == 0; }));
    EXPECT_EQ(0, windows->CountGeneralWindows());
}

TEST_F(WindowManagerTest, ContactListMessagesReachItsViewOrAreDropped) {
    BMessage status(BUDDY_MY_STATUS);
    status.AddInt32("status", 2);
    if (!windows->BuddyListView()) {
        windows->SendBuddyListMessage(&status); // no view yet: dropped
    }

    auto* window = new BWindow(BRect(10, 10, 100, 100), "contacts", B_TITLED_WINDOW, 0);
    auto* view = new RecordingView;
    window->AddChild(view);
    window->Show();
    // The earlier view is put back before the test window quits, so the manager does not keep a
    // pointer to a destroyed view.
    BView* previous = windows->BuddyListView();
    windows->SetBuddyListView(view);

    windows->SendBuddyListMessage(&status);
    BMessage offlineDone(ICQ_OFFLINE_DONE);
    // The flag decides whether the contact list is included. Only the broadcast with true may
    // arrive, so the view should hold two codes for the three calls.
    windows->BroadcastMessage(&offlineDone, true);
    windows->BroadcastMessage(&offlineDone, false);
    ASSERT_TRUE(ProcessUntil([&] { return view->received.size() >= 2; }));
    // The wait above ends at the second message. These rounds give a wrongly delivered third one
    // time to arrive, which the exact comparison would then catch.
    ProcessEvents();
    EXPECT_EQ((std::vector<uint32>{BUDDY_MY_STATUS, ICQ_OFFLINE_DONE}), view->received);
    EXPECT_EQ(2, status.GetInt32("status", 0)) << "the caller's message changed";

    windows->SetBuddyListView(previous);
    window->Lock();
    window->Quit();
}

TEST_F(WindowManagerTest, MessagesForContactsWithoutWindowsAreDroppedUnlessTheyOpenOne) {
    struct Case {
        const char* name;
        uint32 what;
        int32 wtype;
        bool create;
    };
    // Three of the cases ask for a window to be created and must still get none, so the create
    // flag alone is not enough: the message code and the window type have to allow it too. The
    // remaining case is an ordinary message with the flag off.
    const Case dropped[] = {
        {"info reply without an info window", ICQ_USER_INFO, WTYPE_INFO, true},
        {"sent URL echo without a chat window", CHAT_URL_SENT, WTYPE_CHAT, true},
        {"message without create", ICQ_MESSAGE, WTYPE_CHAT, false},
        {"unknown kind", ICQ_MESSAGE, 7, true},
    };
    for (const Case& c : dropped) {
        SCOPED_TRACE(c.name);
        BMessage message(c.what);
        message.AddInt32("UIN", 100003);
        message.AddInt32("wtype", c.wtype);
        windows->ForwardIncomingMessage(&message, c.create);
        EXPECT_EQ(0, windows->CountUserWindows());
    }
    BMessage next(WINDOW_SWITCH_NEXT);
    windows->SwitchUserWindow(&next); // nothing to switch to
}

TEST_F(WindowManagerTest, AFirstMessageOpensOneChatWindowAndLaterOnesGoToIt) {
    BMessage message(ICQ_MESSAGE);
    message.AddInt32("FROM", 100003);
    message.AddInt32("UIN", 100003);
    message.AddInt32("wtype", WTYPE_CHAT);
    message.AddString("TEXT", "hello");
    windows->ForwardIncomingMessage(&message, true);
    ASSERT_EQ(1, windows->CountUserWindows());
    BWindow* chat = windows->FindUserWindow(100003, WTYPE_CHAT);
    ASSERT_NE(nullptr, chat);
    EXPECT_EQ(BRect(25, 25, 350, 280), chat->Frame());

    // The same message again must find the open window, so the count stays at one and the pointer
    // is unchanged.
    windows->ForwardIncomingMessage(&message, true);
    EXPECT_EQ(1, windows->CountUserWindows());
    EXPECT_EQ(chat, windows->FindUserWindow(100003, WTYPE_CHAT));

    // Closing reports the frame, which the next window of that contact gets.
    BMessage closed(WINDOW_USER_CLOSED);
    // The closing report spells this field in lower case, while the opening message uses "UIN".
    // BMessage field names are case-sensitive, so the two cannot be swapped.
    closed.AddInt32("uin", 100003);
    closed.AddInt32("wtype", WTYPE_CHAT);
    closed.AddRect("rect", BRect(100, 120, 425, 375));
    // The report is handed over directly while the window still exists. It stores the frame and
    // unregisters the window but does not end it, so the test quits the window itself afterwards.
    windows->UserWindowClosed(&closed);
    EXPECT_EQ(0, windows->CountUserWindows());
    BRect frame;
    ASSERT_TRUE(windows->FindWindowPosition(100003, frame));
    EXPECT_EQ(BRect(100, 120, 425, 375), frame);
    chat->Lock();
    chat->Quit();
    ProcessEvents();

    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", 100003);
    BWindow* again = windows->OpenUserWindow(&open);
    ASSERT_NE(nullptr, again);
    // The new window takes the reported frame and not the next cascade place. Opening the contact
    // once more returns this same window.
    EXPECT_EQ(BRect(100, 120, 425, 375), again->Frame());
    EXPECT_EQ(again, windows->OpenUserWindow(&open));
    windows->CloseAllIMWindows();
    EXPECT_EQ(0, windows->CountUserWindows());
    ProcessEvents();
}

TEST_F(WindowManagerTest, TheContactListWindowOpensOnceTopRightWithItsShortcuts) {
    windows->OpenBuddyList();
    BView* view = windows->BuddyListView();
    ASSERT_NE(nullptr, view);
    BWindow* window = view->Window();
    ASSERT_NE(nullptr, window);
    ProcessEvents();
    const BRect screen = BScreen().Frame();
    // The frame is 209 wide and ends 10 short of the screen's right edge, so its left edge is the
    // screen width less both.
    EXPECT_FLOAT_EQ(screen.Width() - 209 - 10, window->Frame().left);
    EXPECT_FLOAT_EQ(29, window->Frame().top);
    EXPECT_FLOAT_EQ(209, window->Frame().Width());
    EXPECT_EQ(window->Bounds(), view->Bounds());
    for (char key : {',', '.', '1', '2', '3', '4', '5', '6', '7'}) {
        EXPECT_TRUE(window->HasShortcut(key, B_COMMAND_KEY)) << key;
    }
    EXPECT_FALSE(window->HasShortcut('8', B_COMMAND_KEY));
    // Nobody is signed on yet: the contact list asked for the login window,
    // which opens centred on the screen, clear of the contact list.
    BWindow* login = windows->SignOnWindow();
    ASSERT_NE(nullptr, login);
    const BRect loginFrame = login->Frame();
    // The middle of the login window is compared with a tolerance of 1, since an odd size puts the
    // exact centre on a half pixel.
    EXPECT_NEAR(screen.Width() / 2, (loginFrame.left + loginFrame.right) / 2, 1);
    EXPECT_NEAR(screen.Height() / 2, (loginFrame.top + loginFrame.bottom) / 2, 1);
    EXPECT_FALSE(loginFrame.Intersects(window->Frame()));

    windows->OpenBuddyList();
    // An unchanged view pointer shows that the second call used the existing contact list and did
    // not make another.
    EXPECT_EQ(view, windows->BuddyListView()) << "a second contact list opened";

    windows->ToggleHidden();
    EXPECT_TRUE(window->IsMinimized());
    windows->ToggleHidden();
    EXPECT_FALSE(window->IsMinimized());

    // The view owns the manager: closing its window ends both.
    window->Lock();
    window->Quit();
    ProcessEvents();
    // The manager is already gone, so this keeps TearDown from deleting it twice. The windows
    // member is no longer valid from here on either.
    manager = nullptr;
}

namespace {

// A visible top-level window with a label holding `part`: an alert.
bool AlertShows(const std::string& part) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The search covers children at every depth, so it does not matter how the alert nests its
        // label. Hidden windows are skipped, so one that is already dismissed does not count.
        for (QLabel* label : top->findChildren<QLabel*>()) {
            if (top->isVisible() && label->text().toStdString().find(part) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// A positions save that fails (a file-size limit, which root cannot pass
// either) keeps the old file whole and tells the user, on standard error and
// in an alert with the path.
TEST_F(WindowManagerTest, AFailedPositionsSaveKeepsTheOldFileAndIsTold) {
    const std::string path = PositionsFile(4545);
    const std::string old = "100003\t1.000000\t2.000000\t3.000000\t4.000000\n";
    WriteAll(path, old);
    windows->SetProgramUser(4545);
    // Each of these ten lines takes 49 bytes, so the new content is at least 490 bytes and cannot
    // fit under the limit of 100 set below.
    for (uint32 uin = 100010; uin < 100020; ++uin) {
        windows->SetWindowPosition(uin, BRect(10, 20, 335, 275));
    }

    struct sigaction ignore = {}, previous = {};
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that the program can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    limit.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    testing::internal::CaptureStderr();
    windows->SaveWindowPositions();
    // The limit is lifted before the signal's old handling returns; the other way round, a write
    // in between could end the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();

    // The old content must be there byte for byte, so the failed save may neither cut the file nor
    // leave part of the new text in it.
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_NE(errors.find("Failed to write the window positions: " + path), std::string::npos)
        << errors;
    EXPECT_TRUE(ProcessUntil([&] { return AlertShows(path); }));
    // Saved at last, the file holds every frame.
    windows->SaveWindowPositions();
    // The failed save must not drop the frames from memory: the last of the ten, 100019, reaches
    // the file once the limit is gone.
    EXPECT_NE(ReadAll(path).find("100019\t"), std::string::npos);
}

// A settings folder that cannot be made is said at start, with the path and
// the reason; the program runs on without saving.
TEST_F(WindowManagerTest, ASettingsFolderThatCannotBeMadeIsToldAtStart) {
    const std::string blocked = zabo::test::MakeTempDir("blocked") + "/config";
    // A regular file stands where a directory is needed, so making a folder below it fails for
    // root as well.
    WriteAll(blocked, "a file where the settings directory should be");
    // The value is copied into a string because setenv may invalidate the storage that getenv
    // points to.
    const std::string saved = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    testing::internal::CaptureStderr();
    // This is a second manager beside the fixture's, whose folder was made earlier. The variable
    // is changed only around this constructor, so later tests see the usual place again.
    auto* second = new ZManager();
    const std::string errors = testing::internal::GetCapturedStderr();
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    std::string path;
    // The call returns the stored error and fills in the path, which is then looked for in both
    // the error output and the alert.
    EXPECT_NE(second->prefs->FolderProblem(&path), B_OK);
    EXPECT_NE(path.find("/config"), std::string::npos) << path;
    EXPECT_NE(errors.find(path), std::string::npos) << errors;
    EXPECT_TRUE(ProcessUntil([&] { return AlertShows(path); }));
    delete second;
    ProcessEvents();
}
