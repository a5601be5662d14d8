// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include "DirectoryFixture.h"

#include <UTF8.h>
#include <Window.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "BuddyList.h"
#include "ContactsTestSupport.h"
#include "Globals.h"
#include "MiscStuff.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace directory_test {

icqtest::Account UserAccount() {
    icqtest::Account a;
    a.uin = kUser;
    a.password = kPassword;
    a.nick = "Tester";
    a.first = "Tess";
    a.last = "Ter";
    a.email = "tess@example.org";
    a.city = "Bonn";
    a.homepage = "http://tess.example.org";
    a.about = "Published before";
    a.country = 49;
    a.age = 40;
    a.sex = 1;
    return a;
}

icqtest::Account PalAccount() {
    icqtest::Account a;
    a.uin = kPal;
    a.password = "pal";
    a.nick = "Pal";
    a.first = "Petra";
    a.last = "Lang";
    a.email = "petra@example.org";
    a.city = "Hamburg";
    a.state = "HH";
    a.zip = "20095";
    a.phone = "+49 40 1234";
    a.homepage = "http://petra.example.org";
    a.about = "First line\r\nSecond line";
    a.country = 49;
    a.age = 31;
    a.sex = 1;
    a.authRequired = true;
    // Offsets count half hours with the sign reversed: -2 is two half hours east of Greenwich.
    a.timezone = -2; // GMT+1
    return a;
}

// The texts are raw KOI8-R bytes, one per letter, so the four-letter nickname takes four bytes.
// They read correctly only if the contact is set to that encoding, as Program does in the contact
// list file.
icqtest::Account IvanAccount() {
    icqtest::Account a;
    a.uin = kIvan;
    a.password = "ivan";
    a.nick = "\xe9\xd7\xc1\xce";         // Иван in KOI8-R
    a.last = "\xf0\xc5\xd4\xd2\xcf\xd7"; // Петров
    a.city = "\xed\xcf\xd3\xcb\xd7\xc1"; // Москва
    a.country = 7;
    return a;
}

// ---- The second session ------------------------------------------------------------------------

void Collector::MessageReceived(BMessage* message) {
    // Runs in the looper's thread while WaitFor reads from the caller's, hence the lock. The
    // looper disposes of the message after this call, so a copy is kept.
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(std::make_unique<BMessage>(*message));
}

// Takes out the oldest report with that code and leaves the others queued. With A, B, A waiting,
// two calls for A return the first and third, and B is still there for a later call.
std::unique_ptr<BMessage> Collector::WaitFor(uint32 what) {
    std::unique_ptr<BMessage> found;
    contacts_test::WaitUntil([&] {
        // Held for one search only; keeping it across the whole wait would block MessageReceived
        // and the report could never arrive.
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = reports.begin(); it != reports.end(); ++it) {
            if ((*it)->what == what) {
                found = std::move(*it);
                reports.erase(it);
                return true;
            }
        }
        return false;
    });
    return found;
}

Watcher::Watcher(uint16 port)
    : reports(new Collector), looper(new BLooper("watcher")), icq(new protoICQ(nullptr)) {
    // The handler is attached, the looper running and the target set before the login is posted,
    // so the reports of the sign-on itself are collected too.
    looper->AddHandler(reports);
    looper->Run();
    icq->SetTarget(reports, looper);
    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kWatcher));
    login.AddString("PASSWORD", "watch");
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", port);
    icq->PostMessage(&login);
}

// The session goes first, so that it no longer has a target to report to when the looper ends.
// Quit needs the looper locked and deletes it, so neither pointer may be used afterwards. The
// collector is detached before that and deleted here, last.
Watcher::~Watcher() {
    icq->Lock();
    icq->Quit();
    looper->Lock();
    looper->RemoveHandler(reports);
    looper->Quit();
    delete reports;
}

void Watcher::Post(BMessage& message) {
    icq->PostMessage(&message);
}

// ---- The program -------------------------------------------------------------------------------

Program::Program() {
    contacts_test::EnsureApplication();
    server.AddAccount(UserAccount());
    server.AddAccount(PalAccount());
    server.AddAccount(IvanAccount());
    icqtest::Account stranger;
    stranger.uin = kStranger;
    stranger.password = "x";
    stranger.nick = "Stranger";
    server.AddAccount(stranger);
    icqtest::Account watcher;
    watcher.uin = kWatcher;
    watcher.password = "watch";
    watcher.nick = "Watcher";
    server.AddAccount(watcher);
    icqtest::Account nameless;
    nameless.uin = kNameless;
    nameless.password = "x";
    nameless.first = "Nora";
    server.AddAccount(nameless);
    // Port 0 lets the system pick a free port, so the number is known only from here on and is
    // read back with Port() for the preferences and logins.
    server.Start(0);

    // A fresh contact list: Pal in the default encoding, Ivan in KOI8-R.
    mkdir(SettingsFolder().c_str(), 0700);
    // Each line is an encoding mark, the UIN, a tab and the nickname, as in "O960002", tab, "Pal".
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the manager is built.
    std::ofstream(ContactsFile(), std::ios::trunc)
        << "O" << kPal << "\tPal\n"
        << TranslateFromEncoding(B_KOI8R_CONVERSION) << kIvan << "\tIvan\n"
        << "O" << kNameless << "\tNameless\n";
    manager = new ZManager();
    manager->prefs->WriteString("icq_host", "127.0.0.1", true);
    manager->prefs->WriteInt32("icq_port", server.Port(), true);
    manager->windowManager->OpenBuddyList(nullptr);
    view = static_cast<BuddyList*>(manager->windowManager->BuddyListView());
    window = view ? view->Window() : nullptr;
    contacts_test::Settle();
}

// The contact list window is left for last because its view owns the manager, which other windows
// may still need while closing. Settling between the steps lets each round of closing finish. The
// contact file is removed at the end, along with anything written to it during the shutdown.
Program::~Program() {
    if (manager) {
        manager->windowManager->CloseSignOnWindow(true);
    }
    contacts_test::Settle();
    for (BWindow* open : contacts_test::OpenWindows()) {
        // Quit must be called with the window locked; a window that can no longer be locked is
        // passed over.
        if (open != window && open->Lock()) {
            open->Quit();
        }
    }
    contacts_test::Settle();
    if (window && window->Lock()) {
        window->Quit();
    }
    contacts_test::Settle();
    server.Stop();
    std::remove(ContactsFile().c_str());
}

std::string Program::SettingsFolder() const {
    return contacts_test::SettingsFolder();
}

std::string Program::ContactsFile() const {
    return SettingsFolder() + "/user-" + std::to_string(kUser);
}

// Returns false if the wait runs out, as with a password the server does not accept. Both sides
// are checked, because the program and the server learn of the sign-on at different moments.
bool Program::SignOn(const char* password) {
    manager->protocolManager->SetProgramUser(kUser);
    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kUser));
    login.AddString("PASSWORD", password);
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", server.Port());
    manager->icq->PostMessage(&login);
    // Signed on once the own details have come (they name the own UIN).
    return contacts_test::WaitUntil(
        [this] { return manager->loggedIn && manager->ownUin == kUser && server.IsOnline(kUser); });
}

// The request goes through the contact list, not straight to the session. Waiting for the server
// to drop the user as well keeps a following SignOn from mistaking the old connection for the new
// one.
bool Program::SignOff() {
    BMessage logout(BUDDY_LOGOUT);
    manager->windowManager->SendBuddyListMessage(&logout);
    return contacts_test::WaitUntil(
        [this] { return !manager->loggedIn && !server.IsOnline(kUser); });
}

} // namespace directory_test
