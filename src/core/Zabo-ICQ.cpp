/*
 * Starts the program and routes the messages that reach the application. main settles the command
 * line first, then builds the ZApplication, whose constructor creates the ZManager and opens the
 * contact list. Run then delivers messages: MessageReceived passes some on to the contact list
 * view and has the WindowManager act on others. Both paths go through the manager pointer; while
 * it is null the base class gets the message.
 */
#include "Zabo-ICQ.h"

#include <Debug.h>
#include <Message.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Globals.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "ZaboVersion.h"

ZApplication::ZApplication() : BApplication(APP_SIGNATURE) {
    // A file-size limit makes a write fail (and be told) instead of ending
    // the program.
    signal(SIGXFSZ, SIG_IGN);
    manager = nullptr;
    // The base class constructor has already set be_app at this point, which the windows and
    // bitmaps made from here on need.
    manager = new ZManager();
    manager->windowManager->OpenBuddyList(nullptr);
}

// Quitting is always agreed to; the windows still open are asked to quit
// on the way out.
bool ZApplication::QuitRequested() {
    BApplication::QuitRequested();
    return true;
}

void ZApplication::AboutRequested() {
    if (manager && manager->windowManager) {
        BMessage about(B_ABOUT_REQUESTED);
        manager->windowManager->SendBuddyListMessage(&about);
    }
}

void ZApplication::MessageReceived(BMessage* message) {
    WindowManager* windows = manager ? manager->windowManager : nullptr;
    if (windows) {
        switch (message->what) {
        case BUDDY_MY_STATUS:
        case BUDDY_LOGOUT:
        case B_ABOUT_REQUESTED:
        case BUDDY_UPDATE_INFO:
        case BUDDY_OPEN_PREFS:
        case WINDOW_OPEN_USER:
        case BUDDY_SEARCH:
            // Passed on unchanged; the return keeps the base class from handling the same message
            // again.
            windows->SendBuddyListMessage(message);
            return;
        case WINDOW_OPEN_CONTACT_LIST:
            windows->OpenBuddyList(nullptr);
            return;
        case B_SILENT_RELAUNCH:
            // A second start brings the contact list forward, also from the tray.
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

namespace {

constexpr const char* kUsage =
    "Usage: zabo-icq [OPTION]\n"
    "An ICQ instant-messaging client: sign on with your ICQ number (UIN) and password.\n"
    "\n"
    "  --trace     write the diagnostic trace to standard output (message texts\n"
    "              and passwords are never written); ZABO_TRACE=1 does the same\n"
    "  --help      show this help and quit\n"
    "  --version   show the version and quit\n";

bool TraceAskedForByEnvironment() {
    // Unset, empty and "0" leave the trace off; any other value, even "no", turns it on.
    const char* value = std::getenv("ZABO_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace

// Options are read from left to right, and the first --help, --version or unknown one ends the
// reading: "--help --bogus" prints the help and gives 0, "--bogus --help" gives 2. The environment
// is read first, so an option can add the trace but not take it away.
CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine options;
    options.trace = TraceAskedForByEnvironment();
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--trace") == 0) {
            options.trace = true;
        } else if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
            std::fputs(kUsage, stdout);
            options.exitCode = 0;
            return options;
        } else if (std::strcmp(option, "--version") == 0) {
            std::printf("zabo-icq %s\n", ZABO_VERSION);
            options.exitCode = 0;
            return options;
        } else {
            std::fprintf(stderr, "zabo-icq: unknown option '%s'\n%s", option, kUsage);
            options.exitCode = 2;
            return options;
        }
    }
    return options;
}

#ifndef ZABO_NO_MAIN
int main(int argc, char** argv) {
    const CommandLine options = ReadCommandLine(argc, argv);
    if (options.exitCode >= 0) {
        return options.exitCode;
    }
    // Set before the application is built, so that tracing in the constructors already follows the
    // choice.
    _setDebugFlag(options.trace);
    ZApplication* application = new ZApplication();
    application->Run();
    delete application;
    return 0;
}
#endif
