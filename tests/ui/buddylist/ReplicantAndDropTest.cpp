// The contact list view as a replicant, the window's close paths, and web
// bookmarks dragged onto the list.
#include "ProgramFixture.h"

#include <Entry.h>
#include <File.h>
#include <Node.h>
#include <NodeInfo.h>
#include <OutlineListView.h>
#include <TrayFacility.h>

#include <fstream>

#include "BuddyList.h"
#include "BuddyListStatusView.h"
#include "BuddyListView.h"
#include "Globals.h"
#include "InterfacePrivate.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestEnvironment.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace buddylist_test {
namespace {

const char* kBookmarkType = "application/x-vnd.Be-bookmark";

// A file in the test's folder, with a stored MIME type or none, as a "refs" drop.
BMessage FileDrop(const char* mimeType, const char* extension = ".url") {
    // The counter gives each call its own file name (link0.url, link1.url), so cases built side by
    // side never share a file or its stored type.
    static int counter = 0;
    const std::string path =
        zabo::test::MakeTempDir("drop") + "/link" + std::to_string(counter++) + extension;
    // The temporary stream closes at the end of this statement, so the contents are written before
    // the node is opened below.
    std::ofstream(path) << "[InternetShortcut]\nURL=http://example.org/\n";
    if (mimeType) {
        BNode node(path.c_str());
        BNodeInfo(&node).SetType(mimeType);
    }
    entry_ref ref;
    get_ref_for_path(path.c_str(), &ref);
    BMessage drop(B_SIMPLE_DATA);
    drop.AddRef("refs", &ref);
    return drop;
}

// A null argument leaves its fields out of the message altogether, which differs from adding an
// empty string.
BMessage BrowserDrop(const char* fileTypes, const char* url) {
    BMessage drop(B_SIMPLE_DATA);
    if (fileTypes) {
        drop.AddString("be:filetypes", fileTypes);
    }
    if (url) {
        drop.AddString("be:url", url);
        drop.AddString("be:title", "Example");
    }
    return drop;
}

} // namespace

// Asks about each message twice: as a drag passing over (second argument false) and as a finished
// drop (true). The answers differ only for the browser bookmark without a URL, which is accepted
// while dragging but refused on the drop.
TEST(BookmarkTest, DragsAndDropsAreRecognisedByTypeAndURL) {
    struct Case {
        const char* name;
        BMessage message;
        bool whileDragging;
        bool onDrop;
    };
    BMessage notData = BrowserDrop(kBookmarkType, "http://example.org/");
    // The fields match the accepted browser bookmark, so only the message code can cause the
    // refusal.
    notData.what = B_MOUSE_DOWN;
    BMessage missingFile(B_SIMPLE_DATA);
    entry_ref gone;
    // A ref can be made for a name that does not exist yet, so this one is well formed but leads
    // to no file.
    get_ref_for_path((zabo::test::TestHome() + "/no-such-link").c_str(), &gone);
    missingFile.AddRef("refs", &gone);
    const Case cases[] = {
        {"browser bookmark", BrowserDrop(kBookmarkType, "http://example.org/"), true, true},
        {"browser bookmark without URL", BrowserDrop(kBookmarkType, nullptr), true, false},
        {"other browser data", BrowserDrop("text/plain", "http://example.org/"), false, false},
        {"bookmark file", FileDrop(kBookmarkType), true, true},
        {"text file", FileDrop("text/plain"), false, false},
        {"link file typed by its name", FileDrop(nullptr), true, true},
        {"text file typed by its name", FileDrop(nullptr, ".txt"), false, false},
        {"missing file", missingFile, false, false},
        {"not a drop", notData, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBookmarkMessage(&c.message, false), c.whileDragging) << c.name;
        EXPECT_EQ(IsBookmarkMessage(&c.message, true), c.onDrop) << c.name;
    }
    EXPECT_FALSE(IsBookmarkMessage(nullptr, false));
}

TEST_F(ContactListWindowTest, ABookmarkDroppedOnAContactOpensAFilledSendURLWindow) {
    // The contacts are written before the user is made current, so the list fills from the file
    // and RowOf can find Quiet without any sign-on.
    WriteContactsFile("O300002\tRobo\nO300003\tQuiet\n");
    manager->protocolManager->SetProgramUser(kUser);
    Settle();
    ClickableListView* list = view->ListContainer()->List();
    // The message is taken by value, so the drop point goes into a copy and the const case table
    // stays unchanged.
    auto dropAt = [&](BMessage drop, int32 row, bool withPoint) {
        if (withPoint) {
            const BRect frame = list->ItemFrame(row);
            // Aims at the middle of the row, in screen coordinates. A row with top 40 and height
            // 18 gives y = 49 in the list before conversion.
            drop.AddPoint("_drop_point_",
                          list->ConvertToScreen(BPoint(20, frame.top + frame.Height() / 2)));
        }
        // The handler is called directly instead of through the window's message loop, so the lock
        // has to be taken here.
        WindowLock lock(window);
        list->MessageReceived(&drop);
    };
    struct Case {
        const char* name;
        BMessage drop;
        int32 row; // -1: the row of Quiet
        bool withPoint;
        // A running total of open windows, not a count per case: nothing is closed between cases,
        // so the last two expect 1 and then 2. Reordering or inserting cases changes these
        // numbers.
        int32 windows;
    };
    const Case cases[] = {
        {"no drop point", BrowserDrop(kBookmarkType, "http://example.org/"), -1, false, 0},
        {"on a group row", BrowserDrop(kBookmarkType, "http://example.org/"), 0, true, 0},
        {"without a URL", BrowserDrop(kBookmarkType, nullptr), -1, true, 0},
        {"on a contact", BrowserDrop(kBookmarkType, "http://example.org/"), -1, true, 1},
        {"a bookmark file on a contact", FileDrop(kBookmarkType), -1, true, 2},
    };
    for (const Case& c : cases) {
        // Quiet's row is looked up afresh for each case, just before the drop, instead of being
        // fixed in the table.
        dropAt(c.drop, c.row < 0 ? RowOf(kOfflinePal) : c.row, c.withPoint);
        Settle();
        EXPECT_EQ(manager->windowManager->CountGeneralWindows(), c.windows) << c.name;
    }
    manager->windowManager->CloseAllGeneralWindows();
    Settle();
}

TEST_F(ContactListWindowTest, ArchivesAndComesBackAsAReplicantWithServicesOfItsOwn) {
    // A tray for the icon to go to.
    zplatform::TrayFacility tray(zplatform::TrayFacility::kNoTrayIcon);
    // The global instance now points at a local object. trayReset is declared after tray and so is
    // destroyed first, which clears the pointer while tray still exists, even when an ASSERT
    // leaves the test early.
    zplatform::TrayFacility::SetInstance(&tray);
    struct TrayReset {
        ~TrayReset() { zplatform::TrayFacility::SetInstance(nullptr); }
    } trayReset;
    BMessage archive;
    ASSERT_EQ(view->Archive(&archive), B_OK);
    const char* addOn = nullptr;
    BRect bounds;
    // Starts as true so that the check below passes only if the archive really supplied false.
    bool loggedIn = true;
    EXPECT_EQ(archive.FindString("add_on", &addOn), B_OK);
    EXPECT_STREQ(addOn, APP_SIGNATURE);
    EXPECT_EQ(archive.FindRect("buddy_bounds", &bounds), B_OK);
    EXPECT_EQ(bounds, view->Bounds());
    EXPECT_EQ(archive.FindBool("logged_in", &loggedIn), B_OK);
    EXPECT_FALSE(loggedIn);
    EXPECT_FALSE(archive.HasMessage("_views")); // the replicant builds its own children

    // Works on a copy, because the untouched archive is needed for the real instantiation below.
    // Only the class name differs, so that alone must make Instantiate return null.
    BMessage wrong(archive);
    wrong.RemoveName("class");
    wrong.AddString("class", "BView");
    EXPECT_EQ(BuddyList::Instantiate(&wrong), nullptr);

    // The replicant runs a client of its own: its own services, and, since
    // nobody is signed on there, its own login window.
    auto* replicant = dynamic_cast<BuddyList*>(instantiate_object(&archive));
    ASSERT_NE(replicant, nullptr);
    ASSERT_NE(replicant->Manager(), manager);
    EXPECT_TRUE(replicant->IsReplicant());
    EXPECT_FALSE(replicant->Manager()->loggedIn);

    auto* host = new BWindow(BRect(50, 50, 250, 350), "host", B_TITLED_WINDOW, 0);
    // The host window takes ownership of the replicant, so quitting the host at the end deletes
    // the replicant too.
    host->AddChild(replicant);
    host->Show();
    Settle();
    BWindow* replicantLogin = replicant->Manager()->windowManager->SignOnWindow();
    EXPECT_NE(replicantLogin, nullptr);
    EXPECT_NE(replicantLogin, manager->windowManager->SignOnWindow());

    // Settings reloaded: the replicant keeps its hands off the tray icon and
    // the workspaces, but takes the encoding; the window's own view does both.
    manager->protocolManager->SetProgramUser(kUser);
    manager->prefs->WriteInt32("def_encoding", 0, false);
    Settle();
    // The replicant's manager has a preferences object of its own, so the encoding written through
    // the window's manager reaches it only when it loads the user's settings itself.
    replicant->Manager()->prefs->LoadUserFile(kUser);
    BMessage reload(PREFS_RELOAD);
    // Each view gets the reload through its own window's loop, so the checks have to wait for the
    // Settle below.
    host->PostMessage(&reload, replicant);
    window->PostMessage(&reload, view);
    Settle();
    EXPECT_EQ(replicant->Manager()->defaultEncoding, 0u);
    EXPECT_FALSE(replicant->Manager()->deskbarIconShown);
    EXPECT_EQ(manager->defaultEncoding, 0u);
    EXPECT_TRUE(manager->deskbarIconShown); // "gm_di" is on by default

    // Its login window goes before its manager does.
    replicant->Manager()->windowManager->CloseSignOnWindow(true);
    Settle();
    // Quit needs the lock and gives it up by destroying the window, so there is no Unlock.
    if (host->Lock()) {
        host->Quit();
    }
    Settle();
}

TEST_F(ContactListWindowTest, AQuitRequestWithKillappFalseClosesOnlyTheWindow) {
    BMessage close(B_QUIT_REQUESTED);
    close.AddBool("killapp", false);
    // The login window is closed here because the manager will be gone by the time TearDown runs.
    manager->windowManager->CloseSignOnWindow(true);
    Settle();
    // Read now, since the window no longer exists when the saved rectangle is compared.
    const BRect frame = window->Frame();
    window->PostMessage(&close);
    // A copy of the pointer for the wait, used only as a value to look up and never dereferenced
    // once the window may be gone.
    BWindow* closing = window;
    // If the window does not close in time, the test ends here with window and manager still set,
    // so TearDown closes them as usual.
    ASSERT_TRUE(RunUntil([closing] { return !zplatform::IsLiveWindow(closing); }));
    // A fresh preferences object shows that the frame was really stored, as the manager's own is
    // gone. The default is an empty BRect, so a missing entry would not match the frame.
    ZPreferences prefs;
    EXPECT_EQ(prefs.ReadRect("blrect", BRect(), true), frame);
    // Gone with its view and the manager.
    window = nullptr;
    // With both pointers null, TearDown skips closing the windows and just runs the event loop and
    // stops the server.
    manager = nullptr;
}

} // namespace buddylist_test
