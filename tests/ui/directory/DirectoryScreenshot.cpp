// Pictures of the user info window's three tabs, the own-details editor, the
// password changer and the notes editor, signed on to a test server.
// directory_screenshot FOLDER   saves info-waiting.png, info-1.png ... into FOLDER and quits

// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include <Menu.h>
#include <MenuItem.h>
#include <TabView.h>
#include <TextControl.h>
#include <TextView.h>

#include <QApplication>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BuddyList.h"
#include "ContactsTestSupport.h"
#include "DirectoryFixture.h"
#include "Globals.h"
#include "InfoWindow.h"
#include "NotesEditor.h"
#include "PasswordChanger.h"
#include "UpdateInfo.h"
#include "WindowManager.h"
#include "ZManager.h"

using namespace directory_test;

namespace {

// Settles before taking the lock, so that drawing still under way can finish, then keeps the
// window locked while its Qt widget is rendered and saved. Qt picks the image format from the
// file's extension, here .png.
void Grab(BWindow* window, const std::string& path) {
    contacts_test::Settle();
    window->Lock();
    window->NativeWidget()->grab().save(QString::fromStdString(path));
    window->Unlock();
    std::printf("%s\n", path.c_str());
}

// The index counts from 0. The cast is unchecked, so the window must hold a BTabView named
// "tab_view".
void SelectTab(BWindow* window, int index) {
    window->Lock();
    static_cast<BTabView*>(window->FindView("tab_view"))->Select(index);
    window->Unlock();
}

// Polls until a window of type T is open and returns the first one found, or null if the wait ends
// without one. An older T that is still open would be returned too, so close it before asking for
// a new one.
template <typename T> T* WaitForWindow() {
    T* found = nullptr;
    contacts_test::WaitUntil([&] {
        auto open = contacts_test::OpenWindowsOf<T>();
        found = open.empty() ? nullptr : open[0];
        return found != nullptr;
    });
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: directory_screenshot FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    std::string home = (std::filesystem::temp_directory_path() / "zabo-shot-XXXXXX").string();
    // mkdtemp writes the folder's real name over the six X's in place, so home holds the created
    // path afterwards.
    if (!mkdtemp(home.data())) {
        return 2;
    }
    std::filesystem::create_directories(home + "/.config");
    // Must come before Program is constructed, so that what it looks up through these variables
    // lies in the temporary folder.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    // Stays 1 unless the whole run below succeeds, so a failed sign-on is reported to the caller.
    int status = 1;
    {
        // Lives in a block of its own, so that it is destroyed before the folder is removed below.
        Program program;
        if (program.SignOn()) {
            // Still waiting: the session holds its replies back meanwhile.
            program.manager->icq->LockClient();
            BMessage waiting(WINDOW_OPEN_USER);
            waiting.AddInt32("UIN", static_cast<int32>(kStranger));
            waiting.AddInt32("wtype", WTYPE_INFO);
            program.manager->windowManager->SendBuddyListMessage(&waiting);
            auto* pending = WaitForWindow<InfoWindow>();
            // Has to be taken before UnlockClient(), after which the replies may fill the window.
            Grab(pending, out + "/info-waiting.png");
            program.manager->icq->UnlockClient();
            pending->PostMessage(WINDOW_CLOSE);
            // Without this wait, the next WaitForWindow<InfoWindow>() could pick up the window
            // that is closing.
            contacts_test::WaitUntil(
                [] { return contacts_test::OpenWindowsOf<InfoWindow>().empty(); });

            BMessage open(WINDOW_OPEN_USER);
            open.AddInt32("UIN", static_cast<int32>(kPal));
            open.AddInt32("wtype", WTYPE_INFO);
            open.AddString("nick", "Pal");
            program.manager->windowManager->SendBuddyListMessage(&open);
            auto* info = WaitForWindow<InfoWindow>();
            contacts_test::WaitUntil([&] {
                info->Lock();
                // The spinner leaves the window once the details are complete. The lock is taken
                // afresh for each look, leaving the window free to handle the replies in between.
                const bool done = info->FindView("spinner") == nullptr;
                info->Unlock();
                return done;
            });
            for (int tab = 0; tab < 3; ++tab) {
                SelectTab(info, tab);
                // Files count from 1: tab 0 becomes info-1.png, tab 2 info-3.png.
                Grab(info, out + "/info-" + std::to_string(tab + 1) + ".png");
            }
            info->PostMessage(INFO_OPEN_NOTES);
            auto* notes = WaitForWindow<NotesEditor>();
            notes->Lock();
            notes->NotesView()->SetText("Met at the conference.\nLikes chess.");
            notes->Unlock();
            Grab(notes, out + "/notes.png");

            program.window->Lock();
            program.view->ActionsMenu()->ItemAt(kMenuUpdateInfo)->Invoke();
            program.window->Unlock();
            auto* editor = WaitForWindow<UpdateInfoWindow>();
            contacts_test::WaitUntil([&] { return editor->HasDetails(); });
            for (int tab = 0; tab < 3; ++tab) {
                SelectTab(editor, tab);
                Grab(editor, out + "/own-details-" + std::to_string(tab + 1) + ".png");
            }
            program.window->Lock();
            program.view->ActionsMenu()->ItemAt(kMenuChangePassword)->Invoke();
            program.window->Unlock();
            Grab(WaitForWindow<PasswordChanger>(), out + "/password.png");
            status = 0;
        }
    }
    // Reached after a failed sign-on as well, so the folder goes either way.
    std::filesystem::remove_all(home);
    return status;
}
