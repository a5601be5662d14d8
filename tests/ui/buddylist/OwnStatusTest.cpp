// The user's own status as others see it: the contact list window signed on to
// the loopback test server, with a second client that has the user on its list
// watching what the server tells it.
#include "ProgramFixture.h"

#include <InputState.h>
#include <Looper.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <StringView.h>
#include <TextControl.h>
#include <TextView.h>

#include <mutex>
#include <optional>

#include "AwayMessageWindow.h"
#include "BuddyList.h"
#include "BuddyListStatusView.h"
#include "BuddyListView.h"
#include "ChatWindow.h"
#include "FancyView.h"
#include "Globals.h"
#include "LoginBox.h"
#include "MiscStuff.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "protoICQ.h"

// Qt after the protocol library: its "signals" keyword would clash with sigc++.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace buddylist_test {
namespace {

constexpr int32 kUnseen = -1;

// Keeps every report of a session, in order of arrival.
class Reports : public BLooper {
public:
    Reports() : BLooper("watcher_reports") {}
    void MessageReceived(BMessage* message) override {
        std::lock_guard<std::mutex> guard(mutex);
        received.push_back(*message);
    }
    // What the server said last about `uin`: its library status, 6 (offline)
    // when it said the user went, kUnseen when it said nothing.
    int32 LastStatusOf(uint32 uin) {
        std::lock_guard<std::mutex> guard(mutex);
        int32 seen = kUnseen;
        for (const BMessage& report : received) {
            int32 who = 0;
            report.FindInt32("UIN", &who);
            if (static_cast<uint32>(who) != uin) {
                continue;
            }
            if (report.what == ICQ_CONTACT_OFFLINE) {
                seen = ICQ2000::STATUS_OFFLINE;
            } else if (report.what == ICQ_CONTACT_STATUS) {
                report.FindInt32("STATUS", &seen);
            }
        }
        return seen;
    }
    // Texts of the messages from `uin`.
    std::vector<std::string> MessagesFrom(uint32 uin) {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::string> texts;
        for (const BMessage& report : received) {
            int32 from = 0;
            const char* text = "";
            if (report.what == ICQ_MESSAGE && report.FindInt32("FROM", &from) == B_OK &&
                static_cast<uint32>(from) == uin && report.FindString("TEXT", &text) == B_OK) {
                texts.push_back(text);
            }
        }
        return texts;
    }
    bool SignedOn() {
        std::lock_guard<std::mutex> guard(mutex);
        for (const BMessage& report : received) {
            if (report.what == ICQ_LOGGED_IN) {
                return true;
            }
        }
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex);
        received.clear();
    }

private:
    std::mutex mutex;
    std::vector<BMessage> received;
};

// A second client, signed on as kLateFriend with the user on its list.
class Watcher {
public:
    explicit Watcher(uint16 port) : session(new protoICQ(nullptr)), reports(new Reports) {
        reports->Run();
        session->SetTarget(reports, nullptr);
        BMessage add(ICQ_ADD_CONTACT);
        add.AddInt32("UIN", static_cast<int32>(kUser));
        session->PostMessage(&add);
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(kLateFriend));
        login.AddString("PASSWORD", "late");
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", port);
        session->PostMessage(&login);
    }
    ~Watcher() {
        session->Lock();
        session->Quit();
        reports->Lock();
        reports->Quit();
    }
    void Post(BMessage message) { session->PostMessage(&message); }
    int32 SeesUser() { return reports->LastStatusOf(kUser); }

    protoICQ* session;
    Reports* reports;
};

// What the watcher should see of each program status (library status; the
// invisible user looks offline).
int32 SeenAs(int32 status) {
    return status == ICQ_STATUS_INVISIBLE ? ICQ2000::STATUS_OFFLINE
                                          : StatusB(static_cast<ICQStatus>(status));
}

// The status word the server holds for each program status, without flags.
uint16 ServerWord(int32 status) {
    const uint16 words[] = {icqtest::status::kOnline,      icqtest::status::kFreeForChat,
                            icqtest::status::kAway,        icqtest::status::kNotAvailable,
                            icqtest::status::kOccupied,    icqtest::status::kDnd,
                            icqtest::status::kInvisibleBit};
    return words[status];
}

bigtime_t gIdle = 0;
bigtime_t InjectedIdle() {
    return gIdle;
}

class OwnStatusTest : public ContactListWindowTest {
protected:
    void TearDown() override {
        zplatform::SetIdleTimeHook(nullptr);
        watcher.reset();
        ContactListWindowTest::TearDown();
    }

    // Signs on and starts a watcher that sees the user online.
    void SignOnWatched() {
        ASSERT_TRUE(SignOn());
        watcher.emplace(server.Port());
        ASSERT_TRUE(RunUntil([&] { return watcher->SeesUser() == ICQ2000::STATUS_ONLINE; }));
    }

    // Both the server and the watcher know of the user's status.
    bool Seen(int32 status) {
        return RunUntil([&] {
            auto word = server.Status(kUser);
            return view->StatusView()->status == status && word &&
                   (*word & 0xFFFF) == ServerWord(status) && watcher->SeesUser() == SeenAs(status);
        });
    }

    void Choose(int32 status) {
        BMessage choose(BUDDY_MY_STATUS);
        choose.AddInt32("status", status);
        window->PostMessage(&choose, view);
    }

    // Ctrl+digit in the contact list window.
    void PressStatusKey(int32 status) {
        QWidget* widget = view->NativeWidget();
        const QString digit(QChar('1' + status));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_1 + status, Qt::ControlModifier, digit);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_1 + status, Qt::ControlModifier, digit);
        QApplication::sendEvent(widget, &release);
    }

    // Clicks the status strip and picks popup entry `index` (separators count).
    bool PickFromStatusPopup(int index) {
        bool opened = false;
        QTimer::singleShot(0, [index, &opened] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            opened = menu != nullptr;
            if (!menu) {
                return;
            }
            menu->setActiveAction(menu->actions()[index]);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
        });
        QWidget* strip = view->StatusView()->NativeWidget();
        const QPointF local(60, 6);
        QMouseEvent press(QEvent::MouseButtonPress, local, strip->mapToGlobal(local),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, strip->mapToGlobal(local),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &release);
        return opened;
    }

    AwayMessageWindow* Prompt() {
        BLooper* looper = nullptr;
        view->AwayPrompt().Target(&looper);
        return dynamic_cast<AwayMessageWindow*>(looper);
    }

    // Types `text` into the open prompt and presses its OK button.
    void AnswerPrompt(const std::string& text) {
        AwayMessageWindow* prompt = nullptr;
        ASSERT_TRUE(RunUntil([&] { return (prompt = Prompt()) != nullptr; }));
        {
            WindowLock lock(prompt);
            prompt->TextView()->SetText(text.c_str());
        }
        prompt->PostMessage('aMok');
        ASSERT_TRUE(RunUntil([&] { return !view->AwayPrompt().IsValid(); }));
    }

    std::string SavedAwayMessage() { return AwayMessages::Current(manager->prefs); }

    void Idle(bigtime_t idle) {
        gIdle = idle;
        WindowLock lock(window);
        view->StatusView()->Pulse();
    }

    std::optional<Watcher> watcher;
};

} // namespace

TEST_F(OwnStatusTest, EveryStatusFromTheMenuAndItsKeyReachesTheServerAndTheWatcher) {
    SignOnWatched();
    for (int32 status = 0; status <= 6; status++) {
        // From the popup, then back to Available, then by its key.
        ASSERT_TRUE(PickFromStatusPopup(status)) << status;
        EXPECT_TRUE(Seen(status)) << "menu " << status;
        EXPECT_EQ(manager->prefs->ReadInt32("status", -1, false), status);
        Choose(0);
        ASSERT_TRUE(Seen(0));
        PressStatusKey(status);
        EXPECT_TRUE(Seen(status)) << "key " << status;
        EXPECT_EQ(manager->prefs->ReadInt32("status", -1, false), status);
    }
    // The popup marks the status in force.
    view->StatusView()->MarkStatus();
    for (int32 i = 0; i <= 6; i++) {
        EXPECT_EQ(view->StatusView()->statusPopup->ItemAt(i)->IsMarked(), i == 6) << i;
    }
}

TEST_F(OwnStatusTest, InvisibleStaysSignedOnUnseenAndStillGetsMessages) {
    SignOnWatched();
    Choose(ICQ_STATUS_INVISIBLE);
    ASSERT_TRUE(Seen(ICQ_STATUS_INVISIBLE));
    EXPECT_TRUE(manager->loggedIn);
    EXPECT_TRUE(server.IsOnline(kUser));

    BMessage message(ICQ_MESSAGE);
    message.AddInt32("TO", static_cast<int32>(kUser));
    message.AddString("TEXT", "are you there?");
    watcher->Post(message);
    EXPECT_TRUE(RunUntil([&] {
        return manager->windowManager->FindUserWindow(kLateFriend, WTYPE_CHAT) != nullptr;
    }));

    // Visible again.
    Choose(ICQ_STATUS_AVAILABLE);
    EXPECT_TRUE(Seen(ICQ_STATUS_AVAILABLE));
}

// Quit with Invisible saved, start again, sign on through the login window:
// the watcher never sees the user, and the server holds them invisible.
TEST_F(OwnStatusTest, ASavedInvisibleSignsOnInvisibleAfterARestart) {
    SignOnWatched();
    Choose(ICQ_STATUS_INVISIBLE);
    ASSERT_TRUE(Seen(ICQ_STATUS_INVISIBLE));
    {
        WindowLock lock(window);
        window->Quit();
    }
    window = nullptr;
    Settle();
    ASSERT_TRUE(RunUntil([&] { return !server.IsOnline(kUser); }));
    watcher->reports->Clear();

    manager = new ZManager();
    manager->windowManager->OpenBuddyList(nullptr);
    view = static_cast<BuddyList*>(manager->windowManager->BuddyListView());
    window = static_cast<BuddyWindow*>(view->Window());
    auto* login = dynamic_cast<LoginWindow*>(manager->windowManager->SignOnWindow());
    ASSERT_NE(login, nullptr);
    {
        WindowLock lock(login);
        login->View()->UinField()->SetText(std::to_string(kUser).c_str());
        login->View()->PasswordField()->SetText(kPassword);
    }
    login->PostMessage(LOGIN_SIGNON);
    ASSERT_TRUE(RunUntil([&] { return manager->loggedIn && server.IsOnline(kUser); }));
    auto word = server.Status(kUser);
    ASSERT_TRUE(word);
    EXPECT_TRUE(*word & icqtest::status::kInvisibleBit);
    EXPECT_EQ(view->StatusView()->status, ICQ_STATUS_INVISIBLE);
    // The watcher was told nothing about the user coming online.
    Settle();
    EXPECT_EQ(watcher->SeesUser(), kUnseen);
}

// Signed off, nothing changes the status: not the keys, not automatic away,
// not a message from the tray. The server sees no connection; nothing is saved.
TEST_F(OwnStatusTest, AStatusChosenWhileSignedOffOpensNoConnectionAndSavesNothing) {
    zplatform::SetIdleTimeHook(&InjectedIdle);
    size_t accepted = server.AcceptedCount();
    ASSERT_TRUE(SignOn());
    const size_t perSignOn = server.AcceptedCount() - accepted;
    Choose(ICQ_STATUS_OCCUPIED);
    ASSERT_TRUE(RunUntil([&] { return view->StatusView()->status == ICQ_STATUS_OCCUPIED; }));
    window->PostMessage(BUDDY_LOGOUT, view);
    ASSERT_TRUE(RunUntil([&] { return !server.IsOnline(kUser) && !manager->loggedIn; }));

    accepted = server.AcceptedCount();
    PressStatusKey(ICQ_STATUS_AWAY);
    Choose(ICQ_STATUS_DND);
    Idle(700000000);
    Idle(1300000000);
    Idle(0);
    Settle();
    // Once a sign-on that comes after them is through, any connection they
    // had opened would have been taken too.
    watcher.emplace(server.Port());
    ASSERT_TRUE(RunUntil([&] { return server.IsOnline(kLateFriend); }));
    EXPECT_EQ(server.AcceptedCount() - accepted, perSignOn);
    EXPECT_FALSE(server.IsOnline(kUser));
    EXPECT_EQ(view->StatusView()->status, ICQ_STATUS_OFFLINE);
    EXPECT_EQ(manager->prefs->ReadInt32("status", -1, false), ICQ_STATUS_OCCUPIED);
    EXPECT_FALSE(view->AwayPrompt().IsValid());
}

// Automatic away is not the user's choice: quitting while idle keeps the
// chosen status for the next sign-on.
TEST_F(OwnStatusTest, AutomaticAwayIsNotSavedAndTheNextSignOnUsesTheChosenStatus) {
    zplatform::SetIdleTimeHook(&InjectedIdle);
    SignOnWatched();
    Choose(ICQ_STATUS_FREE_FOR_CHAT);
    ASSERT_TRUE(Seen(ICQ_STATUS_FREE_FOR_CHAT));
    Idle(700000000);
    ASSERT_TRUE(Seen(ICQ_STATUS_AWAY));
    Idle(1300000000);
    ASSERT_TRUE(Seen(ICQ_STATUS_NOT_AVAILABLE));
    EXPECT_EQ(manager->prefs->ReadInt32("status", -1, false), ICQ_STATUS_FREE_FOR_CHAT);
    EXPECT_FALSE(view->AwayPrompt().IsValid()) << "automatic away asks for no message";

    window->PostMessage(BUDDY_LOGOUT, view);
    ASSERT_TRUE(RunUntil([&] { return !server.IsOnline(kUser) && !manager->loggedIn; }));
    gIdle = 0;
    ASSERT_TRUE(SignOn());
    EXPECT_TRUE(Seen(ICQ_STATUS_FREE_FOR_CHAT));
}

// A status the user picks while automatic away holds is theirs: the user's
// return does not undo it, and it is what comes back after the next idle spell.
TEST_F(OwnStatusTest, AChoiceMadeDuringAutomaticAwayStays) {
    zplatform::SetIdleTimeHook(&InjectedIdle);
    SignOnWatched();
    Idle(700000000);
    ASSERT_TRUE(Seen(ICQ_STATUS_AWAY));
    gIdle = 0; // the key press is input
    PressStatusKey(ICQ_STATUS_DND);
    ASSERT_TRUE(Seen(ICQ_STATUS_DND));
    Idle(500000);
    Idle(500000);
    Settle(); // what the pulses asked for is handled
    EXPECT_EQ(view->StatusView()->status, ICQ_STATUS_DND);
    EXPECT_TRUE(Seen(ICQ_STATUS_DND));
    EXPECT_EQ(manager->prefs->ReadInt32("status", -1, false), ICQ_STATUS_DND);
    Idle(700000000);
    ASSERT_TRUE(Seen(ICQ_STATUS_AWAY));
    Idle(0);
    EXPECT_TRUE(Seen(ICQ_STATUS_DND));
}

TEST_F(OwnStatusTest, TheOfflineEntrySignsOffAndTheNextSignOnRestoresTheStatus) {
    SignOnWatched();
    Choose(ICQ_STATUS_OCCUPIED);
    ASSERT_TRUE(Seen(ICQ_STATUS_OCCUPIED));
    BPopUpMenu* popup = view->StatusView()->statusPopup;
    const int32 offline = popup->IndexOf(view->StatusView()->OfflineItem());
    EXPECT_EQ(offline, popup->CountItems() - 1);
    ASSERT_TRUE(PickFromStatusPopup(offline));
    EXPECT_TRUE(RunUntil([&] { return !manager->loggedIn && !server.IsOnline(kUser); }));
    EXPECT_TRUE(RunUntil([&] { return watcher->SeesUser() == ICQ2000::STATUS_OFFLINE; }));
    EXPECT_EQ(view->StatusView()->status, ICQ_STATUS_OFFLINE);
    ASSERT_TRUE(SignOn());
    EXPECT_TRUE(Seen(ICQ_STATUS_OCCUPIED));
}

// The user's away message answers the watcher's request; automatic away uses
// the last one given; the prompt offers the recent ones again.
TEST_F(OwnStatusTest, TheAwayMessageTheUserGaveAnswersOthersRequests) {
    zplatform::SetIdleTimeHook(&InjectedIdle);
    SignOnWatched();
    // The watcher's request, asked again while the answer is not `expected`
    // yet (the user's new message may still be on its way to the session).
    auto ask = [&](const std::string& expected) {
        std::string answer = "<none>";
        RunUntil([&] {
            std::vector<std::string> answers = watcher->reports->MessagesFrom(kUser);
            if (!answers.empty()) {
                answer = answers.front();
            }
            if (answer == expected) {
                return true;
            }
            if (answers.empty() && answer != "<none>") {
                return false; // asked, not answered yet
            }
            watcher->reports->Clear();
            BMessage request(ICQ_GET_AWAY_MESSAGE);
            request.AddInt32("UIN", static_cast<int32>(kUser));
            watcher->Post(request);
            answer = "<asked>";
            return false;
        });
        return answer;
    };

    struct Step {
        int32 status;
        std::string given; // typed into the prompt
        std::string wire;  // what the watcher is answered
    };
    const Step steps[] = {
        {ICQ_STATUS_AWAY, "Gone to lunch", "Gone to lunch"},
        {ICQ_STATUS_DND, "In a meeting\nuntil three", "In a meeting\r\nuntil three"},
        {ICQ_STATUS_NOT_AVAILABLE, "Back on Monday", "Back on Monday"},
    };
    for (const Step& step : steps) {
        Choose(step.status);
        AnswerPrompt(step.given);
        ASSERT_TRUE(Seen(step.status));
        // Line breaks go out as CR LF, like every text to a contact.
        EXPECT_EQ(ask(step.wire), step.wire);
    }
    EXPECT_EQ(SavedAwayMessage(), "Back on Monday");

    // Available: no away text to give. Idle: Away with the last one.
    Choose(ICQ_STATUS_AVAILABLE);
    ASSERT_TRUE(Seen(ICQ_STATUS_AVAILABLE));
    Idle(700000000);
    ASSERT_TRUE(Seen(ICQ_STATUS_AWAY));
    EXPECT_EQ(ask("Back on Monday"), "Back on Monday");
    Idle(0);
    ASSERT_TRUE(Seen(ICQ_STATUS_AVAILABLE));

    // The prompt shows the message in force and offers the recent ones,
    // newest first; choosing one fills the text.
    Choose(ICQ_STATUS_OCCUPIED);
    AwayMessageWindow* prompt = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (prompt = Prompt()) != nullptr; }));
    {
        WindowLock lock(prompt);
        EXPECT_STREQ(prompt->TextView()->Text(), "Back on Monday");
        BMenu* recent = prompt->RecentField()->Menu();
        ASSERT_EQ(recent->CountItems(), 3);
        EXPECT_STREQ(recent->ItemAt(0)->Label(), "Back on Monday");
        EXPECT_STREQ(recent->ItemAt(1)->Label(), "In a meeting\xE2\x80\xA6");
        EXPECT_STREQ(recent->ItemAt(2)->Label(), "Gone to lunch");
        EXPECT_TRUE(recent->ItemAt(0)->IsMarked());
    }
    BMessage pick('aMrc');
    pick.AddInt32("index", 2);
    prompt->PostMessage(&pick);
    ASSERT_TRUE(RunUntil([&] {
        WindowLock lock(prompt);
        return std::string(prompt->TextView()->Text()) == "Gone to lunch";
    }));
    // Cancel keeps the message in force.
    prompt->PostMessage(B_CANCEL);
    ASSERT_TRUE(RunUntil([&] { return !view->AwayPrompt().IsValid(); }));
    EXPECT_EQ(ask("Back on Monday"), "Back on Monday");
}

TEST_F(OwnStatusTest, RecentAwayMessagesKeepTheLastFiveWithoutRepeats) {
    ZPreferences* prefs = manager->prefs;
    manager->protocolManager->SetProgramUser(kUser);
    for (const char* text : {"one", "two", "three", "two", "four", "five", "six", ""}) {
        AwayMessages::Remember(prefs, text);
    }
    EXPECT_EQ(AwayMessages::Current(prefs), "");
    EXPECT_EQ(AwayMessages::Recent(prefs),
              (std::vector<std::string>{"six", "five", "four", "two", "three"}));
    // A text longer than an away message may be is cut at a character.
    std::string longText(AwayMessages::kMaxBytes - 1, 'x');
    longText += "\xC3\xA9\xC3\xA9";
    AwayMessages::Remember(prefs, longText);
    EXPECT_EQ(AwayMessages::Current(prefs), std::string(AwayMessages::kMaxBytes - 1, 'x'));
}

// A contact's away message is fetched when the user asks for it in the
// contact's popup, and shows in the conversation.
TEST_F(OwnStatusTest, AContactsAwayMessageIsFetchedFromItsPopup) {
    WriteContactsFile("O300002\tRobo\nO300004\tLate\n");
    ASSERT_TRUE(SignOn());
    ClickableListView* list = view->ListContainer()->List();
    ASSERT_TRUE(RunUntil([&] {
        WindowLock lock(window);
        const int32 row = RowOf(kOnlineBot);
        auto* person = row >= 0 ? dynamic_cast<PeopleItem*>(list->ItemAt(row)) : nullptr;
        return person && person->GetStatus() == ICQ_STATUS_AWAY;
    }));
    {
        WindowLock lock(window);
        list->ActOnPopupItem(kPopupAwayMessage, RowOf(kOnlineBot));
    }
    ASSERT_TRUE(RunUntil(
        [&] { return manager->windowManager->FindUserWindow(kOnlineBot, WTYPE_CHAT) != nullptr; }));
    auto* chat =
        static_cast<ChatWindow*>(manager->windowManager->FindUserWindow(kOnlineBot, WTYPE_CHAT));
    EXPECT_TRUE(RunUntil([&] {
        WindowLock lock(chat);
        return std::string(chat->ConversationView()->Text()).find(kBotAwayMessage) !=
               std::string::npos;
    }));
}

} // namespace buddylist_test
