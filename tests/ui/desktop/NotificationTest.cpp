// Desktop notifications against a private session bus that the test starts
// (dbus-daemon) and a notification service of the test's own on it, which
// records what it is asked. The program's services and its contact list
// window are built as the program builds them and signed on to the loopback
// test server, from which a contact's messages arrive.
#include "protoICQ.h"

#include <Window.h>

#include "InterfacePrivate.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuddyList.h"
#include "ChatWindow.h"
#include "DesktopNotifier.h"
#include "FancyView.h"
#include "Globals.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestServer.h"
#include "WindowManager.h"
#include "ZManager.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QVariantMap>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

constexpr uint32 kUser = 330001;
constexpr uint32 kBob = 330002;
const QString kServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// A session bus of this test process, started before anything asks for one.
class PrivateBus {
public:
    static PrivateBus& Get() {
        static PrivateBus bus;
        return bus;
    }
    const QString& Address() const { return address; }

private:
    PrivateBus() {
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        daemon.start();
        if (daemon.waitForStarted(10000)) {
            while (!daemon.canReadLine() && daemon.waitForReadyRead(10000)) {
            }
            address = QString::fromUtf8(daemon.readLine()).trimmed();
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    QProcess daemon;
    QString address;
};

struct NotifyCall {
    QString icon;
    QVariantMap hints;
    uint replacesId;
    QString summary;
    QString body;
    QStringList actions;
    uint answeredId; // 0 while unanswered
};

// The notification service of the test: answers Notify with a fresh number
// (or, when told so, never answers), and keeps every call.
class RecordingService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit RecordingService(bool answers)
        : connection(QDBusConnection::connectToBus(PrivateBus::Get().Address(),
                                                   QStringLiteral("service"))),
          answers(answers) {
        connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
        registered = connection.registerService(kServiceName);
    }
    ~RecordingService() override {
        connection.unregisterService(kServiceName);
        connection.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    }

    // Says that the user chose notification `id`.
    void Choose(uint id) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        connection.send(signal);
    }

    QDBusConnection connection;
    bool answers;
    bool registered = false;
    std::vector<NotifyCall> calls;
    std::vector<uint> closed;

public slots:
    uint Notify(const QString&, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int,
                const QDBusMessage& message) {
        calls.push_back({icon, hints, replacesId, summary, body, actions, 0});
        if (!answers) {
            message.setDelayedReply(true); // and never replies
            return 0;
        }
        const uint id = replacesId != 0 ? replacesId : nextId++;
        calls.back().answeredId = id;
        return id;
    }
    void CloseNotification(uint id) { closed.push_back(id); }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }

private:
    uint nextId = 40;
};

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        zplatform::EnsureGuiApplication();
        ASSERT_FALSE(PrivateBus::Get().Address().isEmpty()) << "dbus-daemon did not start";
        for (auto [uin, nick] : {std::pair{kUser, "Me"}, std::pair{kBob, "Bob"}}) {
            icqtest::Account account;
            account.uin = uin;
            account.password = "pw";
            account.nick = nick;
            server.AddAccount(account);
        }
        ASSERT_TRUE(server.Start(0));
    }

    void TearDown() override {
        if (manager) {
            manager->windowManager->CloseSignOnWindow(true);
        }
        Settle();
        if (window && window->Lock()) {
            window->Quit();
        }
        Settle();
        service.reset();
        server.Stop();
    }

    void StartProgram(bool serviceAnswers, bool withService = true) {
        if (withService) {
            service = std::make_unique<RecordingService>(serviceAnswers);
            ASSERT_TRUE(service->registered);
        }
        manager = new ZManager();
        manager->prefs->WriteString("icq_host", "127.0.0.1", true);
        manager->prefs->WriteInt32("icq_port", server.Port(), true);
        manager->windowManager->OpenBuddyList(nullptr);
        window = manager->windowManager->BuddyListView()->Window();
        manager->windowManager->CloseSignOnWindow(true);
        manager->protocolManager->SetProgramUser(kUser);
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(kUser));
        login.AddString("PASSWORD", "pw");
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", server.Port());
        manager->icq->PostMessage(&login);
        ASSERT_TRUE(RunUntil([&] { return manager->loggedIn && server.IsOnline(kUser); }));
        // Bob is a contact: a stranger's chat window would pop up in front.
        BMessage add(BUDDY_ADD_CONTACT);
        add.AddInt32("UIN", static_cast<int32>(kBob));
        add.AddString("NICKNAME", "Bob");
        window->PostMessage(&add, manager->windowManager->BuddyListView());
        ASSERT_TRUE(RunUntil([&] { return manager->people->HasPerson(kBob); }));
    }

    ChatWindow* ChatWithBob() {
        return static_cast<ChatWindow*>(manager->windowManager->FindUserWindow(kBob, WTYPE_CHAT));
    }
    // Bob sends `text`; returns once his chat window shows it.
    bool MessageFromBob(const std::string& text, const char* shows) {
        if (!server.SendMessageAs(kBob, kUser, text)) {
            return false;
        }
        return RunUntil([&] {
            ChatWindow* chat = ChatWithBob();
            return chat && chat->ReplayDone() &&
                   std::string(chat->ConversationView()->Text()).find(shows) != std::string::npos;
        });
    }
    size_t Calls() const { return service ? service->calls.size() : 0; }

    icqtest::TestServer server;
    std::unique_ptr<RecordingService> service;
    ZManager* manager = nullptr;
    BWindow* window = nullptr;
};

// The body is the text as the window shows it: 8-bit text decoded once, with
// the contact's encoding (Windows-1252 here).
TEST_F(NotificationTest, BodyShowsTheTextAsTheWindowDoes) {
    StartProgram(true);
    ASSERT_TRUE(MessageFromBob("caf\xE9 Gr\xFC\xDF", "Grüß"));
    ASSERT_TRUE(RunUntil([&] { return Calls() == 1; }));
    EXPECT_EQ(service->calls[0].body, "café Grüß");
}

TEST_F(NotificationTest, MessageToAnInactiveWindowNotifiesOnceWithSenderAndFirstLine) {
    StartProgram(true);
    ASSERT_TRUE(MessageFromBob("<b>Hello</b> &amp; <i>welcome</i>\r\nsecond line", "second"));
    ASSERT_TRUE(RunUntil([&] { return Calls() == 1 && service->calls[0].answeredId != 0; }));
    Settle();
    ASSERT_EQ(Calls(), 1u);
    const NotifyCall& call = service->calls[0];
    EXPECT_EQ(call.summary, "Bob");
    // The service reads no markup (its capabilities say so): plain text, its
    // entities decoded as the conversation shows them.
    EXPECT_EQ(call.body, "Hello & welcome");
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_TRUE(call.actions.contains("default"));
    // The desktop can show the program's own icon and group it with its entry.
    EXPECT_EQ(call.icon, "zabo-icq");
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "org.zaboicq.ZaboICQ");
    EXPECT_EQ(call.hints.value("category").toString(), "im.received");
}

TEST_F(NotificationTest, LaterMessagesFromOneContactReplaceItsNotification) {
    StartProgram(true);
    for (const char* text : {"one", "two", "three"}) {
        ASSERT_TRUE(server.SendMessageAs(kBob, kUser, text));
    }
    ASSERT_TRUE(RunUntil([&] { return Calls() > 0 && service->calls.back().body == "three"; }));
    Settle();
    const uint id = service->calls.front().answeredId;
    ASSERT_NE(id, 0u);
    for (size_t i = 1; i < service->calls.size(); ++i) {
        EXPECT_EQ(service->calls[i].replacesId, id) << "call " << i << " stands alone";
    }
    // Seen: activating the chat window takes it back.
    ChatWindow* chat = ChatWithBob();
    ASSERT_NE(chat, nullptr);
    chat->ForcePopup();
    EXPECT_TRUE(RunUntil([&] { return !service->closed.empty(); }));
    EXPECT_EQ(service->closed.front(), id);
}

TEST_F(NotificationTest, ChoosingTheNotificationOpensAndActivatesTheChatWindow) {
    StartProgram(true);
    ASSERT_TRUE(MessageFromBob("look here", "look here"));
    ASSERT_TRUE(RunUntil([&] { return Calls() == 1 && service->calls[0].answeredId != 0; }));
    ChatWindow* chat = ChatWithBob();
    ASSERT_NE(chat, nullptr);
    EXPECT_FALSE(chat->IsActive());
    service->Choose(service->calls[0].answeredId);
    EXPECT_TRUE(RunUntil([&] { return chat->IsActive() && !chat->IsHidden(); }));
    EXPECT_FALSE(chat->IsMinimized());
}

TEST_F(NotificationTest, SettingOffSendsNone) {
    StartProgram(true);
    manager->prefs->WriteBool("gm_nt", false, false);
    ASSERT_TRUE(MessageFromBob("first", "first"));
    manager->prefs->WriteBool("gm_nt", true, false);
    ASSERT_TRUE(MessageFromBob("second", "second"));
    // Calls reach the service in the order they were made.
    ASSERT_TRUE(RunUntil([&] { return Calls() >= 1; }));
    Settle();
    ASSERT_EQ(Calls(), 1u);
    EXPECT_EQ(service->calls[0].body, "second");
}

// The window goes on while the service keeps its answer; the notice whose
// notification got no answer falls back to its alert.
TEST_F(NotificationTest, AServiceThatNeverAnswersBlocksNothing) {
    StartProgram(false);
    ASSERT_TRUE(MessageFromBob("anyone?", "anyone?"));
    ASSERT_TRUE(RunUntil([&] { return Calls() == 1; }));
    ASSERT_TRUE(MessageFromBob("hello?", "hello?")) << "the window took the next message";
    EXPECT_EQ(service->calls[0].answeredId, 0u) << "while the first call is still unanswered";

    const int32 windowsBefore = static_cast<int32>(zplatform::LiveWindowsInOrder().size());
    BMessage online(BUDDY_NOTIFY_ONLINE);
    online.AddInt32("UIN", static_cast<int32>(kBob));
    online.AddString("NICK", "Bob");
    manager->protocolManager->HandleMessage(&online);
    EXPECT_EQ(static_cast<int32>(zplatform::LiveWindowsInOrder().size()), windowsBefore)
        << "no alert while the answer may still come";
    EXPECT_TRUE(RunUntil([&] {
        return static_cast<int32>(zplatform::LiveWindowsInOrder().size()) == windowsBefore + 1;
    })) << "the alert once the time is up";
}

// "Notify When Online" uses a notification when there is a service, and its
// alert when there is none.
TEST_F(NotificationTest, NoticesUseTheServiceOrTheirAlert) {
    StartProgram(true);
    BMessage online(BUDDY_NOTIFY_ONLINE);
    online.AddInt32("UIN", static_cast<int32>(kBob));
    online.AddString("NICK", "Bob");
    const size_t windowsBefore = zplatform::LiveWindowsInOrder().size();
    manager->protocolManager->HandleMessage(&online);
    ASSERT_TRUE(RunUntil([&] { return Calls() == 1 && service->calls[0].answeredId != 0; }));
    EXPECT_EQ(service->calls[0].summary, "Bob");
    EXPECT_EQ(service->calls[0].body, "has come online.");
    EXPECT_EQ(service->calls[0].hints.value("category").toString(), "presence.online");
    Settle();
    EXPECT_EQ(zplatform::LiveWindowsInOrder().size(), windowsBefore);

    service.reset(); // the service goes away
    manager->protocolManager->HandleMessage(&online);
    EXPECT_TRUE(
        RunUntil([&] { return zplatform::LiveWindowsInOrder().size() == windowsBefore + 1; }));
}

TEST(NotificationLines, FirstLineDropsMarkupAndCutsAtACharacter) {
    struct Case {
        std::string text;
        size_t room;
        std::string expected;
    };
    const std::string ellipsis = "\xE2\x80\xA6";
    const Case cases[] = {
        {"<font color=\"#ff0000\">red</font> and <u>more</u>", 200, "red and more"},
        {"\n  \n  third line first\nfourth", 200, "third line first"},
        {"tab\there", 200, "tab here"},
        {"", 200, ""},
        {"abcdefghij", 8, "abcde" + ellipsis},
        // "ü" is two bytes; a cut never splits it.
        {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 7, "\xC3\xBC\xC3\xBC" + ellipsis},
        {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 6, "\xC3\xBC" + ellipsis},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopNotifier::FirstLine(c.text, c.room), c.expected) << c.text;
    }
}

} // namespace

#include "NotificationTest.moc"
