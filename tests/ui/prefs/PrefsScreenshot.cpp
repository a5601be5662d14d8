// The preferences window and the about box, for looking at.
// prefs_screenshot            shows both until they are closed
// prefs_screenshot --grab D   saves a picture of each page and of the about box
//                             into the folder D and quits

#include <Window.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <string>

#include "AboutBox.h"
#include "Prefs.h"
#include "PrefsWindow.h"
#include "WindowManager.h"
#include "ZManager.h"

namespace {

const char* const kPageFiles[] = {"prefs-general.png", "prefs-chat.png", "prefs-connection.png",
                                  "prefs-language.png"};

void Grab(BWindow* window, const std::string& path) {
    window->Lock();
    window->NativeWidget()->grab().save(QString::fromStdString(path));
    window->Unlock();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zplatform::EnsureGuiApplication();
    ZManager* manager = new ZManager;
    manager->prefs->LoadUserFile(310001);
    manager->windowManager->OpenPrefsWindow(false);
    manager->windowManager->DoAbout();
    auto* prefs = static_cast<PrefsWindow*>(manager->windowManager->PrefsWindowShown());
    BWindow* about = manager->windowManager->AboutBoxShown();

    if (argc == 3 && std::strcmp(argv[1], "--grab") == 0) {
        const std::string folder = argv[2];
        QTimer::singleShot(800, [=] {
            for (int32 page = 0; page < prefs->CountPages(); ++page) {
                prefs->Lock();
                prefs->UpdateBBox(page);
                prefs->Unlock();
                QApplication::processEvents();
                Grab(prefs, folder + "/" + kPageFiles[page]);
            }
            Grab(about, folder + "/about.png");
            manager->windowManager->CloseAllGeneralWindows();
            QApplication::quit();
        });
    }
    const int result = app.exec();
    delete manager;
    return result;
}
