// The protocol result handler and the authorization request window: the
// signed-on user's name, switching users, the alerts and sound of its
// reports, and a request from another client of the test server that opens
// the window, whose buttons grant, dismiss or ask for the requester's details.

#include <Alert.h>
#include <Button.h>
#include <StringView.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "AuthorizationWindow.h"
#include "ClientDriver.h"
#include "ContactsTestSupport.h"
#include "Globals.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestServer.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "classSoundMaster.h"
#include "protoICQ.h"

using namespace contacts_test;
namespace fs = std::filesystem;

namespace {

// The session signs on as kMe. The other two ask for authorization as separate clients, and kDave
// is also the user switched to in the per-user services test.
constexpr uint32 kMe = 940001;
constexpr uint32 kCarol = 940002;
constexpr uint32 kDave = 940003;

icqtest::Account MakeAccount(uint32 uin, const char* password, const char* nick) {
    icqtest::Account account;
    account.uin = uin;
    account.password = password;
    account.nick = nick;
    return account;
}

// Gives "(missing)" when the view is absent or is no BStringView, so a comparison fails with
// readable text instead of reading a null pointer.
const char* TextOf(BWindow* window, const char* view) {
    auto* label = dynamic_cast<BStringView*>(window->FindView(view));
    return label ? label->Text() : "(missing)";
}

// The hub of these tests: what the contact list view does with the reports
// that belong to the protocol result handler.
class AuthorizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = services.manager;
        window = new HubWindow;
        // Hands on just the three reports that the protocol result handler is tested with. The
        // rest, such as ICQ_LOGGED_IN or WINDOW_OPEN_USER, go no further, but the tests can still
        // look them up with Received().
        window->hub->forward = [this](BMessage* message) {
            switch (message->what) {
            case ICQ_AUTH_REQUEST:
            case ICQ_INFO_UPDATE_RESULT:
            case BUDDY_NOTIFY_ONLINE:
                manager->protocolManager->HandleMessage(message);
                break;
            default:
                break;
            }
        };
        window->Show();
        Settle();
        manager->windowManager->SetBuddyListView(window->hub);
        manager->people->SetDisplayList(window->list);
        // The tests write contact and window position files straight into this folder, so it has
        // to exist before the test body runs.
        fs::create_directories(SettingsFolder());
    }
    void TearDown() override {
        // Alerts and request windows left open, for instance by a failed assertion, are closed
        // while the services still exist. The hub window is skipped, because the manager still
        // points to it until the next lines.
        for (BWindow* open : OpenWindows()) {
            if (open != window && open->Lock()) {
                open->Quit();
            }
        }
        Settle();
        // Both pointers are cleared before the window quits. The services are a fixture member and
        // outlive TearDown, so they would otherwise keep pointers to a list and a hub that are
        // gone.
        manager->people->SetDisplayList(nullptr);
        manager->windowManager->SetBuddyListView(nullptr);
        window->Lock();
        window->Quit();
        Settle();
    }

    std::vector<BAlert*> Alerts() { return OpenWindowsOf<BAlert>(); }
    std::vector<AuthorizationWindow*> Requests() { return OpenWindowsOf<AuthorizationWindow>(); }

    Services services;
    ZManager* manager = nullptr;
    HubWindow* window = nullptr;
};

// Another user on the test server, driven by the test.
struct OtherClient {
    // Declared before the driver, which is built from it: members are initialised in the order of
    // their declaration.
    ICQ2000::Client client;
    icqtesting::ClientDriver driver{client};
    OtherClient() { client.setPacketLogging(false); }
    // The request is addressed to a contact object, so the target goes into this client's own list
    // first. Asking twice, as Carol does, simply uses the reference that addContact gives back the
    // second time.
    void AskToAdd(uint32 uin, const char* reason) {
        ICQ2000::ContactRef contact = client.addContact(std::make_shared<ICQ2000::Contact>(uin));
        client.SendEvent(new ICQ2000::AuthReqEvent(contact, reason));
    }
};

} // namespace

TEST_F(AuthorizationTest, DisplayNameIsTheNicknameOrElseTheUin) {
    ProtocolManager* handler = manager->protocolManager;
    handler->SetProgramUser(kMe);
    EXPECT_EQ(handler->GetUin(), kMe);
    EXPECT_STREQ(handler->GetDisplayName(), "940001") << "before the own details arrive";
    // An empty nickname counts as none, so the number is shown again instead of a blank name.
    handler->SetNick("");
    EXPECT_STREQ(handler->GetDisplayName(), "940001");
    handler->SetNick("Zed");
    EXPECT_STREQ(handler->GetDisplayName(), "Zed");
    EXPECT_STREQ(handler->CopyDisplayName().String(), "Zed");
    handler->SetProgramUser(kCarol);
    EXPECT_STREQ(handler->GetDisplayName(), "Zed") << "the nickname stays until the next report";
}

TEST_F(AuthorizationTest, SettingTheUserSwitchesEveryPerUserService) {
    // Both files carry the UIN in their names and are written before the switch, because
    // SetProgramUser is the only call here that can make the services read them. This one names
    // contact 5 "Five".
    WriteFile(SettingsFolder() + "/user-" + std::to_string(kDave), "A5\tFive\n");
    WriteFile(SettingsFolder() + "/windowpos-" + std::to_string(kDave),
              "5\t10.000000\t20.000000\t300.000000\t400.000000\n");
    manager->protocolManager->SetProgramUser(kDave);
    EXPECT_EQ(manager->prefs->CurrentUser(), kDave);
    EXPECT_EQ(manager->people->ProgramUser(), kDave);
    EXPECT_STREQ(manager->people->FindNameForUIN(5), "Five");
    BRect frame;
    EXPECT_TRUE(manager->windowManager->FindWindowPosition(5, frame));
    EXPECT_EQ(frame, BRect(10, 20, 300, 400));
    // The values above are read directly after the call, but the reload notice reaches the view as
    // a message and has to be waited for.
    EXPECT_TRUE(WaitUntil([&] { return !window->hub->Received(PREFS_RELOAD).empty(); }));
}

TEST_F(AuthorizationTest, ReportsShowTheirAlertsWithoutWaiting) {
    struct Case {
        const char* name;
        BMessage report;
        const char* alertText; // null: no alert
        bool notifySound;
    };
    BMessage online(BUDDY_NOTIFY_ONLINE);
    online.AddInt32("UIN", 5);
    online.AddString("NICK", "Bob");
    BMessage failed(ICQ_INFO_UPDATE_RESULT);
    failed.AddBool("SUCCESS", false);
    BMessage succeeded(ICQ_INFO_UPDATE_RESULT);
    succeeded.AddBool("SUCCESS", true);
    const std::vector<Case> cases = {
        {"watched contact online", online, "Bob has come online.", true},
        {"own details not updated", failed,
         "Your attempt to update your user info has failed!\nSilly ICQ. Try again or something.",
         false},
        {"own details updated", succeeded, nullptr, false},
        {"unknown report", BMessage('xxxx'), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case checks the whole list of sound requests, so a sound left from the case before
        // would be counted as its own.
        manager->sounds->ForgetRequests();
        // The handler takes a pointer to a message it may change, while the table is const, so it
        // works on a copy.
        BMessage report(c.report);
        manager->protocolManager->HandleMessage(&report); // returns at once
        // Gives an alert time to appear. Without the pause, the cases that expect no alert could
        // pass merely by looking too early.
        Settle();
        std::vector<BAlert*> alerts = Alerts();
        if (c.alertText) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_STREQ(alerts[0]->Text(), c.alertText);
            EXPECT_STREQ(alerts[0]->Title(), "");
            EXPECT_EQ(alerts[0]->Type(), B_INFO_ALERT);
            ASSERT_EQ(alerts[0]->CountButtons(), 1);
            // Closed within its own case, since the next one counts all open alerts and expects
            // one or none.
            Click(alerts[0]->ButtonAt(0));
            EXPECT_TRUE(WaitUntil([&] { return Alerts().empty(); }));
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        const std::vector<SoundRequest> sounds = manager->sounds->Requests();
        EXPECT_EQ(sounds.size(), c.notifySound ? 1u : 0u);
        // The size check above does not stop the test when it fails, so the first element is read
        // only if there is one.
        if (c.notifySound && !sounds.empty()) {
            EXPECT_EQ(sounds[0].event, SOUND_NOTIFY);
        }
    }
}

TEST_F(AuthorizationTest, RequestWindowShowsWhoAsksAndWhyEvenWithFieldsMissing) {
    BMessage request(ICQ_AUTH_REQUEST);
    request.AddInt32("FROM", 1234);
    request.AddString("NICKNAME", "Anna");
    request.AddString("REASON", "We met at the party");
    manager->protocolManager->HandleMessage(&request);
    // Has no fields at all: the window must still open, with UIN 0 and an empty nickname and
    // reason.
    BMessage bare(ICQ_AUTH_REQUEST);
    manager->protocolManager->HandleMessage(&bare);
    ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 2; }));
    EXPECT_EQ(manager->windowManager->CountGeneralWindows(), 2);

    AuthorizationWindow* full = nullptr;
    AuthorizationWindow* empty = nullptr;
    // The order of the open windows is not relied on: the one whose text holds 1234 is the full
    // request, the other the bare one. If both went the same way, one pointer would stay null and
    // the assertion below would stop the test.
    for (AuthorizationWindow* open : Requests()) {
        (std::string(TextOf(open, "requester")).find("1234") != std::string::npos ? full : empty) =
            open;
    }
    ASSERT_TRUE(full && empty);
    EXPECT_STREQ(full->Title(), "Authorization Request");
    EXPECT_EQ(full->Frame(), BRect(50, 50, 400, 200));
    EXPECT_STREQ(TextOf(full, "heading"), "Incoming authorization request:");
    EXPECT_STREQ(TextOf(full, "requester"),
                 "Anna(UIN 1234) wants to add you to his/her contact list");
    EXPECT_STREQ(TextOf(full, "reason"), "Reason:  We met at the party");
    EXPECT_STREQ(TextOf(empty, "requester"), "(UIN 0) wants to add you to his/her contact list");
    EXPECT_STREQ(TextOf(empty, "reason"), "Reason:  ");
    for (const char* button : {"yes_button", "no_button", "userinfo_button"}) {
        EXPECT_NE(full->FindView(button), nullptr) << button;
    }

    // User Info asks the contact list for the info window and keeps the request open.
    Click(full->FindView("userinfo_button"));
    ASSERT_TRUE(WaitUntil([&] { return !window->hub->Received(WINDOW_OPEN_USER).empty(); }));
    const BMessage open = window->hub->Received(WINDOW_OPEN_USER)[0];
    EXPECT_EQ(open.GetInt32("UIN", 0), 1234);
    EXPECT_EQ(open.GetInt32("wtype", 0), WTYPE_INFO);
    BMessenger near;
    EXPECT_EQ(open.FindMessenger("poswindow", &near), B_OK);
    // Two requests are open, so this shows that the order names the window whose button was
    // clicked and not the other one.
    EXPECT_EQ(near, BMessenger(full));
    EXPECT_EQ(Requests().size(), 2u);

    // Escape and No close a window and nothing else.
    PressEscape(empty->FindView("view"));
    EXPECT_TRUE(WaitUntil([&] { return Requests().size() == 1; }));
    Click(full->FindView("no_button"));
    EXPECT_TRUE(WaitUntil([&] { return Requests().empty(); }));
    EXPECT_EQ(manager->windowManager->CountGeneralWindows(), 0) << "unregistered when closed";
}

// The whole road: a request from another client of the test server opens the
// window; No sends nothing, Yes reaches the requester as a grant, and a second
// requester's window stays open meanwhile.
TEST_F(AuthorizationTest, RequestFromTheServerOpensTheWindowAndItsGrantReachesTheRequester) {
    icqtest::TestServer server;
    server.AddAccount(MakeAccount(kMe, "me1", "Me"));
    server.AddAccount(MakeAccount(kCarol, "carol1", "Carol"));
    server.AddAccount(MakeAccount(kDave, "dave1", "Dave"));
    // With port 0 the system picks a free port, so each sign-on below asks the server for the real
    // number.
    ASSERT_TRUE(server.Start(0));

    // Carol is on the list; Dave is a stranger to the session.
    WriteFile(SettingsFolder() + "/user-" + std::to_string(kMe), "A940002\tCarol\n");
    // Set before the login is posted, so that the hub gets ICQ_LOGGED_IN, which the test waits
    // for, and later the requests it forwards to the handler.
    manager->icq->SetTarget(window->hub);
    // Comes after the contacts file is written and before the login, so Carol is already a known
    // contact when the session signs on.
    manager->protocolManager->SetProgramUser(kMe);
    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kMe));
    login.AddString("PASSWORD", "me1");
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", server.Port());
    manager->icq->PostMessage(&login);
    ASSERT_TRUE(WaitUntil([&] { return !window->hub->Received(ICQ_LOGGED_IN).empty(); }));

    OtherClient carol, dave;
    ASSERT_TRUE(icqtesting::signOn(carol.driver, kCarol, "carol1", "127.0.0.1", server.Port()));
    ASSERT_TRUE(icqtesting::signOn(dave.driver, kDave, "dave1", "127.0.0.1", server.Port()));
    // The two other clients are driven from this test, so their traffic moves while they are
    // pumped. Waits that depend on them therefore pump both before each look at the condition.
    auto pumpUntil = [&](const std::function<bool()>& done) {
        return WaitUntil([&] {
            icqtesting::pumpAll({&carol.driver, &dave.driver}, 5);
            return done();
        });
    };
    carol.AskToAdd(kMe, "Please let me add you");
    // Waiting for Carol's window before Dave asks fixes the order of the reports, which is why
    // reports[0] can be taken as hers below.
    ASSERT_TRUE(pumpUntil([&] { return Requests().size() == 1; }));
    dave.AskToAdd(kMe, "Dave here");
    ASSERT_TRUE(pumpUntil([&] { return Requests().size() == 2; }));

    const std::vector<BMessage> reports = window->hub->Received(ICQ_AUTH_REQUEST);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].GetInt32("FROM", 0), static_cast<int32>(kCarol));
    // Finds a request window by the UIN in its text and gives null if there is none. The open
    // windows are listed afresh on each call, as they come and go during the test.
    auto windowOf = [&](uint32 uin) -> AuthorizationWindow* {
        for (AuthorizationWindow* open : Requests()) {
            if (std::string(TextOf(open, "requester")).find(std::to_string(uin)) !=
                std::string::npos) {
                return open;
            }
        }
        return nullptr;
    };
    AuthorizationWindow* carolsWindow = windowOf(kCarol);
    ASSERT_NE(carolsWindow, nullptr);
    EXPECT_STREQ(TextOf(carolsWindow, "reason"), "Reason:  Please let me add you");
    // The expected name is taken from the report and not written out as "Carol", so the check
    // holds for whatever nickname the session passed on, even an empty one.
    EXPECT_EQ(std::string(TextOf(carolsWindow, "requester")),
              std::string(reports[0].GetString("NICKNAME", "")) + "(UIN 940002) wants to add you "
                                                                  "to his/her contact list");

    // No: the window closes and Carol hears nothing; she asks again.
    Click(carolsWindow->FindView("no_button"));
    // Carol's client is still pumped while her window closes, so an answer wrongly sent by No
    // could arrive and would then stand in front of the grant checked at messages[0].
    ASSERT_TRUE(pumpUntil([&] { return Requests().size() == 1; }));
    carol.AskToAdd(kMe, "Second try");
    ASSERT_TRUE(pumpUntil([&] { return Requests().size() == 2; }));
    // The earlier pointer belongs to the window that No closed, so the new one has to be looked
    // up.
    carolsWindow = windowOf(kCarol);
    ASSERT_NE(carolsWindow, nullptr);
    EXPECT_STREQ(TextOf(carolsWindow, "reason"), "Reason:  Second try");

    // Yes: the grant is the first word Carol gets from us.
    Click(carolsWindow->FindView("yes_button"));
    ASSERT_TRUE(pumpUntil([&] { return !carol.driver.messages.empty(); }));
    const icqtesting::ReceivedMessage& answer = carol.driver.messages[0];
    EXPECT_EQ(answer.type, ICQ2000::MessageEvent::AuthAck);
    // The type alone says that an answer came; this flag says that the answer was yes.
    EXPECT_TRUE(answer.granted);
    EXPECT_EQ(answer.from, kMe);
    EXPECT_TRUE(pumpUntil([&] { return Requests().size() == 1; }));
    AuthorizationWindow* davesWindow = windowOf(kDave);
    ASSERT_NE(davesWindow, nullptr) << "the other request stays open";

    // A grant reaches a requester who is not on the contact list too.
    Click(davesWindow->FindView("yes_button"));
    ASSERT_TRUE(pumpUntil([&] { return !dave.driver.messages.empty(); }));
    EXPECT_EQ(dave.driver.messages[0].type, ICQ2000::MessageEvent::AuthAck);
    EXPECT_TRUE(dave.driver.messages[0].granted);
    EXPECT_EQ(dave.driver.messages[0].from, kMe);

    // The session outlives the hub window, so its target is cleared before TearDown removes that
    // window. Doing it before the server stops also keeps reports about the lost connection away
    // from the hub.
    manager->icq->SetTarget(nullptr);
    server.Stop();
}
