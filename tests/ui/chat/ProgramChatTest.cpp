// Chat windows inside the program as it is built: the services, the real
// contact list window as the hub, and the other client on the loopback
// server. Every way the contact list and the window manager open, route to
// or pop up a chat window.

// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include "ChatTestSupport.h"

#include <Messenger.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "BuddyList.h"
#include "ChatWindow.h"
#include "FancyView.h"
#include "Globals.h"
#include "HTMLView.h"
#include "History.h"
#include "Locale.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "SendURL.h"
#include "TestEnvironment.h"
#include "WindowManager.h"
#include "ZManager.h"
#include <TextControl.h>

using namespace chat_test;

namespace {

class ProgramChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        zplatform::EnsureGuiApplication();
        for (auto [uin, password, nick] :
             {std::tuple{kAlice, kAlicePassword, "Alice"}, std::tuple{kBob, kBobPassword, "Bob"}}) {
            icqtest::Account account;
            account.uin = uin;
            account.password = password;
            account.nick = nick;
            server.AddAccount(account);
        }
        ASSERT_TRUE(server.Start(0));
        manager = new ZManager();
        manager->prefs->WriteString("icq_host", "127.0.0.1", true);
        manager->prefs->WriteInt32("icq_port", server.Port(), true);
        manager->windowManager->OpenBuddyList(nullptr);
        BView* view = manager->windowManager->BuddyListView();
        ASSERT_NE(view, nullptr);
        window = view->Window();
        Settle();

        manager->protocolManager->SetProgramUser(kAlice);
        manager->prefs->WriteBool("gm_fl", false, false);
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(kAlice));
        login.AddString("PASSWORD", kAlicePassword);
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", server.Port());
        manager->icq->PostMessage(&login);
        ASSERT_TRUE(PumpUntil([&] { return manager->loggedIn && manager->ownUin == kAlice; }));
        other = std::make_unique<OtherClient>(server.Port(), kBob, kBobPassword);
        ASSERT_TRUE(other->reports->WaitFor(ICQ_LOGGED_IN));
    }

    void TearDown() override {
        other.reset();
        if (manager) {
            manager->windowManager->CloseSignOnWindow(true);
        }
        Settle();
        // The contact list view owns the manager and deletes it as it goes.
        if (window && window->Lock()) {
            window->Quit();
        }
        Settle();
        server.Stop();
    }

    ChatWindow* Chat() {
        return static_cast<ChatWindow*>(manager->windowManager->FindUserWindow(kBob, WTYPE_CHAT));
    }

    bool Shows(const std::string& text) {
        return PumpUntil([&] {
            ChatWindow* chat = Chat();
            return chat && ViewText(chat).find(text) != std::string::npos;
        });
    }

    icqtest::TestServer server;
    ZManager* manager = nullptr;
    BWindow* window = nullptr;
    std::unique_ptr<OtherClient> other;
};

TEST_F(ProgramChatTest, ContactListOpensRoutesAndPopsUpChatWindows) {
    const std::string bob = std::to_string(kBob); // not in the list: named by UIN

    // A first message opens a window that shows it from the history.
    other->SendText(kAlice, "first");
    ASSERT_TRUE(Shows(bob + ": first"));
    ChatWindow* chat = Chat();
    const int32 recorded = manager->history->CountEntries();
    EXPECT_EQ(recorded, 1);

    // A second one is routed to the same window.
    other->SendText(kAlice, "second");
    ASSERT_TRUE(Shows(bob + ": second"));
    EXPECT_EQ(Chat(), chat);
    EXPECT_EQ(manager->windowManager->CountUserWindows(), 1);

    // What the user sends reaches the other client and the history.
    chat->Lock();
    chat->InputView()->SetText("reply");
    chat->Unlock();
    PressKey(chat->InputView(), Qt::Key_Return, "\r", Qt::ControlModifier);
    auto reply = other->reports->WaitFor(ICQ_MESSAGE);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(PumpUntil([&] { return manager->history->CountEntries() == recorded + 2; }));

    // A URL sent from the send-URL window comes back through the contact
    // list to the chat window.
    auto* sendUrl = new SendURLWindow(BRect(50, 50, 306, 208), kBob, bob.c_str(), 14, manager);
    sendUrl->Lock();
    sendUrl->Show();
    sendUrl->UrlField()->SetText("http://program.example/");
    sendUrl->PostMessage(static_cast<uint32>(0));
    sendUrl->Unlock();
    ASSERT_TRUE(other->reports->WaitFor(ICQ_URL));
    ASSERT_TRUE(
        Shows(std::string(manager->locale->FindString("text41")) + ": http://program.example/"));

    // Closing goes through the contact list to the window manager.
    PressKey(chat->InputView(), Qt::Key_Escape, "\x1b");
    ASSERT_TRUE(PumpUntil([&] { return Chat() == nullptr; }));

    // The contact list's open request makes a window that shows at once
    // with the whole conversation.
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(kBob));
    manager->windowManager->SendBuddyListMessage(&open);
    ASSERT_TRUE(PumpUntil([&] { return Chat() && Chat()->ReplayDone() && !Chat()->IsHidden(); }));
    const std::string replayed = ViewText(Chat());
    EXPECT_NE(replayed.find(bob + ": first\n" + bob + ": second\n"), std::string::npos) << replayed;
    EXPECT_NE(replayed.find(": reply"), std::string::npos) << replayed;
    EXPECT_NE(replayed.find("http://program.example/"), std::string::npos) << replayed;
}

// The encoding chosen in a chat window is kept in the contacts file, the
// "Unicode" choice too.
TEST_F(ProgramChatTest, ChosenEncodingIsKeptInTheContactsFile) {
    manager->people->AddPerson(kBob, "Bob", ICQ_STATUS_OFFLINE, 14, false, true, true);
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(kBob));
    manager->windowManager->SendBuddyListMessage(&open);
    ASSERT_TRUE(PumpUntil([&] { return Chat() && Chat()->ReplayDone(); }));
    BMessage choose(CHAT_SET_ENCODING);
    choose.AddInt32("encoding", B_UNICODE_CONVERSION);
    Chat()->PostMessage(&choose);
    const std::string file =
        zabo::test::TestHome() + "/.config/Zabo-ICQ/user-" + std::to_string(kAlice);
    // "P" is the letter of "Unicode" (15) in the contacts file.
    EXPECT_TRUE(PumpUntil([&] {
        std::ifstream in(file, std::ios::binary);
        const std::string lines((std::istreambuf_iterator<char>(in)), {});
        return lines.find("P" + std::to_string(kBob) + "\t") != std::string::npos;
    })) << file;
    uint32 encoding = 0;
    ASSERT_TRUE(manager->people->FindEncodingForUIN(kBob, encoding));
    EXPECT_EQ(encoding, static_cast<uint32>(B_UNICODE_CONVERSION));
}

// A sent line is shown and kept before the answer it provokes, in the view
// and in the history, also when the window shows the conversation again.
TEST_F(ProgramChatTest, ASentLineComesBeforeItsAnswer) {
    constexpr uint32 kEcho = 310009;
    icqtest::Bot echo;
    echo.uin = kEcho;
    echo.echo = true;
    server.AddBot(echo);
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(kEcho));
    open.AddString("nick", "Echo");
    manager->windowManager->SendBuddyListMessage(&open);
    auto echoChat = [&] {
        return static_cast<ChatWindow*>(manager->windowManager->FindUserWindow(kEcho, WTYPE_CHAT));
    };
    ASSERT_TRUE(PumpUntil([&] { return echoChat() && echoChat()->ReplayDone(); }));
    for (const char* text : {"one", "two", "three"}) {
        echoChat()->Lock();
        echoChat()->InputView()->SetText(text);
        echoChat()->Unlock();
        PressKey(echoChat()->InputView(), Qt::Key_Return, "\r", Qt::ControlModifier);
        ASSERT_TRUE(PumpUntil([&] {
            return ViewText(echoChat()).find(std::string("Echo: Echo: ") + text) !=
                   std::string::npos;
        }));
    }
    const std::string own = manager->protocolManager->GetDisplayName();
    const std::string conversation = own + ": one\nEcho: Echo: one\n" + own +
                                     ": two\nEcho: Echo: two\n" + own +
                                     ": three\nEcho: Echo: three";
    EXPECT_EQ(ViewText(echoChat()), conversation);
    BMessage redraw(CHAT_SET_ENCODING);
    redraw.AddInt32("encoding", B_KOI8R_CONVERSION);
    echoChat()->PostMessage(&redraw);
    ASSERT_TRUE(PumpUntil([&] {
        return echoChat()->Encoding() == static_cast<uint32>(B_KOI8R_CONVERSION) &&
               echoChat()->ReplayDone();
    }));
    EXPECT_EQ(ViewText(echoChat()), conversation);
}

} // namespace

namespace {

// While the session is down the window refuses to send: a line says so,
// nothing goes out or into the history, the typed text stays. After the
// reconnect the same window (text and all) is still there and sends.
TEST_F(ProgramChatTest, SignedOffWindowRefusesToSendAndSurvivesTheReconnect) {
    other->SendText(kAlice, "are you there?");
    ASSERT_TRUE(Shows(": are you there?"));
    ChatWindow* chat = Chat();
    const int32 recorded = manager->history->CountEntries();

    ASSERT_TRUE(server.DropConnection(kAlice));
    ASSERT_TRUE(PumpUntil([&] { return !manager->loggedIn; }));
    ASSERT_TRUE(Shows(manager->locale->FindString("text426")));
    chat->Lock();
    chat->InputView()->SetText("lost words");
    chat->Unlock();
    PressKey(chat->InputView(), Qt::Key_Return, "\r", Qt::ControlModifier);
    ASSERT_TRUE(Shows(manager->locale->FindString("text418")));
    EXPECT_EQ(ViewText(chat).find(": lost words"), std::string::npos);
    EXPECT_EQ(manager->history->CountEntries(), recorded);
    chat->Lock();
    EXPECT_STREQ(chat->InputView()->Text(), "lost words");
    chat->Unlock();

    // The first wait is about two seconds.
    ASSERT_TRUE(PumpUntil([&] { return manager->loggedIn; }));
    EXPECT_EQ(Chat(), chat);
    ASSERT_TRUE(Shows(manager->locale->FindString("text427")));
    PressKey(chat->InputView(), Qt::Key_Return, "\r", Qt::ControlModifier);
    auto arrived = other->reports->WaitFor(ICQ_MESSAGE);
    ASSERT_TRUE(arrived);
    EXPECT_STREQ(arrived->GetString("TEXT", ""), "lost words");
}

// A message the server refuses is marked in the window, with the reason and
// the start of the line.
TEST_F(ProgramChatTest, RefusedMessageIsMarkedNotDelivered) {
    constexpr uint32 kNobody = 299999; // no such account: not stored
    BMessage open(WINDOW_OPEN_USER);
    open.AddInt32("wtype", WTYPE_CHAT);
    open.AddInt32("UIN", static_cast<int32>(kNobody));
    manager->windowManager->SendBuddyListMessage(&open);
    ChatWindow* chat = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        chat =
            static_cast<ChatWindow*>(manager->windowManager->FindUserWindow(kNobody, WTYPE_CHAT));
        return chat && chat->ReplayDone();
    }));
    chat->Lock();
    chat->InputView()->SetText("hello nobody");
    chat->Unlock();
    PressKey(chat->InputView(), Qt::Key_Return, "\r", Qt::ControlModifier);
    const std::string expected = std::string(manager->locale->FindString("text419")) + " (" +
                                 manager->locale->FindString("text421") + "): hello nobody";
    EXPECT_TRUE(PumpUntil([&] { return ViewText(chat).find(expected) != std::string::npos; }))
        << ViewText(chat);
}

} // namespace
