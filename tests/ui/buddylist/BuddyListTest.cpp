// The contact list window as the program runs it: signed on to the loopback
// test server, driven by the session's real reports and by real mouse input.
#include "ProgramFixture.h"

#include <Autolock.h>
#include <InputState.h>
#include <Looper.h>
#include <Menu.h>
#include <MenuItem.h>
#include <OutlineListView.h>
#include <PopUpMenu.h>

#include <mutex>

#include "BuddyList.h"
#include "BuddyListStatusView.h"
#include "BuddyListView.h"
#include "Globals.h"
#include "History.h"
#include "Locale.h"
#include "MiscStuff.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "classSoundMaster.h"
#include "protoICQ.h"

// Qt after the protocol library: its "signals" keyword would clash with sigc++.
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

namespace buddylist_test {
namespace {

const char* kContacts = "O300002\tRobo\nO300003\tQuiet\nO300004\tLate\n";

struct MenuPattern {
    bool search, updateInfo, password, prefs, about, login, logout;
};

MenuPattern MenuState(BuddyList* view) {
    BMenu* menu = view->ActionsMenu();
    auto on = [menu](int32 index) { return menu->ItemAt(index)->IsEnabled(); };
    return {on(kMenuSearch), on(kMenuUpdateInfo), on(kMenuChangePassword), on(kMenuPreferences),
            on(kMenuAbout),  on(kMenuLogin),      on(kMenuLogout)};
}

void ExpectMenu(BuddyList* view, MenuPattern expected) {
    const MenuPattern got = MenuState(view);
    EXPECT_EQ(got.search, expected.search);
    EXPECT_EQ(got.updateInfo, expected.updateInfo);
    EXPECT_EQ(got.password, expected.password);
    EXPECT_EQ(got.prefs, expected.prefs);
    EXPECT_EQ(got.about, expected.about);
    EXPECT_EQ(got.login, expected.login);
    EXPECT_EQ(got.logout, expected.logout);
}

constexpr MenuPattern kSignedOff = {false, false, false, false, true, true, false};
constexpr MenuPattern kSignedOn = {true, true, true, true, true, false, true};

// A second client on the test server.
struct OtherClient {
    explicit OtherClient(uint32 uin, const char* password, uint16 port) {
        session = new protoICQ(nullptr);
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(uin));
        login.AddString("PASSWORD", password);
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", port);
        session->PostMessage(&login);
    }
    ~OtherClient() { Quit(); }
    void Quit() {
        if (session) {
            session->Lock();
            session->Quit();
            session = nullptr;
        }
    }
    protoICQ* session;
};

// The list row of a contact as drawn.
QImage RowImage(BuddyList* view, int32 row) {
    BOutlineListView* list = view->ListContainer()->List();
    const BRect frame = list->ItemFrame(row);
    QWidget* widget = list->NativeWidget();
    return widget
        ->grab(QRect(0, static_cast<int>(frame.top), widget->width(),
                     static_cast<int>(frame.Height()) + 1))
        .toImage();
}

// Pixels clearly darker than the list's grey background.
int InkPixels(const QImage& image, int fromX, int toX, int* darkest = nullptr) {
    int count = 0;
    int minimum = 255;
    for (int y = 0; y < image.height(); y++) {
        for (int x = fromX; x < std::min(toX, image.width()); x++) {
            const QColor c = image.pixelColor(x, y);
            const int level = std::min({c.red(), c.green(), c.blue()});
            if (level < 150 || c.red() != c.green() || c.green() != c.blue()) {
                count++;
                minimum = std::min(minimum, level);
            }
        }
    }
    if (darkest) {
        *darkest = minimum;
    }
    return count;
}

// Chooses popup item `index` once the popup is open; records whether one opened.
void ChooseFromNextPopup(int index, bool* opened) {
    QTimer::singleShot(0, [index, opened] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (opened) {
            *opened = menu != nullptr;
        }
        if (!menu) {
            return;
        }
        const auto actions = menu->actions();
        if (index < 0 || index >= actions.size()) {
            menu->close();
            return;
        }
        // Chosen as a user does: highlighted, then Return.
        menu->setActiveAction(actions[index]);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &press);
    });
}

void RightClickRow(BuddyList* view, int32 row) {
    BOutlineListView* list = view->ListContainer()->List();
    const BRect frame = list->ItemFrame(row);
    QWidget* widget = list->NativeWidget();
    const QPointF local(20, frame.top + frame.Height() / 2);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    Settle();
}

// Keeps what a history replay posts to it.
class ReplayCollector : public BLooper {
public:
    ReplayCollector() : BLooper("replay") {}
    void MessageReceived(BMessage* message) override {
        std::lock_guard<std::mutex> guard(mutex);
        if (message->what == HISTORY_REPLAY_DONE) {
            done = true;
        } else {
            records.push_back(*message);
        }
    }
    bool Done() {
        std::lock_guard<std::mutex> guard(mutex);
        return done;
    }
    std::vector<BMessage> Records(uint32 what) {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<BMessage> found;
        for (const BMessage& record : records) {
            if (record.what == what) {
                found.push_back(record);
            }
        }
        return found;
    }

private:
    std::mutex mutex;
    std::vector<BMessage> records;
    bool done = false;
};

bigtime_t gIdle = 0;
bigtime_t InjectedIdle() {
    return gIdle;
}

} // namespace

TEST_F(ContactListWindowTest, StartsSignedOffWithItsLayoutAndTheLoginWindow) {
    EXPECT_STREQ(window->Title(), manager->locale->FindString("title3"));
    ExpectMenu(view, kSignedOff);
    EXPECT_EQ(view->StatusView()->status, 7);
    EXPECT_NE(manager->windowManager->SignOnWindow(), nullptr);

    const BRect bounds = view->Bounds();
    EXPECT_EQ(view->StatusView()->Frame().top, bounds.bottom - 13);
    EXPECT_EQ(view->ListContainer()->Frame().bottom, bounds.bottom - 14);
    EXPECT_EQ(view->InfoView()->Frame().Height(), 0);
    EXPECT_EQ(view->ListContainer()->Frame().top, view->InfoView()->Frame().top);
    // Only the two group rows while nobody is signed on.
    EXPECT_EQ(view->ListContainer()->List()->FullListCountItems(), 2);
}

TEST_F(ContactListWindowTest, SigningOnClosesLoginEnablesTheMenuAndPlaysTheLogOnSound) {
    manager->sounds->ForgetRequests();
    ASSERT_TRUE(SignOn());
    Settle();
    EXPECT_EQ(manager->windowManager->SignOnWindow(), nullptr);
    ExpectMenu(view, kSignedOn);
    EXPECT_EQ(view->StatusView()->status, 0); // the saved status, Available by default
    EXPECT_TRUE(view->StatusView()->statusPopup->IsEnabled());
    EXPECT_EQ(manager->ownUin, kUser);
    bool logOnSound = false;
    for (const SoundRequest& request : manager->sounds->Requests()) {
        logOnSound = logOnSound || request.event == SOUND_LOGGED_ON;
    }
    EXPECT_TRUE(logOnSound);

    // Logging out: the session signs off, and its answer resets the menu.
    BMessage logout(BUDDY_LOGOUT);
    window->PostMessage(&logout, view);
    ASSERT_TRUE(RunUntil([this] { return !server.IsOnline(kUser); }));
    ASSERT_TRUE(RunUntil([this] { return MenuState(view).login; }));
    ExpectMenu(view, kSignedOff);
    EXPECT_EQ(view->StatusView()->status, 7);
    EXPECT_FALSE(manager->loggedIn);
    EXPECT_EQ(view->LastUin(), kUser);
}

TEST_F(ContactListWindowTest, SigningOnRestoresTheSavedStatusOrAvailableForAnUnknownOne) {
    const std::pair<int32, int32> cases[] = {{4, 4}, {2, 2}, {7, 0}, {99, 0}};
    for (const auto& [saved, shown] : cases) {
        manager->prefs->LoadUserFile(kUser);
        manager->prefs->WriteInt32("status", saved, false);
        ASSERT_TRUE(SignOn()) << saved;
        Settle();
        EXPECT_EQ(view->StatusView()->status, shown) << saved;
        window->PostMessage(BUDDY_LOGOUT, view);
        ASSERT_TRUE(RunUntil([&] { return !server.IsOnline(kUser) && !manager->loggedIn; }));
    }
}

TEST_F(ContactListWindowTest, AWrongPasswordReopensTheLoginWindow) {
    BWindow* first = manager->windowManager->SignOnWindow();
    ASSERT_NE(first, nullptr);
    manager->protocolManager->SetProgramUser(kUser);
    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kUser));
    login.AddString("PASSWORD", "wrong");
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", server.Port());
    manager->icq->PostMessage(&login);
    ASSERT_TRUE(RunUntil([&] {
        BWindow* now = manager->windowManager->SignOnWindow();
        return now && now != first;
    }));
    EXPECT_FALSE(manager->loggedIn);
    ExpectMenu(view, kSignedOff);
}

TEST_F(ContactListWindowTest, ContactsStartOfflineAndMoveAsTheServerReportsThem) {
    WriteContactsFile(kContacts);
    manager->protocolManager->SetProgramUser(kUser);
    Settle();
    const char* online = manager->locale->FindString("label170");
    const char* offline = manager->locale->FindString("label171");
    // Rows stand in reverse file order: each is put first in its group.
    EXPECT_EQ(RowsUnder(offline), (std::vector<uint32>{kLateFriend, kOfflinePal, kOnlineBot}));
    EXPECT_TRUE(RowsUnder(online).empty());

    ASSERT_TRUE(SignOn());
    ASSERT_TRUE(RunUntil([&] { return RowsUnder(online) == std::vector<uint32>{kOnlineBot}; }));
    EXPECT_EQ(RowsUnder(offline), (std::vector<uint32>{kLateFriend, kOfflinePal}));

    OtherClient late(kLateFriend, "late", server.Port());
    ASSERT_TRUE(RunUntil([&] { return RowsUnder(online).size() == 2; }));
    EXPECT_EQ(RowsUnder(online).front(), kLateFriend);
    late.Quit();
    ASSERT_TRUE(RunUntil([&] { return RowsUnder(online) == std::vector<uint32>{kOnlineBot}; }));
    EXPECT_EQ(RowsUnder(offline).front(), kLateFriend);
}

TEST_F(ContactListWindowTest, OfflineRowsAreGreyWithoutIconAndUnreadRowsBold) {
    WriteContactsFile(kContacts);
    ASSERT_TRUE(SignOn());
    ASSERT_TRUE(RunUntil([&] {
        auto* row =
            dynamic_cast<PeopleItem*>(view->ListContainer()->List()->ItemAt(RowOf(kOnlineBot)));
        return row && row->GetStatus() != 7;
    }));
    Settle();
    // The icon sits 3 to 14 pixels right of the row's drawn left edge (the
    // outline's indent less the 10 pixels contact rows move left).
    const QImage onlineRow = RowImage(view, RowOf(kOnlineBot));
    const QImage offlineRow = RowImage(view, RowOf(kOfflinePal));
    ASSERT_FALSE(onlineRow.isNull());
    int onlineDarkest = 0;
    int offlineDarkest = 0;
    const int onlineInk = InkPixels(onlineRow, 0, onlineRow.width(), &onlineDarkest);
    InkPixels(offlineRow, 0, offlineRow.width(), &offlineDarkest);
    EXPECT_LT(onlineDarkest, 40);  // black text
    EXPECT_GE(offlineDarkest, 60); // grey (90, 90, 90) text
    // Coloured pixels exist only where an icon is drawn.
    auto coloured = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); y++) {
            for (int x = 0; x < image.width(); x++) {
                const QColor c = image.pixelColor(x, y);
                count += (c.red() != c.green() || c.green() != c.blue()) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(coloured(onlineRow), 0);
    EXPECT_EQ(coloured(offlineRow), 0);

    // A message from the bot marks its row unread: the same row, drawn bold.
    ASSERT_TRUE(server.SendMessageAs(kOnlineBot, kUser, "hello there"));
    ASSERT_TRUE(RunUntil([&] {
        auto* row =
            dynamic_cast<PeopleItem*>(view->ListContainer()->List()->ItemAt(RowOf(kOnlineBot)));
        return row && row->GetGotNewMessage();
    }));
    Settle();
    const QImage unreadRow = RowImage(view, RowOf(kOnlineBot));
    EXPECT_GT(InkPixels(unreadRow, 0, unreadRow.width()), onlineInk);
}

TEST_F(ContactListWindowTest, AnIncomingMessageIsRecordedBeforeTheChatWindowGetsIt) {
    WriteContactsFile(kContacts);
    ASSERT_TRUE(SignOn());
    ASSERT_TRUE(server.SendMessageAs(kOnlineBot, kUser, "first words"));
    ASSERT_TRUE(
        RunUntil([&] { return manager->windowManager->FindUserWindow(kOnlineBot, 1) != nullptr; }));
    EXPECT_EQ(manager->history->CountEntries(), 1);
    auto* collector = new ReplayCollector();
    collector->Run();
    manager->history->ReadAll(kOnlineBot, kUser, collector);
    ASSERT_TRUE(RunUntil([&] { return collector->Done(); }));
    std::vector<BMessage> records = collector->Records(ICQ_MESSAGE);
    collector->Lock();
    collector->Quit();
    ASSERT_EQ(records.size(), 1u);
    // Found under the signed-on user: the record carries the own UIN.
    const char* text = nullptr;
    EXPECT_EQ(records[0].FindString("TEXT", &text), B_OK);
    EXPECT_STREQ(text, "first words");
    EXPECT_FALSE(records[0].HasString("URL"));
}

TEST_F(ContactListWindowTest, AddingAndRemovingContactsRewritesTheContactsFile) {
    ASSERT_TRUE(SignOn());
    struct Step {
        uint32 what;
        uint32 uin;
        const char* nick;
        int32 encoding; // -1: none given
        const char* file;
    };
    const Step steps[] = {
        {BUDDY_ADD_CONTACT, kLateFriend, "Late", -1, "O300004\tLate\n"},
        {BUDDY_ADD_CONTACT, kOfflinePal, nullptr, 0, "O300004\tLate\nA300003\t300003\n"},
        // The same UIN again is not added twice.
        {BUDDY_ADD_CONTACT, kLateFriend, "Again", -1, "O300004\tLate\nA300003\t300003\n"},
        {BUDDY_REMOVE_CONTACT, kLateFriend, nullptr, -1, "A300003\t300003\n"},
        // Removing an unknown contact changes nothing.
        {BUDDY_REMOVE_CONTACT, 999999, nullptr, -1, "A300003\t300003\n"},
    };
    for (const Step& step : steps) {
        BMessage command(step.what);
        command.AddInt32("UIN", static_cast<int32>(step.uin));
        if (step.nick) {
            command.AddString("NICKNAME", step.nick);
        }
        if (step.encoding >= 0) {
            command.AddInt32("encoding", step.encoding);
        }
        window->PostMessage(&command, view);
        Settle();
        EXPECT_EQ(ReadContactsFile(), step.file) << step.uin;
    }
    // The added contact is watched: the online bot moves under "Online".
    const char* online = manager->locale->FindString("label170");
    BMessage add(BUDDY_ADD_CONTACT);
    add.AddInt32("UIN", static_cast<int32>(kOnlineBot));
    window->PostMessage(&add, view);
    EXPECT_TRUE(RunUntil([&] { return RowsUnder(online) == std::vector<uint32>{kOnlineBot}; }));
}

// A presence report that comes before the contact's row (the contact is being
// added) is kept and given to the row when it is made; an offline report in
// between, or signing off, forgets it.
TEST_F(ContactListWindowTest, AnArrivalBeforeTheRowIsAppliedWhenTheRowIsMade) {
    ASSERT_TRUE(SignOn());
    const char* online = manager->locale->FindString("label170");
    const char* offline = manager->locale->FindString("label171");
    auto report = [&](uint32 what, uint32 uin, int32 status) {
        BMessage message(what);
        message.AddInt32("UIN", static_cast<int32>(uin));
        message.AddInt32("STATUS", status);
        window->PostMessage(&message, view);
    };
    auto add = [&](uint32 uin) {
        BMessage message(BUDDY_ADD_CONTACT);
        message.AddInt32("UIN", static_cast<int32>(uin));
        window->PostMessage(&message, view);
        RunUntil([&] { return RowOf(uin) >= 0; });
    };
    // Nobody signs on as this account: only the kept report can put it online.
    report(ICQ_CONTACT_STATUS, kOfflinePal, 0);
    add(kOfflinePal);
    EXPECT_EQ(RowsUnder(online), std::vector<uint32>{kOfflinePal});

    report(ICQ_CONTACT_STATUS, kLateFriend, 0);
    report(ICQ_CONTACT_OFFLINE, kLateFriend, 0);
    add(kLateFriend);
    EXPECT_EQ(RowsUnder(offline), std::vector<uint32>{kLateFriend});
}

// Resting the pointer on a contact row shows its nickname, UIN and status; on
// a group row Qt's own (no) tooltip stays.
TEST_F(ContactListWindowTest, AContactRowsTooltipNamesTheContactItsUinAndStatus) {
    WriteContactsFile(kContacts);
    ASSERT_TRUE(SignOn());
    ASSERT_TRUE(RunUntil([&] {
        return RowsUnder(manager->locale->FindString("label170")) ==
               std::vector<uint32>{kOnlineBot};
    }));
    BOutlineListView* list = view->ListContainer()->List();
    auto toolTipOfRow = [&](int32 row) {
        QToolTip::hideText();
        BRect frame;
        {
            WindowLock lock(window);
            frame = list->ItemFrame(row);
        }
        QWidget* widget = list->NativeWidget();
        const QPoint local(20, static_cast<int>(frame.top + frame.Height() / 2));
        QHelpEvent help(QEvent::ToolTip, local, widget->mapToGlobal(local));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    const std::string away = manager->locale->FindString(StatusTextKey(ICQ_STATUS_AWAY));
    EXPECT_EQ(toolTipOfRow(RowOf(kOnlineBot)), "Robo\nICQ UIN: 300002\nStatus: " + away);
    EXPECT_EQ(toolTipOfRow(RowOf(kOfflinePal)), "Quiet\nICQ UIN: 300003\nStatus: Offline");
    WindowLock lock(window);
    EXPECT_EQ(list->ToolTipAt(list->ItemFrame(0).LeftTop() + BPoint(20, 2)), "");
}

TEST_F(ContactListWindowTest, TheContactPopupActsOnTheRowUnderThePointer) {
    WriteContactsFile(kContacts);
    ASSERT_TRUE(SignOn());
    Settle();
    ClickableListView* list = view->ListContainer()->List();

    // A group header is selected and gets no menu.
    bool opened = true;
    ChooseFromNextPopup(-1, &opened);
    RightClickRow(view, 0);
    Settle();
    EXPECT_FALSE(opened);
    EXPECT_EQ(list->CurrentSelection(), 0);

    auto person = [&](uint32 uin) { return dynamic_cast<PeopleItem*>(list->ItemAt(RowOf(uin))); };
    struct Case {
        int32 index;
        uint32 uin;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {kPopupNotify, kOfflinePal, [&] { return person(kOfflinePal)->GetOnlineNotify(); }},
        {kPopupNotify, kOfflinePal, [&] { return !person(kOfflinePal)->GetOnlineNotify(); }},
        {kPopupSendMessage, kOnlineBot,
         [&] { return manager->windowManager->FindUserWindow(kOnlineBot, 1) != nullptr; }},
        {kPopupRemove, kLateFriend,
         [&] {
             return RowOf(kLateFriend) < 0 &&
                    ReadContactsFile().find("300004") == std::string::npos;
         }},
    };
    for (const Case& c : cases) {
        opened = false;
        ChooseFromNextPopup(c.index, &opened);
        RightClickRow(view, RowOf(c.uin));
        EXPECT_TRUE(opened) << c.index;
        EXPECT_TRUE(RunUntil(c.done)) << c.index;
    }
    // Choosing the notify item marks the next showing.
    person(kOfflinePal)->SetOnlineNotify(true);
    ChooseFromNextPopup(-1, nullptr);
    RightClickRow(view, RowOf(kOfflinePal));
    EXPECT_TRUE(list->ContactPopup()->ItemAt(kPopupNotify)->IsMarked());
}

// An idle program wakes only when something can change: the pulse waits for
// the idle time to reach the next threshold, and runs once a second only while
// automatic away waits for the user to come back.
TEST_F(ContactListWindowTest, PulseWaitsForTheNextIdleThreshold) {
    zplatform::SetIdleTimeHook(&InjectedIdle);
    gIdle = 0;
    ASSERT_TRUE(SignOn());
    struct Step {
        bigtime_t idle;
        bigtime_t pulse;
    };
    const Step steps[] = {
        {0, 60000000},        // ten minutes to go: the longest wait
        {599000000, 1500000}, // a second to go
        {600500000, 1000000}, // away: watch for the user's return
        {1000000, 60000000},  // back: a long wait again
    };
    for (const Step& step : steps) {
        gIdle = step.idle;
        {
            WindowLock lock(window);
            view->StatusView()->Pulse();
        }
        EXPECT_TRUE(RunUntil([&] { return window->PulseRate() == step.pulse; }))
            << step.idle << ": " << window->PulseRate();
    }
    zplatform::SetIdleTimeHook(nullptr);
}

TEST_F(ContactListWindowTest, AutomaticAwayGoesAwayThenNotAvailableAndBack) {
    zplatform::SetIdleTimeHook(&InjectedIdle);
    gIdle = 0;
    ASSERT_TRUE(SignOn());
    // The user is Occupied when they leave the machine.
    BMessage occupied(BUDDY_MY_STATUS);
    occupied.AddInt32("status", 4);
    window->PostMessage(&occupied, view);
    Settle();
    ASSERT_TRUE(view->StatusView()->AutoAway());

    struct Step {
        bigtime_t idle;
        int32 status;      // shown and sent to the server
        uint16 serverWord; // the status the server then holds
    };
    const Step steps[] = {
        {600000000, 4, icqtest::status::kOccupied},      // exactly 10 minutes: not yet
        {600500000, 2, icqtest::status::kAway},          // 10 min 0.5 s: Away
        {900000000, 2, icqtest::status::kAway},          // still away, nothing more
        {1200000000, 3, icqtest::status::kNotAvailable}, // 20 minutes: Not Available
        {1500000000, 3, icqtest::status::kNotAvailable}, // nothing more
        {1000000, 4, icqtest::status::kOccupied},        // back: Occupied again
        {30000000, 4, icqtest::status::kOccupied},       // half a minute idle: nothing
    };
    for (const Step& step : steps) {
        gIdle = step.idle;
        {
            WindowLock lock(window);
            view->StatusView()->Pulse();
        }
        EXPECT_TRUE(RunUntil([&] {
            auto word = server.Status(kUser);
            return view->StatusView()->status == step.status && word &&
                   (*word & 0xFFFF) == step.serverWord;
        })) << step.idle;
        // Auto-away's own choices are not saved: the status to restore
        // stays the user's Occupied throughout.
        EXPECT_EQ(manager->prefs->ReadInt32("status", -1, false), 4) << step.idle;
    }

    // Switched off: nothing happens however long the machine is idle.
    manager->prefs->WriteBool("gm_id", false, false);
    BMessage reload(PREFS_RELOAD);
    window->PostMessage(&reload, view);
    Settle();
    gIdle = 1300000000;
    {
        WindowLock lock(window);
        view->StatusView()->Pulse();
    }
    Settle();
    EXPECT_EQ(view->StatusView()->status, 4);
    zplatform::SetIdleTimeHook(nullptr);
}

TEST_F(ContactListWindowTest, StatusesOutsideTheSevenChoosableOnesAreRefused) {
    ASSERT_TRUE(SignOn());
    struct Step {
        int32 requested;
        int32 shown;
    };
    // Offline and Reconnecting are no status to choose (Offline signs off,
    // through its own entry); values no status has are refused as well.
    const Step steps[] = {{5, 5}, {7, 5}, {8, 5}, {42, 5}, {-1, 5}};
    for (const Step& step : steps) {
        BMessage change(BUDDY_MY_STATUS);
        change.AddInt32("status", step.requested);
        window->PostMessage(&change, view);
        Settle();
        EXPECT_EQ(view->StatusView()->status, step.shown) << step.requested;
    }
    EXPECT_EQ(manager->prefs->ReadInt32("status", -1, false), 5);
}

} // namespace buddylist_test

namespace buddylist_test {

TEST_F(ContactListWindowTest, TheStatusPopupOffersSevenStatusesAndSendsTheChosenOne) {
    ASSERT_TRUE(SignOn());
    BPopUpMenu* popup = view->StatusView()->statusPopup;
    // Seven statuses, a separator and the Offline entry.
    ASSERT_EQ(popup->CountItems(), 9);
    EXPECT_EQ(popup->ItemAt(8), view->StatusView()->OfflineItem());
    EXPECT_STREQ(popup->ItemAt(8)->Label(), manager->locale->FindString("text21"));
    for (int32 i = 0; i < 7; i++) {
        auto* item = dynamic_cast<BuddyListStatusItem*>(popup->ItemAt(i));
        ASSERT_NE(item, nullptr);
        const std::string key = "menuitem2" + std::to_string(i);
        EXPECT_STREQ(item->Label(), manager->locale->FindString(key.c_str()));
        EXPECT_EQ(item->Shortcut(), static_cast<char>('1' + i));
        EXPECT_EQ(item->Icon(), manager->statusBitmaps[i]);
    }
    EXPECT_EQ(dynamic_cast<BuddyListStatusItem*>(popup->ItemAt(6))->Icon(), nullptr);

    // Choosing Do Not Disturb in the popup under the strip.
    bool opened = false;
    ChooseFromNextPopup(5, &opened);
    QWidget* strip = view->StatusView()->NativeWidget();
    const QPointF local(60, 6);
    QMouseEvent press(QEvent::MouseButtonPress, local, strip->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, strip->mapToGlobal(local),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &release);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(RunUntil([&] {
        auto word = server.Status(kUser);
        return view->StatusView()->status == 5 && word && (*word & 0xFFFF) == icqtest::status::kDnd;
    }));
    EXPECT_EQ(manager->prefs->ReadInt32("status", -1, false), 5);
}

TEST_F(ContactListWindowTest, AutomaticAwayGivesBackWhatTheUserHadChosen) {
    zplatform::SetIdleTimeHook(&InjectedIdle);
    ASSERT_TRUE(SignOn());
    struct Case {
        int32 chosen;
        std::vector<std::pair<bigtime_t, int32>> steps; // idle time, status then shown
    };
    const Case cases[] = {
        // Away by hand: stays Away throughout and comes back Away.
        {2, {{700000000, 2}, {1000000, 2}}},
        // Not Available by hand: Away after 10 minutes, Not Available after
        // 20, Not Available on return.
        {3, {{700000000, 2}, {1300000000, 3}, {500000, 3}}},
        // Available: Not Available at once when first seen 20 minutes idle,
        // Available on return.
        {0, {{1300000000, 3}, {500000, 0}}},
    };
    for (const Case& c : cases) {
        gIdle = 0;
        BMessage choose(BUDDY_MY_STATUS);
        choose.AddInt32("status", c.chosen);
        window->PostMessage(&choose, view);
        // A new status arrives as a message to the window: waited for, as a
        // busy machine may take longer than a settling moment.
        RunUntil([&] { return view->StatusView()->status == c.chosen; });
        for (const auto& [idle, expected] : c.steps) {
            gIdle = idle;
            {
                WindowLock lock(window);
                view->StatusView()->Pulse();
            }
            RunUntil([&, expected = expected] { return view->StatusView()->status == expected; });
            Settle();
            EXPECT_EQ(view->StatusView()->status, expected) << c.chosen << " at " << idle;
        }
        EXPECT_FALSE(view->StatusView()->AutoAwayActive()) << c.chosen;
    }
    zplatform::SetIdleTimeHook(nullptr);
}

TEST_F(ContactListWindowTest, AnotherUserSigningOnClosesThePreviousUsersChatWindows) {
    ASSERT_TRUE(SignOn());
    // A chat window of the first user.
    ClickableListView* list = view->ListContainer()->List();
    BMessage add(BUDDY_ADD_CONTACT);
    add.AddInt32("UIN", static_cast<int32>(kOnlineBot));
    window->PostMessage(&add, view);
    Settle();
    {
        WindowLock lock(window);
        list->Select(RowOf(kOnlineBot));
    }
    window->PostMessage(BUDDY_LIST_INVOKE, view);
    ASSERT_TRUE(
        RunUntil([&] { return manager->windowManager->FindUserWindow(kOnlineBot, 1) != nullptr; }));

    struct Case {
        uint32 uin;
        const char* password;
        bool chatWindowStays;
    };
    const Case cases[] = {{kUser, kPassword, true}, {kLateFriend, "late", false}};
    for (const Case& c : cases) {
        window->PostMessage(BUDDY_LOGOUT, view);
        ASSERT_TRUE(RunUntil([&] { return !server.IsOnline(kUser) && !manager->loggedIn; }));
        manager->protocolManager->SetProgramUser(c.uin);
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(c.uin));
        login.AddString("PASSWORD", c.password);
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", server.Port());
        manager->icq->PostMessage(&login);
        ASSERT_TRUE(RunUntil([&] { return manager->loggedIn; })) << c.uin;
        Settle();
        EXPECT_EQ(manager->windowManager->FindUserWindow(kOnlineBot, 1) != nullptr,
                  c.chatWindowStays)
            << c.uin;
    }
}

TEST_F(ContactListWindowTest, ReconnectingShowsItsStatusWithTheSignedOffMenu) {
    ASSERT_TRUE(SignOn());
    window->PostMessage(ICQ_RECONNECTING, view);
    Settle();
    EXPECT_EQ(view->StatusView()->status, 8);
    EXPECT_FALSE(view->StatusView()->statusPopup->IsEnabled());
    ExpectMenu(view, kSignedOff);
    EXPECT_EQ(view->LastUin(), kUser);
}

} // namespace buddylist_test
