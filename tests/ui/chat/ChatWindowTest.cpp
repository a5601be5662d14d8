// The chat window with two clients on the loopback server: the user's side
// with the real services (session, window manager, history, settings,
// sounds), the other side a bare session. Windows are real, on Qt's
// offscreen platform.

// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include "ChatTestSupport.h"

#include <Entry.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Messenger.h>
#include <Node.h>
#include <PlatformHooks.h>
#include <ScrollBar.h>
#include <StringView.h>
#include <TextControl.h>
#include <TypeConstants.h>
#include <UTF8.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include <sys/resource.h>

#include "ChatWindow.h"
#include "FancyView.h"
#include "Globals.h"
#include "HTMLView.h"
#include "History.h"
#include "HistoryWindow.h"
#include "Locale.h"
#include "MiscStuff.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "SendURL.h"
#include "TestEnvironment.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "classSoundMaster.h"

using namespace chat_test;

namespace {

// Alpha is left out of the comparison.
bool SameColor(rgb_color a, rgb_color b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// KOI8-R has one byte per character, so "привет", 12 bytes in UTF-8, comes out as 6.
std::string Koi8(const char* utf8) {
    return ChatWindow::FromUtf8(B_KOI8R_CONVERSION, utf8, 1024);
}

// The placeholder makes an absent field show up in a failed comparison and keeps it apart from an
// empty one.
std::string Field(const BMessage& message, const char* name) {
    const char* value = nullptr;
    return message.FindString(name, &value) == B_OK && value ? value : "<missing>";
}

// A visible window shows this text (an alert's message).
bool AlertShowing(const std::string& text) {
    // The whole text must match, not a part of it. Asking each child for its "text" and
    // "plainText" properties covers labels and text editors alike without knowing how an alert is
    // built.
    const QString expected = QString::fromUtf8(text.c_str());
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        for (QObject* child : top->findChildren<QObject*>()) {
            const QVariant label = child->property("text");
            const QVariant plain = child->property("plainText");
            if ((label.isValid() && label.toString() == expected) ||
                (plain.isValid() && plain.toString() == expected)) {
                return true;
            }
        }
    }
    return false;
}

// Both clients are signed on before a test body runs, and the server, user and other client are
// new for each case. The user signs on first; the wait for the other's login then makes sure that
// messages can be sent either way.
class ChatWindowTest : public ::testing::Test {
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
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with clients that were never made.
        ASSERT_TRUE(server.Start(0));
        user = std::make_unique<UserSide>(server.Port());
        ASSERT_TRUE(user->SignOn());
        other = std::make_unique<OtherClient>(server.Port(), kBob, kBobPassword);
        ASSERT_TRUE(other->reports->WaitFor(ICQ_LOGGED_IN));
        // The user's settings file outlives a test: every case starts from
        // the defaults of the chat window keys.
        for (const char* key : {"cw_cs", "cw_p>", "cw_pu", "cw_aw"}) {
            Prefs()->WriteBool(key, false, false);
        }
        Prefs()->WriteBool("cw_en", true, false);
        Prefs()->WriteBool("cw_lk", true, false);
        Prefs()->WriteBool("gm_fl", false, false);
    }

    void TearDown() override {
        // The hook goes first: those set by the tests refer to local variables of the test body,
        // which no longer exist at this point.
        zplatform::SetLaunchHook(nullptr);
        // Both clients sign off while the server still runs. Resetting an empty pointer does
        // nothing, so a setup that stopped halfway ends here too.
        other.reset();
        user.reset();
        server.Stop();
    }

    ZPreferences* Prefs() { return user->manager->prefs; }
    std::string Text(const char* key) { return user->manager->locale->FindString(key); }
    classSoundMaster* Sounds() { return user->manager->sounds; }

    // The events in the order they were asked for, since the last ForgetRequests. They are
    // requests, so a test needs no audible sound.
    std::vector<int32> SoundEvents() {
        std::vector<int32> events;
        for (const SoundRequest& request : Sounds()->Requests()) {
            events.push_back(request.event);
        }
        return events;
    }

    // Waits until the chat window of Bob shows `text`.
    ::testing::AssertionResult Shows(ChatWindow* window, const std::string& text) {
        // Any occurrence counts, also in lines that were there before. A test that repeats a text
        // has to clear the view or look for something longer, such as the line break in front of
        // it.
        if (PumpUntil([&] { return ViewText(window).find(text) != std::string::npos; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the view shows \"" << ViewText(window) << "\"";
    }

    icqtest::TestServer server;
    std::unique_ptr<UserSide> user;
    std::unique_ptr<OtherClient> other;
};

// Runs the same conversation under both settings of the Enter key. In each, one combination must
// add a line and the other must send, and the text is followed from the input to the other client,
// the view, the sounds and the contact list.
TEST_F(ChatWindowTest, TwoTypedLinesGoOutAsOneMessageWithCrLfInTheContactsEncoding) {
    struct Case {
        const char* name;
        bool enterSends; // "cw_en" off
        Qt::KeyboardModifiers newline;
        Qt::KeyboardModifiers send;
    };
    const Case cases[] = {
        {"Command+Enter sends", false, Qt::NoModifier, Qt::ControlModifier},
        {"Enter sends with cw_en off", true, Qt::ShiftModifier, Qt::NoModifier},
    };
    // Both clients announce Unicode: the text travels as UTF-16 and Bob's
    // client turns it into the code page it keeps for Alice.
    other->SetEncoding(kAlice, B_KOI8R_CONVERSION);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the window opens, so the window starts out with the setting of this case.
        Prefs()->WriteBool("cw_en", !c.enterSends, false);
        ChatWindow* window = user->OpenChat(kBob, "Bob", B_KOI8R_CONVERSION);
        ASSERT_NE(window, nullptr);
        Sounds()->ForgetRequests();
        const int32 sentBefore = user->hub->Count(CHAT_MESSAGE_SENT);
        HTMLView* input = window->InputView();

        // Nothing typed: nothing goes out, nothing plays.
        PressKey(input, Qt::Key_Return, "\r", c.send);
        EXPECT_TRUE(SoundEvents().empty());

        TypeText(input, QString::fromUtf8("дом"));
        PressKey(input, Qt::Key_Return, "\r", c.newline);
        TypeText(input, "<b>two</b>");
        // The input holds the markup as typed and a bare line feed; the CR LF pair appears only in
        // what is sent.
        EXPECT_EQ(std::string(input->Text()), "дом\n<b>two</b>");
        PressKey(input, Qt::Key_Return, "\r", c.send);

        auto received = other->reports->WaitFor(ICQ_MESSAGE);
        ASSERT_TRUE(received);
        // Reports carry UTF-8, whatever went over the wire.
        EXPECT_EQ(Field(*received, "TEXT"), "дом\r\n<b>two</b>");
        // The user's own line: red bold name, the markup shown bold.
        ASSERT_TRUE(Shows(window, "Alice: дом\ntwo"));
        FancyTextView* view = window->ConversationView();
        BFont font;
        rgb_color color;
        // Offset 0 is the first letter of the name.
        view->GetFontAndColor(0, &font, &color);
        EXPECT_TRUE(SameColor(color, kThis));
        EXPECT_TRUE(font.Face() & B_BOLD_FACE);
        // Offsets in the view count bytes: "Alice: " takes 7, "дом" 6 and the line break 1, so
        // "two" starts at 14, not at 11.
        const int32 two = static_cast<int32>(ViewText(window).find("two"));
        view->GetFontAndColor(two, &font, &color);
        EXPECT_TRUE(font.Face() & B_BOLD_FACE);
        // A message that went out leaves the input empty; a refused one would stay there.
        EXPECT_EQ(input->TextLength(), 0);
        EXPECT_EQ(SoundEvents(), std::vector<int32>{SOUND_MESSAGE_SENT});
        // The contact list recorded it for the history.
        EXPECT_TRUE(
            PumpUntil([&] { return user->hub->Count(CHAT_MESSAGE_SENT) == sentBefore + 1; }));

        window->PostMessage(CHAT_CLOSE);
        // The window must be gone before the next case, or OpenChat could hand back this one with
        // its old encoding.
        ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) == nullptr; }));
        // Without this the next window would replay the line of this case, and the wait for the
        // same text would succeed before anything was sent.
        user->manager->history->Clear(kBob, kAlice);
    }
}

// Newer clients send non-ASCII text as UTF-16: it must reach them, and come
// from them, as the characters typed, in whichever encoding each side keeps
// for the other (Shift-JIS lead bytes 0x81 are no Windows-1252 characters).
TEST_F(ChatWindowTest, UnicodeTextBetweenNewerClientsKeepsEveryCharacter) {
    struct Case {
        const char* name;
        int32 encoding;
        const char* text;
    };
    const Case cases[] = {
        {"KOI8-R", B_KOI8R_CONVERSION, "привет, дом"},
        {"Shift-JIS", B_SJIS_CONVERSION, "日本語、テスト。"},
        {"Unicode", B_UNICODE_CONVERSION, "日本 привет € ok"},
    };
    // Bob reads Alice in UTF-8, and sends her UTF-8 text.
    other->SetEncoding(kAlice, B_UNICODE_CONVERSION);
    // Bob's session learns from this report what Alice's client can read; sending before it
    // arrived would leave the choice of charset open.
    ASSERT_TRUE(other->reports->WaitFor(ICQ_CONTACT_STATUS));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatWindow* window = user->OpenChat(kBob, "Bob", c.encoding);
        ASSERT_NE(window, nullptr);
        // Opening the window told the session of Bob: his presence says
        // that he reads Unicode.
        ASSERT_TRUE(PumpUntil([&] { return user->hub->Count(ICQ_CONTACT_STATUS) > 0; }));
        TypeText(window->InputView(), QString::fromUtf8(c.text));
        PressKey(window->InputView(), Qt::Key_Return, "\r", Qt::ControlModifier);
        auto received = other->reports->WaitFor(ICQ_MESSAGE);
        ASSERT_TRUE(received);
        EXPECT_EQ(Field(*received, "TEXT"), c.text);

        // The "re: " in front keeps the answer apart from the user's own line, which shows the
        // same text.
        other->SendText(kAlice, std::string("re: ") + c.text, B_UNICODE_CONVERSION);
        EXPECT_TRUE(Shows(window, std::string("Bob: re: ") + c.text));

        window->PostMessage(CHAT_CLOSE);
        ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) == nullptr; }));
        user->manager->history->Clear(kBob, kAlice);
    }
}

// Unicode text from someone with no encoding of their own (not on the list,
// no window yet) comes in the user's default encoding.
TEST_F(ChatWindowTest, UnicodeFromAStrangerComesInTheDefaultEncoding) {
    // The old side is destroyed before the new one is made. With the assignment alone, both would
    // exist for a while and be signed on with one number.
    user.reset();
    user = std::make_unique<UserSide>(server.Port(), B_KOI8R_CONVERSION);
    ASSERT_TRUE(user->SignOn());
    other->SetEncoding(kAlice, B_UNICODE_CONVERSION);
    ASSERT_TRUE(other->reports->WaitFor(ICQ_CONTACT_STATUS)); // she reads Unicode
    other->SendText(kAlice, "привет", B_UNICODE_CONVERSION);
    // No window was opened by the test; the incoming message has to bring it up.
    ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) != nullptr; }));
    ChatWindow* window = user->FindChat(kBob);
    EXPECT_EQ(window->Encoding(), static_cast<uint32>(B_KOI8R_CONVERSION));
    // The sender is not on the list, so the number stands where the nick would: "310002: привет".
    EXPECT_TRUE(Shows(window, std::to_string(kBob) + ": привет"));
}

// Follows a message to a listed contact whose window does not exist yet: the hub records and
// forwards it, and the test then reads the styled text, the link and the state of the window that
// came up.
TEST_F(ChatWindowTest, IncomingMessageOpensAWindowThatShowsItThroughTheReplay) {
    // A contact of the list gets a hidden window, minimized with "cw_cs" on.
    Prefs()->WriteBool("cw_cs", true, false);
    user->manager->people->AddPerson(kBob, "Bob", ICQ_STATUS_AVAILABLE, B_MS_WINDOWS_CONVERSION,
                                     false, false, true);
    other->SendText(kAlice, "hi <b>bold</b> <a href=\"http://x.example/\">link</a>");
    ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) != nullptr; }));
    ChatWindow* window = user->FindChat(kBob);
    ASSERT_TRUE(Shows(window, "Bob: hi bold link"));
    EXPECT_TRUE(window->IsMinimized());
    EXPECT_TRUE(window->IsHidden());
    FancyTextView* view = window->ConversationView();
    BFont font;
    rgb_color color;
    view->GetFontAndColor(0, &font, &color);
    EXPECT_TRUE(SameColor(color, kThat));
    EXPECT_TRUE(font.Face() & B_BOLD_FACE);
    // In "Bob: hi bold link" the name and colon with its space take offsets 0 to 4, "hi " 5 to 7,
    // "bold" starts at 8 and "link" at 13.
    view->GetFontAndColor(8, &font, &color); // "bold"
    EXPECT_TRUE(font.Face() & B_BOLD_FACE);
    view->GetFontAndColor(13, &font, &color); // "link"
    EXPECT_TRUE(SameColor(color, kLinkColor));
    GenList<linkInfo> links = view->Links();
    // The link covers the visible word only, four bytes from offset 13; the address is kept beside
    // the text.
    ASSERT_EQ(links.Count(), 1u);
    EXPECT_EQ(links[0].offset, 13);
    EXPECT_EQ(links[0].length, 4);
    EXPECT_EQ(links[0].url, "http://x.example/");
    // The replayed message in a minimized window asked for the attention sound.
    EXPECT_EQ(SoundEvents().back(), SOUND_RIBBIT);

    // A second message goes to the same window.
    other->SendText(kAlice, "again");
    // The line break in front makes this a second line in the same view, not the first of a new
    // window.
    ASSERT_TRUE(Shows(window, "\nBob: again"));
    EXPECT_EQ(user->manager->windowManager->CountUserWindows(), 1);
}

// The counterpart of the case before: no AddPerson, so the sender is a stranger and the window
// must not stay hidden.
TEST_F(ChatWindowTest, WindowOfASenderOutsideTheListShowsAtOnce) {
    other->SendText(kAlice, "who am I");
    ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) != nullptr; }));
    ChatWindow* window = user->FindChat(kBob);
    ASSERT_TRUE(Shows(window, std::to_string(kBob) + ": who am I"));
    // Showing may come later than the text, so it gets a wait of its own.
    EXPECT_TRUE(PumpUntil([&] { return !window->IsHidden(); }));
}

// The same kind of message is sent three times to a window in three states: without a
// conversation, with one, and minimized. Waiting for each text before sending the next keeps the
// order of the sounds fixed.
TEST_F(ChatWindowTest, SoundsForFirstLaterAndMinimizedWindows) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    // Opening the window is not part of the sequence, so what it may have asked for is dropped.
    Sounds()->ForgetRequests();
    other->SendText(kAlice, "one");
    ASSERT_TRUE(Shows(window, "one"));
    other->SendText(kAlice, "two");
    ASSERT_TRUE(Shows(window, "two"));
    // Calls on a window from outside its own messages need its lock.
    window->Lock();
    window->Minimize(true);
    window->Unlock();
    other->SendText(kAlice, "three");
    ASSERT_TRUE(Shows(window, "three"));
    EXPECT_EQ(SoundEvents(),
              (std::vector<int32>{SOUND_NEW_CONVERSATION, SOUND_MESSAGE_RECEIVED, SOUND_RIBBIT}));
}

// The conversation shows what was shown: a new encoding decodes the messages
// that come after it, and the lines already there replay unchanged.
TEST_F(ChatWindowTest, ChangingTheEncodingKeepsTheLinesShownAndDecodesTheNextOnes) {
    ChatWindow* window = user->OpenChat(kBob, "Bob", B_MS_WINDOWS_CONVERSION);
    // KOI8-R bytes as charset 0, read in Windows-1252: letters of that page.
    ASSERT_TRUE(server.SendMessageAs(kBob, kAlice, Koi8("привет")));
    // The six KOI8-R bytes are D0 D2 C9 D7 C5 D4; read in Windows-1252 they are exactly these six
    // characters.
    const std::string asWestern = "Bob: ÐÒÉ×ÅÔ";
    ASSERT_TRUE(Shows(window, asWestern));

    BMessage choose(CHAT_SET_ENCODING);
    choose.AddInt32("encoding", B_KOI8R_CONVERSION);
    window->PostMessage(&choose);
    // Choosing an encoding starts a replay, so both the new value and its end are awaited.
    // Comparing earlier could catch a view that is still being filled.
    ASSERT_TRUE(PumpUntil([&] {
        return window->Encoding() == static_cast<uint32>(B_KOI8R_CONVERSION) &&
               window->ReplayDone();
    }));
    // The first line was decoded when it came in, and the replay must not decode it a second time
    // with the new encoding.
    EXPECT_EQ(ViewText(window), asWestern);
    // The contact list is told, so it can keep the contact's encoding.
    EXPECT_TRUE(PumpUntil([&] { return user->hub->Count(CHAT_SET_ENCODING) == 1; }));
    // The session has taken the new encoding once a message posted after it
    // is handled (a reply waits for that).
    BMessage handled;
    ASSERT_EQ(BMessenger(user->manager->icq).SendMessage(ICQ_POLL, &handled), B_OK);
    ASSERT_TRUE(server.SendMessageAs(kBob, kAlice, Koi8("привет")));
    ASSERT_TRUE(Shows(window, asWestern + "\nBob: привет"));

    // A window opened later replays both lines as they were shown.
    window->PostMessage(CHAT_CLOSE);
    ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) == nullptr; }));
    // Opened with a third encoding, under which both lines would read differently if the replay
    // decoded their bytes anew.
    ChatWindow* again = user->OpenChat(kBob, "Bob", B_ISO5_CONVERSION);
    ASSERT_TRUE(PumpUntil([&] { return again->ReplayDone(); }));
    EXPECT_TRUE(Shows(again, asWestern + "\nBob: привет"));
}

// The mark needs a window that is not active, so a second window takes the activation away first
// and the chat window gets it back at the end.
TEST_F(ChatWindowTest, TitleMarkUntilActivated) {
    Prefs()->WriteBool("cw_p>", true, false);
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    window->Lock();
    window->Show();
    window->Unlock();
    // Another window takes the focus.
    BWindow* elsewhere = new BWindow(BRect(500, 100, 600, 200), "elsewhere", B_TITLED_WINDOW, 0);
    elsewhere->Show();
    elsewhere->Lock();
    elsewhere->Activate();
    elsewhere->Unlock();
    // Activation arrives as an event of its own; a message sent before it would find the chat
    // window still active and leave no mark.
    ASSERT_TRUE(PumpUntil([&] { return !window->IsActive(); }));
    other->SendText(kAlice, "look");
    ASSERT_TRUE(Shows(window, "look"));
    // The three bytes are the UTF-8 form of the sign "√".
    EXPECT_STREQ(window->Title(), "\xE2\x88\x9A Bob");

    window->Lock();
    window->Activate();
    window->Unlock();
    ASSERT_TRUE(PumpUntil([&] { return window->IsActive(); }));
    EXPECT_STREQ(window->Title(), "Bob");
    // Quit requires the lock and destroys the window, so there is no Unlock.
    elsewhere->Lock();
    elsewhere->Quit();
}

// The frame is stored when the window closes, under the contact's number, and is read back twice:
// directly from the window manager and from the next window opened for the same contact.
TEST_F(ChatWindowTest, EscapeClosesAndTheFrameIsRemembered) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    window->Lock();
    window->Show();
    window->MoveTo(120, 140);
    window->ResizeTo(400, 300);
    window->Unlock();
    // The frame is read only after the move and the resize have worked through, so it holds what
    // the window really got.
    Settle();
    const BRect frame = window->Frame();
    PressKey(window->InputView(), Qt::Key_Escape, "\x1b");
    ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) == nullptr; }));
    BRect remembered;
    ASSERT_TRUE(user->manager->windowManager->FindWindowPosition(kBob, remembered));
    EXPECT_EQ(remembered, frame);

    ChatWindow* again = user->OpenChat(kBob, "Bob");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Frame(), frame);
}

// One URL is followed all the way: typed in the send-URL window, received by the other client,
// shown in the chat window and written to the history file. On the way the window's refusal to
// send an untouched address is tested too.
TEST_F(ChatWindowTest, UrlFromTheSendUrlWindowReachesTheContactTheViewAndTheHistoryFile) {
    other->SetEncoding(kAlice, B_KOI8R_CONVERSION); // Bob reads Alice in KOI8-R too
    ChatWindow* chat = user->OpenChat(kBob, "Bob", B_KOI8R_CONVERSION);
    // The user menu item opens one send-URL window.
    const int32 before = user->manager->windowManager->CountGeneralWindows();
    // Only the number of windows is checked for the menu command; the rest of the test works on a
    // window it makes itself, whose fields it can reach.
    chat->PostMessage(CHAT_SEND_URL);
    ASSERT_TRUE(PumpUntil(
        [&] { return user->manager->windowManager->CountGeneralWindows() == before + 1; }));

    SendURLWindow* window = new SendURLWindow(BRect(100, 100, 356, 258), kBob, "Bob",
                                              B_KOI8R_CONVERSION, user->manager);
    window->Lock();
    window->Show();
    // Send with the untouched "http://" asks for a URL and keeps the window open.
    window->PostMessage(static_cast<uint32>(0));
    window->Unlock();
    ASSERT_TRUE(PumpUntil([&] { return AlertShowing(Text("text180")); }));
    // Asked through a messenger, since the pointer alone cannot tell whether the window still
    // exists.
    ASSERT_TRUE(BMessenger(window).IsValid());
    // Enter in the URL field starts a new line of the description.
    window->Lock();
    window->UrlField()->SetText("http://zabo.example/page");
    window->Description()->SetText("две");
    // "две" is six bytes long, so an empty selection at 6 puts the caret behind the last letter.
    window->Description()->Select(6, 6);
    window->Unlock();
    PressKey(window->UrlField(), Qt::Key_Return, "\r");
    window->Lock();
    // The key was pressed in the URL field, yet the break appears here, and the text inserted next
    // follows it.
    EXPECT_EQ(std::string(window->Description()->Text()), "две\n");
    window->Description()->Insert("строки");
    window->Unlock();
    PressKey(window->Description(), Qt::Key_Return, "\r", Qt::ControlModifier);

    auto received = other->reports->WaitFor(ICQ_URL);
    ASSERT_TRUE(received);
    EXPECT_EQ(Field(*received, "URL"), "http://zabo.example/page");
    // Reports carry UTF-8: the session decodes the KOI8-R bytes itself.
    EXPECT_EQ(Field(*received, "TEXT"), "две\r\nстроки");
    // The description follows the address on a line of its own; the CR LF pair of the sent text
    // shows as one break.
    ASSERT_TRUE(Shows(chat, "http://zabo.example/page\nдве\nстроки"));
    // Position 0: the view holds nothing in front of the label of a sent URL.
    EXPECT_EQ(ViewText(chat).find(std::string(user->manager->locale->FindString("text41")) + ": "),
              0u);

    const std::string file = zabo::test::TestHome() + "/.config/Zabo-ICQ/history-" +
                             std::to_string(kAlice) + "/" + std::to_string(kBob);
    // The history is written in the background, so the file is opened and read afresh on every
    // try, and may not exist at first.
    EXPECT_TRUE(PumpUntil([&] {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        return bytes.find("http://zabo.example/page") != std::string::npos;
    })) << file;
}

TEST_F(ChatWindowTest, SendUrlWindowOpensWithTheCaretAfterTheScheme) {
    SendURLWindow* window =
        new SendURLWindow(BRect(100, 100, 356, 258), kBob, "Bob", 14, user->manager);
    window->Lock();
    window->Show();
    window->Unlock();
    Settle();
    auto* edit = window->UrlField()->NativeWidget()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    for (QChar c : QString("zabo.example")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
    window->Lock();
    EXPECT_STREQ(window->UrlField()->Text(), "http://zabo.example");
    window->Quit();
}

TEST_F(ChatWindowTest, EscapeClosesTheSendUrlWindowWithoutSending) {
    SendURLWindow* window =
        new SendURLWindow(BRect(100, 100, 356, 258), kBob, "Bob", 14, user->manager);
    window->Lock();
    window->Show();
    window->UrlField()->SetText("http://not.sent/");
    window->Unlock();
    Settle();
    // Taken while the window exists. Once it has closed, the pointer must not be used, but the
    // messenger can still be asked.
    const BMessenger messenger(window);
    PressKey(window->Description(), Qt::Key_Escape, "\x1b");
    EXPECT_TRUE(PumpUntil([&] { return !messenger.IsValid(); }));
    // The address was filled in, so a send would have been possible; the hub must have seen none.
    EXPECT_EQ(user->hub->Count(CHAT_URL_SENT), 0);
}

// Drops three kinds of messages on one window in turn and reads the URL field after each. The
// order matters, because the last case expects what the second one left.
TEST_F(ChatWindowTest, SendUrlWindowTakesDroppedLinks) {
    SendURLWindow* window =
        new SendURLWindow(BRect(100, 100, 356, 258), kBob, "Bob", 14, user->manager);
    window->Lock();
    window->Show();
    window->Unlock();

    const std::string folder = zabo::test::MakeTempDir("drops");
    const std::string bookmark = folder + "/bookmark";
    const std::string plain = folder + "/plain";
    std::ofstream(bookmark) << "x";
    std::ofstream(plain) << "y";
    {
        BNode node(bookmark.c_str());
        const char url[] = "http://from.attribute/";
        // The size includes the terminating zero, so the attribute holds a complete C string.
        node.WriteAttr("META:url", B_STRING_TYPE, 0, url, sizeof url);
    }
    struct Case {
        const char* name;
        std::function<void(BMessage&)> fill;
        const char* expected;
    };
    const Case cases[] = {
        {"a browser link", [](BMessage& m) { m.AddString("be:url", "http://dragged/"); },
         "http://dragged/"},
        {"a bookmark file",
         [&](BMessage& m) {
             entry_ref ref;
             get_ref_for_path(bookmark.c_str(), &ref);
             m.AddRef("refs", &ref);
         },
         "http://from.attribute/"},
        {"a file without the attribute",
         [&](BMessage& m) {
             entry_ref ref;
             get_ref_for_path(plain.c_str(), &ref);
             m.AddRef("refs", &ref);
         },
         "http://from.attribute/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BMessage drop(B_SIMPLE_DATA);
        // The message is filled inside the loop because the references can only be made once the
        // files exist; posting copies it, so it may go out of scope at once.
        c.fill(drop);
        window->PostMessage(&drop);
        Settle();
        window->Lock();
        EXPECT_STREQ(window->UrlField()->Text(), c.expected);
        window->Unlock();
    }
    window->PostMessage(B_CANCEL);
    Settle();
}

// The launch hook stands in for the desktop: it notes what was to be opened and returns the answer
// the test wants, first success, then an error that must bring up an alert.
TEST_F(ChatWindowTest, ClickOnAWebLinkAsksTheDesktopToOpenIt) {
    std::vector<std::string> launched;
    // Captured by reference, so changing it later changes what the hook already in place returns.
    status_t answer = B_OK;
    zplatform::SetLaunchHook([&](const std::string& mime, const std::string& arg) {
        launched.push_back(mime + " " + arg);
        return answer;
    });
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    window->Lock();
    window->Show();
    window->Unlock();
    other->SendText(kAlice, "<a href=\"http://open.example/\">open me</a>");
    ASSERT_TRUE(Shows(window, "open me"));
    FancyTextView* view = window->ConversationView();
    float height = 0;
    // In "Bob: open me" offset 8 is the "n", well inside the link that runs from 5 to 11. Two
    // pixels to the right and half a line down, the click lands on the letter and not on an edge.
    const BPoint where = view->PointAt(8, &height);
    ClickAt(view, BPoint(where.x + 2, where.y + height / 2));
    EXPECT_EQ(launched, std::vector<std::string>{"text/html http://open.example/"});

    // No handler: the alert of "text50".
    answer = B_ERROR;
    ClickAt(view, BPoint(where.x + 2, where.y + height / 2));
    EXPECT_TRUE(PumpUntil([&] { return AlertShowing(Text("text50")); }));
}

} // namespace

namespace {

// Decoding replaces bad bytes with U+FFFD, so text that was cut inside a character does not come
// back the same: a lone D0 returns as EF BF BD.
bool ValidUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
           QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Goes directly to the window, past the server, the session and the hub, so a test can hand over
// bytes and breaks that a client might convert on the way.
void PostText(ChatWindow* window, uint32 what, const std::string& text) {
    BMessage message(what);
    message.AddString("TEXT", text.c_str());
    window->PostMessage(&message);
    Settle();
}

// CR LF, CR and LF each count as one break. A break at the very end adds no empty line, two in a
// row keep the empty line between them, and an empty message still shows the name.
TEST_F(ChatWindowTest, IncomingLineBreaksBecomeOneLinePerBreak) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"a\r\nb", "Bob: a\nb"},   {"a\rb", "Bob: a\nb"}, {"a\r", "Bob: a"},
        {"a\n\nb", "Bob: a\n\nb"}, {"", "Bob: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The view is emptied for each case so that its whole content can be compared.
        window->PostMessage(CHAT_CLEAR_HISTORY);
        PostText(window, ICQ_MESSAGE, c.text);
        EXPECT_EQ(ViewText(window), c.shown);
    }
}

// Checks both ways into the view with texts too long for it, then the input with more than it
// accepts. The exact cut is left open: enough must survive, and it must end with a whole
// character.
TEST_F(ChatWindowTest, TextsLongerThanTheBuffersAreCutOnACharacterBoundary) {
    ChatWindow* window = user->OpenChat(kBob, "Bob", B_KOI8R_CONVERSION);
    // Decoding doubles the size here, 3000 bytes in and 6000 out, so a limit can be reached after
    // the conversion even where the original would have fitted.
    const std::string koi8Zhe(3000, '\xD6'); // "ж" in KOI8-R, two bytes in UTF-8
    std::string euros;
    // 700 signs of three bytes each make 2100 bytes; a cut at a round number of bytes could easily
    // fall inside one.
    for (int i = 0; i < 700; ++i) {
        euros += "€";
    }
    struct Case {
        const char* name;
        uint32 what;
        std::string text;
        std::string prefix;
        const char* character;
        size_t atLeast; // bytes of text that must survive
    };
    const Case cases[] = {
        {"incoming message", ICQ_MESSAGE, koi8Zhe, "Bob: ", "ж", 2000},
        {"own line", HISTORY_SENT_MESSAGE, euros, "Alice: ", "€", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->PostMessage(CHAT_CLEAR_HISTORY);
        PostText(window, c.what, c.text);
        const std::string shown = ViewText(window);
        ASSERT_EQ(shown.compare(0, c.prefix.size(), c.prefix), 0) << shown.substr(0, 20);
        const std::string text = shown.substr(c.prefix.size());
        // Three checks that belong together: valid UTF-8, a length that is a multiple of the
        // character's, and no byte foreign to it. They hold only if the text is the character
        // repeated and nothing else.
        EXPECT_TRUE(ValidUtf8(text));
        EXPECT_GE(text.size(), c.atLeast);
        const std::string unit = c.character;
        EXPECT_EQ(text.size() % unit.size(), 0u);
        EXPECT_EQ(text.find_first_not_of(unit), std::string::npos);
    }

    // A full input of two-byte characters goes out whole, in the encoding
    // (Bob's client reads Alice in it too).
    other->SetEncoding(kAlice, B_KOI8R_CONVERSION);
    HTMLView* input = window->InputView();
    input->MakeFocus(true);
    TypeText(input, QString(300, QChar(0x0436))); // 600 bytes offered
    // The limit counts bytes, so half as many letters fit. The key presses beyond it must change
    // nothing.
    EXPECT_EQ(input->TextLength(), ChatWindow::kMaxTypedBytes);
    PressKey(input, Qt::Key_Return, "\r", Qt::ControlModifier);
    auto received = other->reports->WaitFor(ICQ_MESSAGE);
    ASSERT_TRUE(received);
    std::string zhe;
    for (int32 i = 0; i < ChatWindow::kMaxTypedBytes / 2; ++i) {
        zhe += "ж";
    }
    // What arrives is the full input, letter by letter: being at the limit must not cost the last
    // character.
    EXPECT_EQ(Field(*received, "TEXT"), zhe);
}

// A URL message is untrusted text from the other side that the view turns into a link. Whatever
// the address contains, there must be exactly one link, its visible text must be the address, and
// its target the same address.
TEST_F(ChatWindowTest, IncomingUrlLinksExactlyItsOwnTarget) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    const std::string prefix = std::string(user->manager->locale->FindString("text42")) + ": ";
    struct Case {
        const char* url;
        const char* description;
        std::string shown; // after the prefix
    };
    const Case cases[] = {
        {"http://plain.example/", "", "http://plain.example/"},
        {"http://plain.example/", "see <b>this</b>", "http://plain.example/\nsee this"},
        // Quotes and tags in a URL stay text of the one link.
        {"http://a.example/\"><a href=\"http://b.example/\">b", "",
         "http://a.example/\"><a href=\"http://b.example/\">b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        window->PostMessage(CHAT_CLEAR_HISTORY);
        BMessage message(ICQ_URL);
        message.AddString("URL", c.url);
        message.AddString("TEXT", c.description);
        window->PostMessage(&message);
        Settle();
        // The whole view is compared, so markup from the address that took effect would show as
        // missing characters. In the description, by contrast, the tags are applied and vanish.
        EXPECT_EQ(ViewText(window), prefix + c.shown);
        GenList<linkInfo> links = window->ConversationView()->Links();
        ASSERT_EQ(links.Count(), 1u);
        // The link starts right after the label and is as long as the address in bytes; a
        // description on the next line is not part of it.
        EXPECT_EQ(links[0].offset, static_cast<int32>(prefix.size()));
        EXPECT_EQ(links[0].length, static_cast<int32>(std::strlen(c.url)));
        EXPECT_EQ(links[0].url, c.url);
    }

    // Without a URL nothing shows and nothing plays.
    window->PostMessage(CHAT_CLEAR_HISTORY);
    Sounds()->ForgetRequests();
    BMessage bare(ICQ_URL);
    bare.AddString("TEXT", "no link");
    window->PostMessage(&bare);
    Settle();
    EXPECT_EQ(ViewText(window), "");
    EXPECT_TRUE(SoundEvents().empty());
}

// Each case posts a command to the chat window and checks the request that reaches the hub. The
// command itself says nothing about the contact, so number and nick in the request must come from
// the window.
TEST_F(ChatWindowTest, UserMenuRequestsReachTheContactListWithTheContact) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    struct Case {
        uint32 command;
        uint32 sent;
        std::function<void(BMessage&)> fill;
        std::function<void(const BMessage&)> check;
    };
    // A missing field reads as -1, which differs from all the values expected below.
    auto int32Field = [](const BMessage& m, const char* name) {
        int32 value = -1;
        m.FindInt32(name, &value);
        return value;
    };
    const Case cases[] = {
        {WINDOW_ADD_CONTACT, BUDDY_ADD_CONTACT, [](BMessage&) {},
         [&](const BMessage& m) {
             EXPECT_EQ(int32Field(m, "UIN"), static_cast<int32>(kBob));
             EXPECT_EQ(Field(m, "NICKNAME"), "Bob");
         }},
        {WINDOW_USER_INFO, WINDOW_OPEN_USER, [](BMessage&) {},
         [&](const BMessage& m) {
             EXPECT_EQ(int32Field(m, "UIN"), static_cast<int32>(kBob));
             EXPECT_EQ(int32Field(m, "wtype"), WTYPE_INFO);
             EXPECT_EQ(Field(m, "nick"), "Bob");
             BMessenger near;
             EXPECT_EQ(m.FindMessenger("poswindow", &near), B_OK);
             EXPECT_EQ(near, BMessenger(window));
         }},
        {CHAT_SET_ENCODING, CHAT_SET_ENCODING,
         [](BMessage& m) { m.AddInt32("encoding", B_ISO5_CONVERSION); },
         [&](const BMessage& m) {
             EXPECT_EQ(int32Field(m, "UIN"), static_cast<int32>(kBob));
             EXPECT_EQ(int32Field(m, "encoding"), B_ISO5_CONVERSION);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The hub keeps earlier requests, so a new one is recognized by the count going up by one,
        // and the last of that code is the one to check.
        const int32 before = user->hub->Count(c.sent);
        BMessage command(c.command);
        c.fill(command);
        window->PostMessage(&command);
        ASSERT_TRUE(PumpUntil([&] { return user->hub->Count(c.sent) == before + 1; }));
        c.check(*user->hub->Last(c.sent));
    }
}

// Takes one window through a message, a rename, a rename of someone else and a change of the
// setting, reading the title after each. Every step builds on the state the one before left.
TEST_F(ChatWindowTest, TitleFollowsNickUpdatesAndTheMarkSetting) {
    Prefs()->WriteBool("cw_p>", true, false);
    // A contact of the list: the window stays hidden, so it is not active.
    user->manager->people->AddPerson(kBob, "Bob", ICQ_STATUS_AVAILABLE, B_MS_WINDOWS_CONVERSION,
                                     false, false, true);
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    ASSERT_FALSE(window->IsActive());
    PostText(window, ICQ_MESSAGE, "hello");
    EXPECT_STREQ(window->Title(), "\xE2\x88\x9A Bob");

    BMessage renamed(INFO_USER_UPDATED);
    renamed.AddInt32("UIN", static_cast<int32>(kBob));
    renamed.AddString("NICKNAME", "Robert");
    window->PostMessage(&renamed);
    Settle();
    // The new nick replaces the name behind the mark; a rename does not count as having read the
    // message.
    EXPECT_STREQ(window->Title(), "\xE2\x88\x9A Robert");

    BMessage someoneElse(INFO_USER_UPDATED);
    someoneElse.AddInt32("UIN", static_cast<int32>(kAlice));
    someoneElse.AddString("NICKNAME", "Nobody");
    window->PostMessage(&someoneElse);
    Settle();
    // An update for another number leaves the title alone.
    EXPECT_STREQ(window->Title(), "\xE2\x88\x9A Robert");

    // The mark setting switched off and re-read: the plain name.
    Prefs()->WriteBool("cw_p>", false, false);
    window->PostMessage(PREFS_RELOAD);
    Settle();
    EXPECT_STREQ(window->Title(), "Robert");
    // With the setting off, a new message in a window that is not active must not bring the mark
    // back.
    PostText(window, ICQ_MESSAGE, "again");
    EXPECT_STREQ(window->Title(), "Robert");
}

// "Add to Contact List…" is offered for a stranger and not once the contact
// is on the list.
TEST_F(ChatWindowTest, AddToContactListIsOfferedOnlyForAStranger) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    // The contact menu is the last one in the bar, and the item is found by the command it
    // carries, so neither its label nor its position matters. The cast at the end gives both
    // returns the same type.
    auto addItem = [&] {
        BMenu* contact =
            window->KeyMenuBar()->ItemAt(window->KeyMenuBar()->CountItems() - 1)->Submenu();
        for (int32 i = 0; contact && i < contact->CountItems(); ++i) {
            if (BMessage* message = contact->ItemAt(i)->Message();
                message && message->what == WINDOW_ADD_CONTACT) {
                return contact->ItemAt(i);
            }
        }
        return static_cast<BMenuItem*>(nullptr);
    };
    // The order cannot be turned round: once added, the person stays on the list for the second
    // pass.
    for (bool listed : {false, true}) {
        if (listed) {
            user->manager->people->AddPerson(kBob, "Bob", ICQ_STATUS_AVAILABLE,
                                             B_MS_WINDOWS_CONVERSION, false, false, true);
        }
        window->Lock();
        // Called directly, this brings the items up to date as if the user had opened a menu, with
        // no menu on the screen.
        window->MenusBeginning();
        BMenuItem* item = addItem();
        ASSERT_NE(nullptr, item);
        EXPECT_EQ(item->IsEnabled(), !listed) << (listed ? "on the list" : "a stranger");
        window->Unlock();
    }
}

// Copy and Select All work in either view and follow the focus, while Undo, Cut and Paste make
// sense only in the input and are disabled in the conversation.
TEST_F(ChatWindowTest, EditMenuAndTabFollowTheFocus) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    window->Lock();
    // The items are taken by position, so a change to the order of the Edit menu has to be
    // followed here.
    BMenu* edit = window->KeyMenuBar()->ItemAt(0)->Submenu();
    BMenuItem* undo = edit->ItemAt(0);
    BMenuItem* cut = edit->ItemAt(2);
    BMenuItem* copy = edit->ItemAt(3);
    BMenuItem* paste = edit->ItemAt(4);
    BMenuItem* selectAll = edit->ItemAt(6);
    struct Case {
        const char* name;
        BView* focus;
        bool editing;
    };
    const Case cases[] = {
        {"conversation", window->ConversationView(), false},
        {"input", window->InputView(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The focus changes before MenusBeginning runs, because that call reads it to set the
        // targets and the enabled states.
        c.focus->MakeFocus(true);
        window->MenusBeginning();
        EXPECT_EQ(copy->Target(), c.focus);
        EXPECT_EQ(selectAll->Target(), c.focus);
        for (BMenuItem* item : {undo, cut, paste}) {
            EXPECT_EQ(item->IsEnabled(), c.editing) << item->Label();
        }
    }
    window->Unlock();

    // Tab in the input moves on to the Send button.
    window->InputView()->MakeFocus(true);
    PressKey(window->InputView(), Qt::Key_Tab, "\t");
    window->Lock();
    // Without any focus the comparison fails with an empty name rather than on a null pointer.
    EXPECT_STREQ(window->CurrentFocus() ? window->CurrentFocus()->Name() : "", "send_button");
    window->Unlock();
}

// The same notice is posted three times: into an empty window, where it shows nothing, after a
// message, where the marker appears, and once more, where it must not be repeated.
TEST_F(ChatWindowTest, OfflineMarkerOncePerRunAndOnlyInAWindowWithText) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    const std::string marker =
        "<< " + std::string(user->manager->locale->FindString("text43")) + " >>";
    window->PostMessage(ICQ_OFFLINE_DONE);
    Settle();
    EXPECT_EQ(ViewText(window), "");
    PostText(window, ICQ_MESSAGE, "stored for you");
    window->PostMessage(ICQ_OFFLINE_DONE);
    Settle();
    EXPECT_EQ(ViewText(window), "Bob: stored for you\n" + marker);
    window->PostMessage(ICQ_OFFLINE_DONE);
    Settle();
    EXPECT_EQ(ViewText(window), "Bob: stored for you\n" + marker);
}

// Emptying the view alone would not be enough: the message was also recorded, and the window
// opened afterwards would replay it.
TEST_F(ChatWindowTest, ClearHistoryEmptiesTheViewAndTheConversationInMemory) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    other->SendText(kAlice, "to be forgotten");
    ASSERT_TRUE(Shows(window, "to be forgotten"));
    window->PostMessage(CHAT_CLEAR_HISTORY);
    Settle();
    EXPECT_EQ(ViewText(window), "");
    window->PostMessage(CHAT_CLOSE);
    ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) == nullptr; }));
    ChatWindow* again = user->OpenChat(kBob, "Bob");
    // An empty view means something only after the replay has ended; before that it would be empty
    // in any case.
    ASSERT_TRUE(PumpUntil([&] { return again->ReplayDone(); }));
    EXPECT_EQ(ViewText(again), "");
}

// The replay is shown in one piece: a window opened on a long conversation
// holds every line, in order, and ends scrolled to the newest.
TEST_F(ChatWindowTest, ALongConversationIsReplayedWholeAndScrolledToTheEnd) {
    constexpr int kLines = 300;
    for (int i = 0; i < kLines; ++i) {
        BMessage record(i % 2 ? ICQ_MESSAGE : CHAT_MESSAGE_SENT);
        record.AddString("TEXT", ("line " + std::to_string(i)).c_str());
        record.AddInt32("uin", static_cast<int32>(kBob));
        record.AddInt32("own_uin", static_cast<int32>(kAlice));
        record.AddInt64("time", static_cast<int64>(std::time(nullptr)));
        user->manager->history->Add(&record);
    }
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    ASSERT_TRUE(PumpUntil([&] { return window->ReplayDone(); }));
    // The replay is complete here, but the layout and the scrolling it caused may still be queued.
    Settle();
    const std::string text = ViewText(window);
    EXPECT_TRUE(text.substr(0, text.find('\n')).ends_with(": line 0"));
    EXPECT_NE(text.find("Bob: line 1\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "Bob: line 299");
    // 300 lines are separated by 299 breaks, with none after the last.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kLines - 1);

    BScrollBar* bar = window->ConversationView()->ScrollBar(B_VERTICAL);
    ASSERT_NE(bar, nullptr);
    window->Lock();
    float low = 0;
    float high = 0;
    bar->GetRange(&low, &high);
    const float value = bar->Value();
    window->Unlock();
    EXPECT_GT(high, 0);
    // The top of the range is the lowest scroll position, so equality means that the newest line
    // is in view. The range above 0 shows that there was something to scroll.
    EXPECT_FLOAT_EQ(value, high);
}

} // namespace

namespace {

// Moves on by one byte after each find, so overlapping occurrences count as well: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The UTF-8 of text on the wire in a charset: UTF-16BE for 2, else the bytes
// in that encoding (a conversion constant).
std::string WireToUtf8(uint16 charset, const std::string& bytes, uint32 encoding) {
    if (charset != 2) {
        return encoding == B_UNICODE_CONVERSION ? bytes : ChatWindow::ToUtf8(encoding, bytes, 4096);
    }
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Each byte is made unsigned first; a negative char would otherwise spill ones into the
        // upper bits.
        char32_t unit = (char32_t(uint8(bytes[i])) << 8) | uint8(bytes[i + 1]);
        // For "😀" the units are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 gives 0x1F600. The
        // extra step skips the second unit; without a following unit the first is treated as it
        // is.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = (char32_t(uint8(bytes[i + 2])) << 8) | uint8(bytes[i + 3]);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        // From here the code point is spread over one to four bytes, six bits in each byte after
        // the first. 0x20AC becomes E2 82 AC, and 0x1F600 becomes F0 9F 98 80.
        if (unit < 0x80) {
            out += char(unit);
        } else if (unit < 0x800) {
            out += char(0xC0 | (unit >> 6));
            out += char(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            out += char(0xE0 | (unit >> 12));
            out += char(0x80 | ((unit >> 6) & 0x3F));
            out += char(0x80 | (unit & 0x3F));
        } else {
            out += char(0xF0 | (unit >> 18));
            out += char(0x80 | ((unit >> 12) & 0x3F));
            out += char(0x80 | ((unit >> 6) & 0x3F));
            out += char(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

} // namespace

// Every text reaches the other side as typed, in the charset the rules give,
// or is refused with a line of its own and kept in the input; what comes back
// is shown and stored as sent.
TEST_F(ChatWindowTest, TextsTravelByTheCharsetRulesOrAreRefused) {
    struct Sample {
        const char* name;
        const char* text;
    };
    const Sample texts[] = {
        {"ASCII", "plain words"},      {"Western", "café crème"},   {"Cyrillic", "Привет, мир"},
        {"Greek", "Καλημέρα"},         {"CJK", "日本語のテキスト"}, {"emoji", "ok 😀"},
        {"mixed", "Ж, é, 日本 and 😀"},
    };
    const uint32 encodings[] = {B_MS_WINDOWS_CONVERSION, B_MS_WINDOWS_1251_CONVERSION,
                                B_KOI8R_CONVERSION, B_UNICODE_CONVERSION};
    const std::string history = zabo::test::TestHome() + "/.config/Zabo-ICQ/history-" +
                                std::to_string(kAlice) + "/" + std::to_string(kBob);
    for (bool announces : {true, false}) {
        SCOPED_TRACE(announces ? "Bob's client reads Unicode" : "Bob's client does not");
        // Bob signs off before the server's setting changes and on again after it, so his new
        // session is announced with the changed capability from the start.
        other.reset();
        server.SetUnicodeCapabilityHidden(kBob, !announces);
        other = std::make_unique<OtherClient>(server.Port(), kBob, kBobPassword);
        ASSERT_TRUE(other->reports->WaitFor(ICQ_LOGGED_IN));
        ASSERT_TRUE(PumpUntil([&] { return server.IsOnline(kBob); }));
        const int32 statusBefore = user->hub->Count(ICQ_CONTACT_STATUS);
        ChatWindow* window = user->OpenChat(kBob, "Bob");
        // Either a fresh status for Bob or an answer that is already right ends the wait, since a
        // status that came before the count was taken is not repeated. The assertion behind it
        // then decides.
        ASSERT_TRUE(PumpUntil([&] {
            return window->ReplayDone() && (user->hub->Count(ICQ_CONTACT_STATUS) > statusBefore ||
                                            user->manager->icq->ReadsUnicode(kBob) == announces);
        }));
        ASSERT_EQ(user->manager->icq->ReadsUnicode(kBob), announces);
        for (uint32 encoding : encodings) {
            SCOPED_TRACE(Text(ChatWindow::EncodingKey(encoding)));
            // The view is emptied for each encoding, so the texts of the round before cannot
            // satisfy the searches below, and the count of refusals starts again from zero.
            window->PostMessage(CHAT_CLEAR_HISTORY);
            BMessage choose(CHAT_SET_ENCODING);
            choose.AddInt32("encoding", static_cast<int32>(encoding));
            window->PostMessage(&choose);
            ASSERT_TRUE(
                PumpUntil([&] { return window->Encoding() == encoding && window->ReplayDone(); }));
            // Both sessions have taken the encoding once a later message is handled.
            BMessage handled;
            ASSERT_EQ(BMessenger(user->manager->icq).SendMessage(ICQ_POLL, &handled), B_OK);
            other->SetEncoding(kAlice, static_cast<int32>(encoding));
            const std::string notSent = Text("text1200");
            size_t refusals = 0;
            for (const Sample& t : texts) {
                SCOPED_TRACE(t.name);
                const std::string text = t.text;
                const bool ascii =
                    std::all_of(text.begin(), text.end(), [](char c) { return uint8(c) < 0x80; });
                // No missing character means that the encoding can hold the whole text.
                const bool fits = ChatWindow::MissingCharacters(encoding, text).empty();
                // Unicode is used if the other client reads it, or if the user chose it for this
                // contact, whatever the client announced.
                const bool unicode = announces || encoding == B_UNICODE_CONVERSION;
                HTMLView* input = window->InputView();
                TypeText(input, QString::fromUtf8(t.text));
                PressKey(input, Qt::Key_Return, "\r", Qt::ControlModifier);
                // To an older client "Привет, мир" is refused in Windows-1252 but goes out in
                // KOI8-R, while "café crème" is refused in KOI8-R. Plain ASCII is never refused.
                if (!ascii && !unicode && !fits) {
                    // Refused: a line names what is missing, the input keeps the text.
                    EXPECT_TRUE(PumpUntil(
                        [&] { return Count(ViewText(window), notSent) == refusals + 1; }));
                    ++refusals;
                    EXPECT_EQ(std::string(input->Text()), text);
                    // A refused text stays in the input, so it has to be removed here or the next
                    // sample would be typed behind it.
                    window->Lock();
                    input->SetText("");
                    window->Unlock();
                    continue;
                }
                auto received = other->reports->WaitFor(ICQ_MESSAGE);
                ASSERT_TRUE(received);
                EXPECT_EQ(Field(*received, "TEXT"), text);
                const auto fragments = server.LastChannel1Fragments(kBob);
                // One fragment: a text in mixed scripts must not be split into parts with
                // different charsets.
                ASSERT_EQ(fragments.size(), 1u);
                // ASCII comes first, so plain text goes out as charset 0 even to a client that
                // reads Unicode. After that it is 2 for Unicode and 3 for the bytes of the
                // contact's encoding.
                const uint16 charset = ascii ? 0 : unicode ? 2 : 3;
                EXPECT_EQ(fragments[0].first, charset);
                // The bytes are decoded by the rule of the charset, which shows that they really
                // are what the number says.
                EXPECT_EQ(WireToUtf8(charset, fragments[0].second, encoding), text);
                EXPECT_EQ(input->TextLength(), 0);

                // The answer: shown as sent, and stored as UTF-8 behind its mark.
                BMessage reply(ICQ_MESSAGE);
                reply.AddInt32("TO", static_cast<int32>(kAlice));
                reply.AddString("TEXT", ("re " + text).c_str());
                reply.AddBool("UTF8", true);
                other->Post(reply);
                EXPECT_TRUE(Shows(window, "Bob: re " + text));
                EXPECT_TRUE(PumpUntil([&] {
                    std::ifstream in(history, std::ios::binary);
                    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
                    // The mark stands directly before the text in the file; finding both together
                    // shows that the record was written as UTF-8 and not in the contact's
                    // encoding.
                    return bytes.find(std::string(kUtf8TextMark) + "re " + text) !=
                           std::string::npos;
                }));
            }
        }
        window->PostMessage(CHAT_CLOSE);
        ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) == nullptr; }));
        // Both rounds use the same texts, so the second must not find those of the first in its
        // replay.
        user->manager->history->Clear(kBob, kAlice);
    }
    server.SetUnicodeCapabilityHidden(kBob, false);
}

// Plain addresses in a message are links that open through the desktop:
// https as well as http, the whole query string, mail addresses by mail.
TEST_F(ChatWindowTest, PlainAddressesInAMessageOpenWhenClicked) {
    std::vector<std::string> launched;
    zplatform::SetLaunchHook([&](const std::string& mime, const std::string& arg) {
        launched.push_back(mime + " " + arg);
        return B_OK;
    });
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    window->Lock();
    window->ResizeTo(700, 300);
    window->Show();
    window->Unlock();
    const std::string text =
        "go https://h.example/p?a=1&b=2, www.w.example or mail bob@mail.example.";
    other->SendText(kAlice, text);
    // The sentence shows unchanged: recognizing an address adds a link but no characters, not even
    // for the parts completed on opening.
    ASSERT_TRUE(Shows(window, "Bob: " + text));
    FancyTextView* view = window->ConversationView();
    const std::string shown = ViewText(window);
    struct Case {
        const char* word; // clicked on its middle
        const char* launch;
    } cases[] = {
        {"p?a=1&b", "text/html https://h.example/p?a=1&b=2"},
        {"w.example", "text/html http://www.w.example"},
        {"mail.example", "text/x-email mailto:bob@mail.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Emptied for each click, so that exactly one launch is expected.
        launched.clear();
        // The middle of the word is clicked, away from the edges of the link: "p?a=1&b" has seven
        // bytes, so offset 3 is the "=".
        const int32 at = static_cast<int32>(shown.find(c.word) + std::strlen(c.word) / 2);
        float height = 0;
        const BPoint where = view->PointAt(at, &height);
        ClickAt(view, BPoint(where.x + 1, where.y + height / 2));
        EXPECT_EQ(launched, std::vector<std::string>{c.launch});
    }
}

// Unicode from a client that reads it, to a contact left on the default
// encoding: shown and stored whole, and it reads the same after the
// contact's encoding changed, in the window and in the stored history.
TEST_F(ChatWindowTest, UnicodeToADefaultEncodingContactIsKeptAsShown) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    ASSERT_EQ(window->Encoding(), static_cast<uint32>(B_MS_WINDOWS_CONVERSION));
    other->SetEncoding(kAlice, B_KOI8R_CONVERSION); // Alice reads Unicode: charset 2 all the same
    BMessage message(ICQ_MESSAGE);
    message.AddInt32("TO", static_cast<int32>(kAlice));
    message.AddString("TEXT", "Привет, 日本 😀");
    message.AddBool("UTF8", true);
    other->Post(message);
    ASSERT_TRUE(Shows(window, "Bob: Привет, 日本 😀"));

    BMessage choose(CHAT_SET_ENCODING);
    choose.AddInt32("encoding", B_ISO5_CONVERSION);
    window->PostMessage(&choose);
    ASSERT_TRUE(PumpUntil([&] {
        return window->Encoding() == static_cast<uint32>(B_ISO5_CONVERSION) && window->ReplayDone();
    }));
    // A text that came as Unicode owes nothing to the contact's encoding, so the replay after the
    // change must leave it alone.
    EXPECT_EQ(ViewText(window), "Bob: Привет, 日本 😀");

    // The file, read again with the new encoding, as the history window does.
    HistoryIO* reader = new HistoryIO(Prefs(), nullptr);
    std::vector<std::string> stored;
    ASSERT_TRUE(PumpUntil([&] {
        // The file may not be written yet, so it is read again on every try. Clearing the list
        // first keeps records from adding up across the tries.
        stored.clear();
        reader->ReadRecords(kBob, kAlice, [&](const HistoryRecord& record) {
            stored.push_back(
                HistoryWindow::DecodeText(record.kind, record.text, B_ISO5_CONVERSION));
        });
        return stored.size() == 1;
    }));
    // Decoding was asked to use ISO 8859-5, which has neither the Japanese characters nor the
    // emoji, and still the text comes back whole.
    EXPECT_EQ(stored[0], "Привет, 日本 😀");
    reader->Lock();
    // Quit requires the lock and destroys the reader.
    reader->Quit();
}

// Messages kept by the server while the user was away: a 0x0041 record in
// raw UTF-16BE and a Unicode message handed over as 04/07 with its time; both
// whole, each with the time it was sent.
TEST_F(ChatWindowTest, StoredUnicodeMessagesShowWholeWithTheirTimes) {
    user.reset();
    // As long as the server counts her as online, a message would be delivered instead of being
    // stored.
    ASSERT_TRUE(PumpUntil([&] { return !server.IsOnline(kAlice); }));
    // A multiple of 60, so keeping only the minutes loses nothing of it.
    const std::time_t recorded = 1700000040; // the 0x0041 record keeps minutes
    // The length is given because every other byte here is zero and a C string would end at the
    // first. The ten bytes are five units: "H", "i", a space, 0x0416 for "Ж", and "!".
    ASSERT_TRUE(server.StoreOfflineRecord(
        kBob, kAlice, 0x01, std::string("\x00H\x00i\x00 \x04\x16\x00!", 10), recorded));
    other->SetEncoding(kAlice, B_UNICODE_CONVERSION);
    BMessage message(ICQ_MESSAGE);
    message.AddInt32("TO", static_cast<int32>(kAlice));
    message.AddString("TEXT", "日本語 😀");
    message.AddBool("UTF8", true);
    other->Post(message);
    // Both must be with the server before the user signs on, or one of them would come as an
    // ordinary message without a time.
    ASSERT_TRUE(PumpUntil([&] { return server.StoredOfflineMessages(kAlice) == 2; }));
    const std::time_t storedAt = std::time(nullptr);

    user = std::make_unique<UserSide>(server.Port());
    ASSERT_TRUE(user->SignOn());
    ASSERT_TRUE(PumpUntil([&] { return user->FindChat(kBob) != nullptr; }));
    ChatWindow* window = user->FindChat(kBob);
    // Repeats the window's format, local time to the minute, so the expected text fits whatever
    // time zone the test runs in.
    auto when = [](std::time_t t) {
        char buffer[100];
        std::tm local{};
        localtime_r(&t, &local);
        std::strftime(buffer, sizeof buffer, "%b %e, %Y (%I:%M %p)", &local);
        return std::string(buffer);
    };
    EXPECT_TRUE(Shows(window, std::to_string(kBob) + " (" + when(recorded) + "): Hi Ж!"));
    ASSERT_TRUE(Shows(window, "日本語 😀"));
    const std::string shown = ViewText(window);
    // The clock is read after the message was stored, and the minute may have changed in between;
    // the minute before is therefore accepted as well.
    EXPECT_TRUE(shown.find(" (" + when(storedAt) + "): 日本語 😀") != std::string::npos ||
                shown.find(" (" + when(storedAt - 60) + "): 日本語 😀") != std::string::npos)
        << shown;
}

// A URL message has no charset: what the contact's encoding lacks is
// refused with an alert, and nothing leaves.
TEST_F(ChatWindowTest, UrlTextTheEncodingLacksIsNotSent) {
    SendURLWindow* window = new SendURLWindow(BRect(100, 100, 356, 258), kBob, "Bob",
                                              B_KOI8R_CONVERSION, user->manager);
    window->Lock();
    window->Show();
    window->UrlField()->SetText("http://zabo.example/");
    window->Description()->SetText("日本");
    window->PostMessage(static_cast<uint32>(0));
    window->Unlock();
    // The alert names each missing character once, in quotation marks and in the order of the
    // text.
    const std::string alert = Text("text1203") + " " + Text("menuitem112") + ": «日» «本»";
    ASSERT_TRUE(PumpUntil([&] { return AlertShowing(alert); }));
    // The window stays open with the text in it, so the user can change it and try again.
    EXPECT_TRUE(BMessenger(window).IsValid());
    EXPECT_EQ(user->hub->Count(CHAT_URL_SENT), 0);
}

// Bidirectional controls a message leaves open are closed at its end, so
// they cannot reorder what the view shows after it.
TEST(ChatWindowText, OpenBidiControlsAreClosedAtTheEnd) {
    const std::string lro = "\u202D", rlo = "\u202E", rle = "\u202B", pdf = "\u202C";
    const std::string lri = "\u2066", rli = "\u2067", pdi = "\u2069";
    struct Case {
        std::string text;
        std::string closed;
    } cases[] = {
        {"plain", "plain"},
        {"abc" + rlo + "def", "abc" + rlo + "def" + pdf},
        {rli + "x", rli + "x" + pdi},
        {rlo + "a" + pdf + " b", rlo + "a" + pdf + " b"},
        {rle + lri + "a" + pdi, rle + lri + "a" + pdi + pdf},
        {lri + rlo + "a" + pdi, lri + rlo + "a" + pdi}, // the isolate's end ends all inside
        {lro + rlo + "x", lro + rlo + "x" + pdf + pdf},
        {rlo + "a\nb", rlo + "a\nb"}, // a new paragraph ends them anyway
        {pdf + pdi + "stray ends", pdf + pdi + "stray ends"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatWindow::CloseBidiControls(c.text), c.closed) << c.text;
    }
}

// A history append that fails (a file-size limit, as a full disc) shows once
// on the last-message line with its reason, stays there while messages go on
// arriving, and goes when the history is saved again.
TEST_F(ChatWindowTest, AHistoryThatCannotBeSavedIsShownUntilItIsSavedAgain) {
    ChatWindow* window = user->OpenChat(kBob, "Bob");
    other->SendText(kAlice, std::string(3000, 'a'));
    ASSERT_TRUE(Shows(window, "aaa"));
    ZPreferences* prefs = user->manager->prefs;
    const std::string file = std::string(prefs->SettingDir().Path()) + "/history-" +
                             std::to_string(kAlice) + "/" + std::to_string(kBob);
    ASSERT_TRUE(PumpUntil([&] {
        std::error_code error;
        return std::filesystem::file_size(file, error) > 3000;
    }));
    const auto wholeSize = std::filesystem::file_size(file);
    // The text is copied while the window is locked, since the line may be replaced as soon as the
    // lock is gone.
    auto lastLine = [&] {
        window->Lock();
        std::string text = static_cast<BStringView*>(window->FindView("lastmsg"))->Text();
        window->Unlock();
        return text;
    };
    // The reason is the system's text for EFBIG, the error a write gets beyond the size limit.
    const std::string problem = std::string(Text("text1305")) + ": " + strerror(EFBIG);

    struct sigaction ignore = {}, previous = {};
    // Going over the limit also raises SIGXFSZ, which would end the process by default; ignored,
    // it leaves only the failed write.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    // Eight more bytes are allowed, fewer than the ten of "not stored" alone, so the append can
    // begin but cannot finish.
    limit.rlim_cur = wholeSize + 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    other->SendText(kAlice, "not stored");
    // Results are only noted while the limit is in force, because it applies to the whole process:
    // a failed assertion would leave the test with it still in place.
    const bool shown = PumpUntil([&] { return lastLine() == problem; });
    other->SendText(kAlice, "still not stored");
    const bool kept = Shows(window, "still not stored") && lastLine() == problem;
    // Its append is done (and failed) before the limit goes: the writer has
    // nothing queued and is not inside a message.
    HistoryIO* writer = user->manager->history->Writer();
    PumpUntil([&] { return writer->CountQueuedMessages() == 0; });
    writer->Lock();
    writer->Unlock();
    // The limit and the signal go back to what they were before anything is checked, so a failure
    // below cannot affect later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_TRUE(shown) << lastLine();
    EXPECT_TRUE(kept) << lastLine();
    // The size is exactly what it was before, so nothing of the two failed records remains, not
    // even the few bytes that still fitted.
    EXPECT_EQ(std::filesystem::file_size(file), wholeSize);

    // The first append that succeeds must take the notice away without any action by the user.
    other->SendText(kAlice, "stored again");
    ASSERT_TRUE(Shows(window, "stored again"));
    EXPECT_TRUE(PumpUntil([&] { return lastLine() != problem; })) << lastLine();
}
