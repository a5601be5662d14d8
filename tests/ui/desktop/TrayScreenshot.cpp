// Shows the program with its icon in the desktop's tray and the icon's Status
// popup open, and saves the screen to the file named on the command line.
// Run under Xvfb with a tray host, e.g.:
//   xvfb-run -a sh -c 'trayer --edge top --align right & sleep 1; tray_screenshot tray.png'
#include "Zabo-ICQ.h"

#include <InterfaceDefs.h>
#include <TrayFacility.h>

#include <cstdio>

#include "KDeskbar.h"
#include "ProtocolManager.h"
#include "ZManager.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s picture.png\n", argv[0]);
        return 2;
    }
    const QString picture = QString::fromLocal8Bit(argv[1]);
    auto* application = new ZApplication();
    ZManager* manager = application->manager;
    int result = 1;
    QTimer::singleShot(500, [&] {
        // A user chosen as the login window does; the icon comes with the settings.
        manager->protocolManager->SetProgramUser(123456);
        QTimer::singleShot(1500, [&] {
            zplatform::TrayFacility* tray = zplatform::TrayFacility::Instance();
            if (!tray || KDeskbar::Instance()->CountReplicant(kViewName) == 0) {
                std::fprintf(stderr, "no system tray\n");
                application->PostMessage(B_QUIT_REQUESTED);
                return;
            }
            tray->ClickReplicant(kViewName, B_SECONDARY_MOUSE_BUTTON);
            QTimer::singleShot(1000, [&] {
                QScreen* screen = QGuiApplication::primaryScreen();
                result = screen && screen->grabWindow(0).save(picture) ? 0 : 1;
                application->PostMessage(B_QUIT_REQUESTED);
            });
        });
    });
    application->Run();
    delete application;
    return result;
}
