// Shows the program with its icon in the desktop's tray, signed on to a test
// server of its own, with a message waiting from a contact, and saves two
// pictures of the screen into the folder named on the command line: the
// icon's Status popup (tray-status.png) and its Events popup (tray-events.png).
// Run under Xvfb with a tray host, e.g.:
//   xvfb-run -a sh -c 'trayer --edge top --align right & sleep 1; tray_screenshot D'
#include "protoICQ.h"

#include "Zabo-ICQ.h"

#include <InterfaceDefs.h>
#include <TrayFacility.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Globals.h"
#include "KDeskbar.h"
#include "PeopleData.h"
#include "Prefs.h"
#include "ProtocolManager.h"
#include "TestServer.h"
#include "TrayIcon.h"
#include "WindowManager.h"
#include "ZManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// The server accounts, the login and the messages all use these two numbers, so a change here
// carries through the whole run.
constexpr uint32 kUser = 123456;
constexpr uint32 kFriend = 234567;

// Waits by running the Qt event loop in slices of up to 20 ms, so the program keeps working while
// main's steps look sequential. It gives up with false after 10 seconds; done is tested before the
// clock, so a condition that already holds returns at once.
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

// Keeps events flowing while it waits, which lets a popup finish painting. RunUntil's limit
// applies here too, so a pause cannot last beyond about 10 seconds.
void Pause(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    RunUntil([&] { return timer.elapsed() > milliseconds; });
}

// Window 0 stands for the whole screen, so the tray and its popup are both in the picture. False
// means there was no screen or the file could not be written.
bool Grab(const std::string& file) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(QString::fromStdString(file));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    icqtest::TestServer server;
    for (auto [uin, nick] : {std::pair{kUser, "Me"}, std::pair{kFriend, "Ann"}}) {
        icqtest::Account account;
        account.uin = uin;
        account.password = "pw";
        account.nick = nick;
        server.AddAccount(account);
    }
    if (!server.Start(0)) {
        return 1;
    }
    auto* application = new ZApplication();
    ZManager* manager = application->manager;
    // Stays at failure until both pictures are saved, so the early return below also ends with 1.
    int result = 1;
    // The steps run inside Run(), once the event loop is going. Capturing main's locals by
    // reference works because Run() does not return before the quit message is posted at the end
    // of the steps.
    QTimer::singleShot(200, [&] {
        manager->windowManager->CloseSignOnWindow(true);
        manager->protocolManager->SetProgramUser(kUser);
        BMessage login(ICQ_LOGIN);
        login.AddInt32("UIN", static_cast<int32>(kUser));
        login.AddString("PASSWORD", "pw");
        login.AddInt32("STATUS", 0);
        login.AddString("HOST", "127.0.0.1");
        login.AddInt32("PORT", server.Port());
        manager->icq->PostMessage(&login);
        zplatform::TrayFacility* tray = nullptr;
        const bool ready = RunUntil([&] {
            // Fetched anew on each pass, since the facility may not exist yet; the icon is looked
            // up only once tray is non-null.
            tray = zplatform::TrayFacility::Instance();
            return manager->loggedIn && server.IsOnline(kUser) && tray &&
                   KDeskbar::Instance()->CountReplicant(kViewName) > 0;
        });
        if (!ready) {
            std::fprintf(stderr, "no system tray, or not signed on\n");
            application->PostMessage(B_QUIT_REQUESTED);
            return;
        }
        BMessage add(BUDDY_ADD_CONTACT);
        add.AddInt32("UIN", static_cast<int32>(kFriend));
        add.AddString("NICKNAME", "Ann");
        manager->windowManager->SendBuddyListMessage(&add);
        RunUntil([&] { return manager->people->HasPerson(kFriend); });
        Pause(500);

        tray->ClickReplicant(kViewName, B_SECONDARY_MOUSE_BUTTON);
        RunUntil([] { return QApplication::activePopupWidget() != nullptr; });
        Pause(500);
        bool saved = Grab(folder + "/tray-status.png");
        // An open Status popup would satisfy the next wait for an active popup at once, so it has
        // to go before the Events popup is requested.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }

        server.SendMessageAs(kFriend, kUser, "Are you there?");
        server.SendMessageAs(kFriend, kUser, "Lunch at one?");
        // Both messages come from one contact, so the icon should hold one sender with a count of
        // 2, not two senders.
        RunUntil([&] {
            auto* icon = dynamic_cast<TrayIcon*>(tray->ReplicantView(kViewName));
            return icon && icon->CountSenders() == 1 && icon->SenderAt(0)->messages == 2;
        });
        tray->ClickReplicant(kViewName, B_PRIMARY_MOUSE_BUTTON);
        RunUntil([] { return QApplication::activePopupWidget() != nullptr; });
        Pause(500);
        // Grab stands first so that the second picture is taken even when the first failed; one
        // failure still makes the result 1.
        saved = Grab(folder + "/tray-events.png") && saved;
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        result = saved ? 0 : 1;
        application->PostMessage(B_QUIT_REQUESTED);
    });
    application->Run();
    delete application;
    server.Stop();
    return result;
}
