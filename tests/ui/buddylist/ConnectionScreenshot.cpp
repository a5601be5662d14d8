// The contact list window and a chat window while the connection is down:
// the strip counting down to the next attempt, nobody online, and the chat
// window's lines about it, for looking at.
// connection_screenshot            shows them until the windows are closed
// connection_screenshot --grab F   saves a picture of the screen to F and quits
//
// Runs in a settings folder of its own under /tmp.

// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include <Message.h>
#include <Window.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "BuddyList.h"
#include "ChatWindow.h"
#include "Globals.h"
#include "HTMLView.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestServer.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace {

constexpr uint32 kUser = 410001;
constexpr uint32 kAnna = 410003;

void PrepareSettings() {
    char folder[] = "/tmp/connection-screenshot-XXXXXX";
    if (!mkdtemp(folder)) {
        return;
    }
    setenv("XDG_CONFIG_HOME", folder, 1);
    const std::string settings = std::string(folder) + "/Zabo-ICQ";
    mkdir(settings.c_str(), 0700);
    std::ofstream(settings + "/user-" + std::to_string(kUser))
        << "O410002\tRobo\nO410003\tAnna\nO410004\tPeter\n";
}

} // namespace

int main(int argc, char** argv) {
    PrepareSettings();
    QApplication app(argc, argv);
    zplatform::EnsureGuiApplication();

    icqtest::TestServer server;
    icqtest::Account user;
    user.uin = kUser;
    user.password = "pw";
    server.AddAccount(user);
    for (uint32 uin : {410002u, 410003u, 410004u}) {
        icqtest::Bot bot;
        bot.uin = uin;
        bot.status = icqtest::status::kOnline;
        server.AddBot(bot);
    }
    if (!server.Start(0)) {
        return 1;
    }

    ZManager* manager = new ZManager;
    manager->prefs->WriteString("icq_host", "127.0.0.1", true);
    manager->prefs->WriteInt32("icq_port", server.Port(), true);
    manager->prefs->WriteBool("reconnect", true, true);
    manager->windowManager->OpenBuddyList(nullptr);
    auto* view = static_cast<BuddyList*>(manager->windowManager->BuddyListView());
    manager->windowManager->CloseSignOnWindow(true);
    manager->protocolManager->SetProgramUser(kUser);

    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kUser));
    login.AddString("PASSWORD", "pw");
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", server.Port());
    manager->icq->PostMessage(&login);

    const bool grab = argc == 3 && std::strcmp(argv[1], "--grab") == 0;
    const QString path = grab ? QString::fromLocal8Bit(argv[2]) : QString();

    // Signed on: a chat window with Anna says something; then the server
    // goes away, and a line typed meanwhile is refused.
    QTimer::singleShot(1500, [manager, view] {
        BMessage open(WINDOW_OPEN_USER);
        open.AddInt32("wtype", WTYPE_CHAT);
        open.AddInt32("UIN", static_cast<int32>(kAnna));
        open.AddString("nick", "Anna");
        view->Window()->PostMessage(&open, view);
        QTimer::singleShot(500, [manager] {
            auto* chat =
                static_cast<ChatWindow*>(manager->windowManager->FindUserWindow(kAnna, WTYPE_CHAT));
            if (chat && chat->Lock()) {
                chat->MoveTo(300, 60);
                chat->InputView()->SetText("Are you coming tonight?");
                chat->PostMessage(CHAT_MESSAGE_SENT);
                chat->Unlock();
            }
        });
    });
    QTimer::singleShot(2600, [&server] { server.Stop(); });
    QTimer::singleShot(3400, [manager] {
        auto* chat =
            static_cast<ChatWindow*>(manager->windowManager->FindUserWindow(kAnna, WTYPE_CHAT));
        if (chat && chat->Lock()) {
            chat->InputView()->SetText("Hello?");
            chat->PostMessage(CHAT_MESSAGE_SENT);
            chat->Unlock();
        }
    });
    if (grab) {
        QTimer::singleShot(4200, [path] {
            std::_Exit(QApplication::primaryScreen()->grabWindow(0).save(path) ? 0 : 1);
        });
    }
    const int result = app.exec();
    server.Stop();
    _exit(result);
}
