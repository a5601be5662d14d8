// Pictures of the search window (by name, filled in) and of the search
// results window with the rows of a finished search, signed on to a test
// server. search_screenshot FOLDER   saves search.png and results.png into FOLDER
// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include <Menu.h>
#include <MenuItem.h>
#include <TextControl.h>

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
#include "ResultsWindow.h"
#include "SearchForUser.h"
#include "ZManager.h"

using namespace directory_test;

namespace {

// Settles first and locks afterwards, so that messages queued by the caller get a chance to be
// handled before the picture is taken.
void Grab(BWindow* window, const std::string& path) {
    contacts_test::Settle();
    window->Lock();
    window->NativeWidget()->grab().save(QString::fromStdString(path));
    window->Unlock();
    std::printf("%s\n", path.c_str());
}

// Polls for an open window of type T and returns the first in the list. The result stays nullptr
// when WaitUntil gives up before one appears.
template <typename T> T* WaitForWindow() {
    T* found = nullptr;
    contacts_test::WaitUntil([&] {
        auto open = contacts_test::OpenWindowsOf<T>();
        found = open.empty() ? nullptr : open[0];
        return found != nullptr;
    });
    return found;
}

void AddAccount(Program& program, uint32 uin, const char* nick, const char* first, const char* last,
                const char* email, bool auth) {
    icqtest::Account a;
    a.uin = uin;
    a.password = "x";
    a.nick = nick;
    a.first = first;
    a.last = last;
    a.email = email;
    a.authRequired = auth;
    program.server.AddAccount(a);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: search_screenshot FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    // mkdtemp replaces the six X in place, so the template must end in them and sit in a writable
    // buffer. Afterwards home holds the name of the folder it made.
    std::string home = (std::filesystem::temp_directory_path() / "zabo-shot-XXXXXX").string();
    if (!mkdtemp(home.data())) {
        return 2;
    }
    std::filesystem::create_directories(home + "/.config");
    // These variables have to be set before Program is constructed, so that whatever looks them up
    // during start-up finds the temporary folder and not the user's own settings.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    // Becomes 0 once both pictures have been taken. A failed sign-on leaves it at 1, while a wrong
    // call or a failed mkdtemp returns 2.
    int status = 1;
    {
        Program program;
        // Two of these three have the first name Petra, so the search for "petra" below can list
        // them while Piotr stays out.
        AddAccount(program, 960010, "Petrov", "Piotr", "Lang", "piotr@example.net", false);
        AddAccount(program, 960011, "Lena", "Petra", "Berg", "lena@example.org", true);
        AddAccount(program, 960012, "PetraK", "Petra", "Kowalska-Wisniewska",
                   "petra.kowalska-wisniewska@example.pl", false);
        if (program.SignOn()) {
            program.window->Lock();
            program.view->ActionsMenu()->ItemAt(0)->Invoke();
            program.window->Unlock();
            auto* search = WaitForWindow<SearchUserWindow>();
            search->PostMessage(SEARCH_BY_NAME);
            // The window starts in UIN mode with its name fields disabled. Settling lets it handle
            // the mode change before FIRST is filled in.
            contacts_test::Settle();
            search->Lock();
            static_cast<BTextControl*>(search->FindView("FIRST"))->SetText("petra");
            search->Unlock();
            Grab(search, out + "/search.png");
            search->PostMessage(SEARCH_START);
            auto* results = WaitForWindow<SearchResultsWindow>();
            // The lock is taken anew for each poll and released in between, which leaves the
            // window free to take in results while this waits.
            contacts_test::WaitUntil([&] {
                results->Lock();
                const bool done = !results->Status()->IsSearching();
                results->Unlock();
                return done;
            });
            results->Lock();
            // Rows count from 0, so this is the second one. The false replaces the selection and
            // does not extend it.
            results->Results()->List()->Select(1, false);
            results->Unlock();
            contacts_test::Settle();
            Grab(results, out + "/results.png");
            status = 0;
        }
    }
    // _Exit runs no static destructors or exit handlers. Program is already gone by then, since
    // the block above ends its lifetime.
    std::_Exit(status);
}
