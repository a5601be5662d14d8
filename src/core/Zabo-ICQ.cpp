#include "Zabo-ICQ.h"

#include <Debug.h>
#include <Message.h>

#include "Globals.h"
#include "WindowManager.h"
#include "ZManager.h"

ZApplication::ZApplication() : BApplication(APP_SIGNATURE) {
    manager = nullptr;
    _setDebugFlag(true);
    manager = new ZManager();
    manager->windowManager->OpenBuddyList(nullptr);
}

// Quitting is always agreed to; the windows still open are asked to quit
// on the way out.
bool ZApplication::QuitRequested() {
    BApplication::QuitRequested();
    return true;
}

void ZApplication::MessageReceived(BMessage* message) {
    WindowManager* windows = manager ? manager->windowManager : nullptr;
    if (windows) {
        switch (message->what) {
        case BUDDY_MY_STATUS:
        case B_ABOUT_REQUESTED:
        case BUDDY_UPDATE_INFO:
        case BUDDY_OPEN_PREFS:
        case WINDOW_OPEN_USER:
        case BUDDY_SEARCH:
            windows->SendBuddyListMessage(message);
            return;
        case WINDOW_OPEN_CONTACT_LIST:
            windows->OpenBuddyList(nullptr);
            return;
        case WINDOW_TOGGLE_HIDDEN:
            windows->ToggleHidden();
            return;
        default:
            break;
        }
    }
    BApplication::MessageReceived(message);
}

#ifndef ZABO_NO_MAIN
int main() {
    ZApplication* application = new ZApplication();
    application->Run();
    delete application;
    return 0;
}
#endif
