#pragma once
// ZApplication: the application object. It builds the central manager, opens
// the contact list window, and passes the messages that reach the application
// by its signature (from the tray icon, chat windows and the system) on to
// the contact list view.

#include <Application.h>

class ZManager;

class ZApplication : public BApplication {
public:
    ZApplication();
    ~ZApplication() override = default;

    bool QuitRequested() override;
    void MessageReceived(BMessage* message) override;
    // The platform hands an about request to this hook rather than to
    // MessageReceived: it goes to the contact list view like the others.
    void AboutRequested() override;

    // Not owned: the contact list view that it was handed to owns it.
    ZManager* manager = nullptr;
};

// What the command line asks for. exitCode is -1 when the program is to run;
// otherwise the help, the version or an error was printed and the program
// ends with that code. The trace is also asked for by ZABO_TRACE=1.
struct CommandLine {
    bool trace = false;
    int exitCode = -1;
};
CommandLine ReadCommandLine(int argc, char** argv);
