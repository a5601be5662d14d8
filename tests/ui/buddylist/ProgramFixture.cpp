/*
 * Brings up the program for one test at a time: a loopback server with four accounts and one bot,
 * then a manager whose settings point at that server, then the contact list window. Tests run on
 * the GUI thread, so nothing moves on until they pump the event loop through Settle or RunUntil.
 * SignOn depends on SetUp having stored the manager. TearDown closes the windows before it stops
 * the server, and skips whatever a test has already set to null.
 */
#include "ProgramFixture.h"

#include <Autolock.h>
#include <OutlineListView.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "BuddyList.h"
#include "BuddyListView.h"
#include "Globals.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestEnvironment.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "protoICQ.h"

// Qt after the protocol library: its "signals" keyword would clash with sigc++.
#include <QApplication>
#include <QElapsedTimer>

// fontconfig keeps a few allocations of its own past exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace buddylist_test {

namespace {

// QApplication keeps references to argc and argv for its whole life, so they are static rather
// than locals. The first call builds the single instance and later tests reuse it.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "buddylist_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

icqtest::Account MakeAccount(uint32 uin, const char* password, const char* nick) {
    icqtest::Account account;
    account.uin = uin;
    account.password = password;
    account.nick = nick;
    return account;
}

} // namespace

void Settle() {
    // Handling one event can queue another, hence several passes, each limited to about 20 ms.
    // This proves nothing about work still under way elsewhere; wait for a definite condition with
    // RunUntil.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events, and one met during the last pass still counts.
    while (!done()) {
        if (timer.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void ContactListWindowTest::SetUp() {
    EnsureApplication();
    server.AddAccount(MakeAccount(kUser, kPassword, "Tester"));
    server.AddAccount(MakeAccount(kOnlineBot, "x", "Robo"));
    server.AddAccount(MakeAccount(kOfflinePal, "x", "Quiet"));
    server.AddAccount(MakeAccount(kLateFriend, "late", "Late"));
    icqtest::Bot bot;
    bot.uin = kOnlineBot;
    bot.status = icqtest::status::kAway;
    bot.awayMessage = kBotAwayMessage;
    server.AddBot(bot);
    // Port 0 lets the system pick a free port, which server.Port() reports below. A failure here
    // leaves manager and window null, and TearDown checks for that.
    ASSERT_TRUE(server.Start(0));

    // A fresh settings folder for every test.
    std::remove(ContactsFile().c_str());
    manager = new ZManager();
    // Host and port are stored before the window is opened, so code started by OpenBuddyList
    // already finds the test server in the settings.
    manager->prefs->WriteString("icq_host", "127.0.0.1", true);
    manager->prefs->WriteInt32("icq_port", server.Port(), true);
    manager->windowManager->OpenBuddyList(nullptr);
    view = static_cast<BuddyList*>(manager->windowManager->BuddyListView());
    ASSERT_NE(view, nullptr);
    window = static_cast<BuddyWindow*>(view->Window());
    Settle();
}

void ContactListWindowTest::TearDown() {
    // The login window goes first: it finishes quitting on a later turn of
    // the event loop and tells the window manager as it goes.
    if (manager) {
        manager->windowManager->CloseSignOnWindow(true);
    }
    Settle();
    // Quit must be called with the window locked and destroys the window, so no Unlock follows.
    // The view goes with the window, and the manager with the view.
    if (window && window->Lock()) {
        window->Quit();
    }
    Settle();
    server.Stop();
}

std::string ContactListWindowTest::SettingsFolder() {
    return zabo::test::TestHome() + "/.config/Zabo-ICQ";
}

std::string ContactListWindowTest::ContactsFile() {
    return SettingsFolder() + "/user-" + std::to_string(kUser);
}

std::string ContactListWindowTest::ReadContactsFile() {
    std::ifstream in(ContactsFile());
    std::stringstream contents;
    // A missing file gives an empty string, the same as an empty file.
    contents << in.rdbuf();
    return contents.str();
}

void ContactListWindowTest::WriteContactsFile(const std::string& contents) {
    // mkdir makes one level at a time, so the parent comes first. The results are ignored because
    // the folders may already exist.
    mkdir((zabo::test::TestHome() + "/.config").c_str(), 0700);
    mkdir(SettingsFolder().c_str(), 0700);
    std::ofstream out(ContactsFile(), std::ios::trunc);
    out << contents;
}

bool ContactListWindowTest::SignOn(const char* password) {
    manager->protocolManager->SetProgramUser(kUser);
    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kUser));
    login.AddString("PASSWORD", password);
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", server.Port());
    // Posting only queues the command; the wait below makes SignOn synchronous. False means the
    // sign-on did not complete within 10 s.
    manager->icq->PostMessage(&login);
    // The server counts the user signed on a moment after the client does;
    // messages it is asked to deliver before then go nowhere.
    return RunUntil([this] { return manager->loggedIn && server.IsOnline(kUser); });
}

std::vector<uint32> ContactListWindowTest::RowsUnder(const char* group) {
    std::vector<uint32> rows;
    BOutlineListView* list = view->ListContainer()->List();
    WindowLock lock(window);
    bool inGroup = false;
    // The full list includes rows hidden under collapsed groups, which CountItems would leave out.
    for (int32 i = 0; i < list->FullListCountItems(); i++) {
        BListItem* item = list->FullListItemAt(i);
        if (auto* header = dynamic_cast<GroupItem*>(item)) {
            // Each group row switches the flag, so a group runs until the next group row. With
            // rows A, 300002, B, 300003, asking for B gives only 300003; an unknown title gives an
            // empty vector.
            inGroup = std::string(header->Title()) == group;
        } else if (auto* person = dynamic_cast<PeopleItem*>(item); person && inGroup) {
            rows.push_back(person->GetUIN());
        }
    }
    return rows;
}

int32 ContactListWindowTest::RowOf(uint32 uin) {
    BOutlineListView* list = view->ListContainer()->List();
    // Counts visible rows only, as ItemFrame expects, so a contact inside a collapsed group yields
    // -1.
    for (int32 i = 0; i < list->CountItems(); i++) {
        auto* person = dynamic_cast<PeopleItem*>(list->ItemAt(i));
        if (person && person->GetUIN() == uin) {
            return i;
        }
    }
    return -1;
}

} // namespace buddylist_test
