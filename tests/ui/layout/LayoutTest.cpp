// Every window the program opens, on Qt's offscreen platform at its default
// size, smaller and larger: no view reaches outside its parent's bounds, no
// two siblings cover each other, and each view's widget has exactly the
// pixels its frame names (a frame is inclusive: right - left + 1 wide).
#include <AppDefs.h>
#include <Message.h>
#include <View.h>
#include <Window.h>

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "TestEnvironment.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "AboutBox.h"
#include "AuthorizationWindow.h"
#include "BuddyList.h"
#include "Globals.h"
#include "HistoryWindow.h"
#include "InfoWindow.h"
#include "NotesEditor.h"
#include "PasswordChanger.h"
#include "PrefsWindow.h"
#include "SendURL.h"
#include "UpdateInfo.h"
#include "WindowManager.h"
#include "ZManager.h"

// fontconfig keeps a few allocations of its own past exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// The lambda runs while globals are initialised, before any test. Googletest takes ownership of
// the returned environment, so nothing here deletes it, and calls its SetUp once before the first
// test. That gives every window below an application object to rely on.
const auto* const kGui = testing::AddGlobalTestEnvironment([] {
    struct Gui : testing::Environment {
        void SetUp() override { zplatform::EnsureGuiApplication(); }
    };
    return new Gui;
}());

// Five rounds rather than one, because handling an event can post further ones that only a later
// round picks up. A round ends early when nothing is pending, so this settles the queue but does
// not wait for a condition.
void ProcessEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Gives for example "list" [0 0 99 49], with the edges in the order left, top, right, bottom. A
// view without a name shows as empty quotes, so a null name never reaches the stream.
std::string Describe(BView* view) {
    const BRect f = view->Frame();
    std::ostringstream out;
    out << '"' << (view->Name() ? view->Name() : "") << "\" [" << f.left << ' ' << f.top << ' '
        << f.right << ' ' << f.bottom << ']';
    return out.str();
}

// A dragger stands over the corner of its target's strip by design, and the
// contact list's info strip is one empty row that the list below is drawn over.
bool MayOverlap(BView* a, BView* b) {
    auto allowed = [](BView* v) {
        const std::string name = v->Name() ? v->Name() : "";
        return name == "_dragger_" || name == "BuddyListInfoView";
    };
    // One exempt view is enough to excuse the pair. The exemption covers overlaps only: such a
    // view must still lie within its parent and match its widget.
    return allowed(a) || allowed(b);
}

bool Overlap(BRect a, BRect b) {
    // Edges are inclusive, hence <= and not <. Frames spanning 0 to 99 and 100 to 199 are
    // neighbours, since 100 <= 99 fails, while 0 to 100 and 100 to 199 share column 100 and count
    // as overlapping.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The faults found under `view`, one line each.
void CheckTree(BView* view, const std::string& path, std::vector<std::string>& faults) {
    // Child frames are compared with the bounds and not with the parent's own frame, because both
    // are in the parent's coordinates. In a scrolled view the bounds do not start at 0.
    const BRect bounds = view->Bounds();
    const int32 count = view->CountChildren();
    for (int32 i = 0; i < count; ++i) {
        BView* child = view->ChildAt(i);
        // The skip comes before the recursive call, so a hidden child takes its whole subtree out
        // of the check.
        if (child->IsHidden(view)) {
            continue;
        }
        const BRect frame = child->Frame();
        const std::string where = path + " > " + Describe(child);
        if (frame.left < bounds.left || frame.top < bounds.top || frame.right > bounds.right ||
            frame.bottom > bounds.bottom) {
            faults.push_back(where + " lies outside its parent's bounds");
        }
        if (QWidget* widget = child->NativeWidget()) {
            // The widget covers the frame's pixels, edges included, in the
            // parent's scrolled coordinates.
            const QRect got = widget->geometry();
            // A QRect built from two points includes both corners, as a frame does: 10 to 109 is
            // 100 pixels wide. Subtracting the bounds' origin undoes scrolling, so a frame
            // starting at 50 in a parent scrolled to 30 must have its widget at 20.
            const QRect want(
                QPoint(qRound(frame.left - bounds.left), qRound(frame.top - bounds.top)),
                QPoint(qRound(frame.right - bounds.left), qRound(frame.bottom - bounds.top)));
            // Two empty rectangles can hold different corners and still both cover no pixels, so
            // they count as equal.
            if (got != want && !(want.isEmpty() && got.isEmpty())) {
                std::ostringstream out;
                out << where << " has its widget at (" << got.left() << ' ' << got.top() << ' '
                    << got.right() << ' ' << got.bottom() << ')';
                faults.push_back(out.str());
            }
        }
        // Starting at i + 1 looks at each pair of siblings once, and the earlier child's line
        // reports the overlap.
        for (int32 j = i + 1; j < count; ++j) {
            BView* other = view->ChildAt(j);
            if (!other->IsHidden(view) && !MayOverlap(child, other) &&
                Overlap(frame, other->Frame())) {
                faults.push_back(where + " overlaps " + Describe(other));
            }
        }
        // Passing the child's own path down makes a fault read as a chain from the window's title
        // to the view concerned. All levels append to the same list.
        CheckTree(child, where, faults);
    }
}

std::vector<std::string> Faults(BWindow* window) {
    std::vector<std::string> faults;
    // A failed lock is returned as a fault, because an empty list would read as a window that
    // passed.
    if (!window->Lock()) {
        return {"window could not be locked"};
    }
    // Starting at the first child's parent, when it has one, lets the window's top-level views be
    // checked against it and against each other. Otherwise the walk covers only what lies below
    // the first child. The window must have at least one child.
    CheckTree(window->ChildAt(0)->Parent() ? window->ChildAt(0)->Parent() : window->ChildAt(0),
              window->Title(), faults);
    window->Unlock();
    return faults;
}

class LayoutTest : public testing::Test {
protected:
    void SetUp() override {
        // The settings go before the manager is made, so that it cannot pick up what an earlier
        // test stored.
        std::filesystem::remove_all(zabo::test::TestHome() + "/.config/Zabo-ICQ");
        manager = new ZManager();
        windows = manager->windowManager;
    }
    void TearDown() override {
        delete manager;
        ProcessEvents();
    }

    // Checks the window at its size, then smaller and larger as far as its
    // limits let it, then closes it.
    void CheckAtThreeSizes(BWindow* window, const char* what) {
        // A fatal assertion in a helper leaves only the helper. The calling test goes on to its
        // next window, which is why Close accepts null.
        ASSERT_NE(nullptr, window) << what;
        if (window->Lock()) {
            if (window->IsHidden()) {
                window->Show();
            }
            window->Unlock();
        }
        ProcessEvents();
        // Taken once, after the window is shown, and used as the base for each size so that the
        // steps do not add up: a width of 300 becomes 300, 240 and then 500.
        const BRect original = window->Frame();
        // Only the sizes a user can give it: a fixed window keeps its size.
        const uint32 flags = window->Flags();
        // B_NOT_RESIZABLE fixes both directions, the other two flags one each. A window fixed only
        // in height still has its width changed by -60 and 200.
        const bool fixedH = flags & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE);
        const bool fixedV = flags & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE);
        const struct {
            const char* name;
            float dx, dy;
        } sizes[] = {{"default", 0, 0}, {"smaller", -60, -60}, {"larger", 200, 150}};
        for (const auto& size : sizes) {
            if (window->Lock()) {
                window->ResizeTo(original.Width() + (fixedH ? 0 : size.dx),
                                 original.Height() + (fixedV ? 0 : size.dy));
                window->Unlock();
            }
            ProcessEvents();
            // These failures are not fatal, so one run reports all the faults of a size and still
            // goes on to the remaining sizes.
            for (const std::string& fault : Faults(window)) {
                ADD_FAILURE() << what << " at its " << size.name << " size: " << fault;
            }
        }
    }
    void Close(BWindow* window) {
        if (window && window->Lock()) {
            // Quit must be called with the window locked and destroys it, so the caller's pointer
            // is dead afterwards.
            window->Quit();
        }
        ProcessEvents();
    }

    ZManager* manager = nullptr;
    WindowManager* windows = nullptr;
};

TEST_F(LayoutTest, ContactListAndLoginWindows) {
    windows->OpenBuddyList(nullptr);
    ProcessEvents();
    CheckAtThreeSizes(windows->BuddyListView()->Window(), "contact list");
    windows->OpenSignOnWindow(nullptr);
    ProcessEvents();
    CheckAtThreeSizes(windows->SignOnWindow(), "login window");
}

TEST_F(LayoutTest, ConversationWindows) {
    BWindow* chat = windows->MakeMessageWindow(400123, "Pal", false, 0);
    CheckAtThreeSizes(chat, "chat window");
    // Each window is closed before the next is made, so the windows of this test are never open
    // together.
    Close(chat);
    BWindow* url = new SendURLWindow(BRect(100, 100, 356, 258), 400123, "Pal", 0, manager);
    CheckAtThreeSizes(url, "send-URL window");
    Close(url);
    BWindow* notes = new NotesEditor(BRect(100, 100, 400, 300), 400123, "Pal", manager);
    CheckAtThreeSizes(notes, "notes editor");
    Close(notes);
    BWindow* auth = new AuthorizationWindow("Pal", 400123, "please add me", manager);
    CheckAtThreeSizes(auth, "authorization request");
    Close(auth);
    BWindow* history = new HistoryWindow(400123, 0, manager, 0);
    CheckAtThreeSizes(history, "history window");
    Close(history);
}

TEST_F(LayoutTest, DetailsAndSettingsWindows) {
    BWindow* info = windows->MakeInfoWindow(400123, "Pal", nullptr, 0);
    CheckAtThreeSizes(info, "user info window");
    Close(info);
    BWindow* details = new UpdateInfoWindow(BRect(100, 100, 430, 310), manager);
    CheckAtThreeSizes(details, "own-details editor");
    Close(details);
    BWindow* password = new PasswordChanger(BRect(100, 100, 330, 210), manager);
    CheckAtThreeSizes(password, "password changer");
    Close(password);
    windows->OpenPrefsWindow(true, nullptr, 0);
    // This window and the about box are fetched from the window manager after the call that opens
    // them. If one did not open, the null pointer fails the assertion in CheckAtThreeSizes.
    CheckAtThreeSizes(windows->PrefsWindowShown(), "preferences window");
    windows->DoAbout();
    CheckAtThreeSizes(windows->AboutBoxShown(), "about box");
}

} // namespace
