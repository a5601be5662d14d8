// The contact list window signed on to a loopback test server, with the
// away-message prompt of a chosen Away and the status popup open, for
// looking at.
// status_screenshot            shows them until the windows are closed
// status_screenshot --grab F   saves a picture of the screen to F and quits
//
// Runs in a settings folder of its own under /tmp.

// The session header first: libsigc++ clashes with macros of the Qt headers.
#include "protoICQ.h"

#include <Message.h>
#include <Window.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "BuddyList.h"
#include "BuddyListStatusView.h"
#include "Globals.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestServer.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace {

constexpr uint32 kUser = 400001;

icqtest::Account Account(uint32 uin, const char* nick) {
    icqtest::Account account;
    account.uin = uin;
    account.password = "pw";
    account.nick = nick;
    return account;
}

void AddBot(icqtest::TestServer& server, uint32 uin, const char* nick, uint32 status) {
    server.AddAccount(Account(uin, nick));
    icqtest::Bot bot;
    bot.uin = uin;
    bot.status = status;
    bot.awayMessage = "Back soon";
    server.AddBot(bot);
}

// A settings folder of its own, with a contact list and earlier away messages.
void PrepareSettings() {
    char folder[] = "/tmp/status-screenshot-XXXXXX";
    if (!mkdtemp(folder)) {
        return;
    }
    setenv("XDG_CONFIG_HOME", folder, 1);
    const std::string settings = std::string(folder) + "/Zabo-ICQ";
    mkdir(settings.c_str(), 0700);
    std::ofstream(settings + "/user-" + std::to_string(kUser))
        << "O400002\tRobo\nO400003\tAnna\nO400004\tPeter\n";
}

} // namespace

int main(int argc, char** argv) {
    PrepareSettings();
    QApplication app(argc, argv);
    zplatform::EnsureGuiApplication();

    icqtest::TestServer server;
    server.AddAccount(Account(kUser, "Tester"));
    AddBot(server, 400002, "Robo", icqtest::status::kAway);
    AddBot(server, 400003, "Anna", icqtest::status::kOnline);
    AddBot(server, 400004, "Peter", 0x00020000 | icqtest::status::kOccupied);
    if (!server.Start(0)) {
        return 1;
    }

    ZManager* manager = new ZManager;
    manager->prefs->WriteString("icq_host", "127.0.0.1", true);
    manager->prefs->WriteInt32("icq_port", server.Port(), true);
    manager->windowManager->OpenBuddyList(nullptr);
    auto* view = static_cast<BuddyList*>(manager->windowManager->BuddyListView());
    manager->windowManager->CloseSignOnWindow(true);
    manager->protocolManager->SetProgramUser(kUser);
    for (const char* text : {"In a meeting until three", "Gone to lunch"}) {
        BMessage given(AWAY_MESSAGE_CHOSEN);
        given.AddString("TEXT", text);
        view->Window()->PostMessage(&given, view);
    }

    BMessage login(ICQ_LOGIN);
    login.AddInt32("UIN", static_cast<int32>(kUser));
    login.AddString("PASSWORD", "pw");
    login.AddInt32("STATUS", 0);
    login.AddString("HOST", "127.0.0.1");
    login.AddInt32("PORT", server.Port());
    manager->icq->PostMessage(&login);

    const bool grab = argc == 3 && std::strcmp(argv[1], "--grab") == 0;
    const QString path = grab ? QString::fromLocal8Bit(argv[2]) : QString();

    // Once signed on: Away, whose prompt opens; then the status popup, opened
    // by a click on the strip as the user does.
    QTimer::singleShot(1500, [view] {
        BMessage away(BUDDY_MY_STATUS);
        away.AddInt32("status", 2);
        view->Window()->PostMessage(&away, view);
    });
    QTimer::singleShot(2500, [view, grab, path] {
        if (grab) {
            QTimer::singleShot(800, [path] {
                // The picture is all this run is for: it ends at once.
                std::_Exit(QApplication::primaryScreen()->grabWindow(0).save(path) ? 0 : 1);
            });
        }
        QWidget* strip = view->StatusView()->NativeWidget();
        const QPointF local(60, 6);
        QMouseEvent press(QEvent::MouseButtonPress, local, strip->mapToGlobal(local),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &press);
    });
    const int result = app.exec();
    server.Stop();
    _exit(result); // the windows belong to the platform's teardown, not to a picture
}
